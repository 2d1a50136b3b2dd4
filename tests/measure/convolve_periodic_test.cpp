// convolvePeriodic: the exact figures of hand-worked kernels, the boundary rules
// (L <= 0, empty arrays, lines shorter than h), aliasing, and agreement with an
// independent closed-form evaluation over random data.
#include "convolve_periodic.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "same_bits.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

std::vector<double> convolve(const std::vector<double>& input, std::int32_t rows,
                             std::int32_t cols, const std::vector<double>& kernel,
                             std::int32_t orientation) {
    std::vector<double> output(input.size(), -99.0);
    convolvePeriodic(input.data(), rows, cols, kernel.data(),
                     static_cast<std::int32_t>(kernel.size()), orientation, output.data());
    return output;
}

// Sum over l of kernel[L-1-l] * line[(k + l - h) mod n], accumulated from +0.0 in
// ascending l, evaluated straight from the array with no padded copy.
std::vector<double> closedForm(const std::vector<double>& input, std::int32_t rows,
                               std::int32_t cols, const std::vector<double>& kernel,
                               std::int32_t orientation) {
    const std::int32_t length = static_cast<std::int32_t>(kernel.size());
    const std::int32_t h = length / 2;
    const bool alongColumns = orientation == 0;
    const std::int32_t lines = alongColumns ? cols : rows;
    const std::int32_t n = alongColumns ? rows : cols;
    auto at = [&](std::int32_t t, std::int32_t k) {
        return alongColumns ? k + rows * t : t + rows * k;
    };
    std::vector<double> output(input.size());
    for (std::int32_t t = 0; t < lines; ++t)
        for (std::int32_t k = 0; k < n; ++k) {
            double sum = +0.0;
            for (std::int32_t l = 0; l < length; ++l) {
                const std::int32_t source = ((k + l - h) % n + n) % n;
                sum = sum + kernel[length - 1 - l] * input[at(t, source)];
            }
            output[at(t, k)] = sum;
        }
    return output;
}

const std::vector<double> diffKernel = {0.0, 1.0, -1.0};

struct KernelCase {
    const char* name;
    std::int32_t rows, cols;
    std::vector<double> kernel;
    std::int32_t orientation;
    std::vector<double> input;
    std::vector<double> expected;
};

// Failure messages name the row rather than dumping its bytes.
void PrintTo(const KernelCase& c, std::ostream* os) { *os << c.name; }

class ConvolvePeriodicFigures : public ::testing::TestWithParam<KernelCase> {};

TEST_P(ConvolvePeriodicFigures, MatchBitForBit) {
    const KernelCase& c = GetParam();
    EXPECT_TRUE(sameBitsAnyNaN(convolve(c.input, c.rows, c.cols, c.kernel, c.orientation), c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    HandWorked, ConvolvePeriodicFigures,
    ::testing::Values(
        // kernel[1] stays at the impulse, kernel[2] goes one after, kernel[0] wraps to n-1.
        KernelCase{"ImpulseAlongColumn", 4, 1, {1, 2, 3}, 0, {1, 0, 0, 0}, {2, 3, 0, 1}},
        KernelCase{"ImpulseAlongRow", 1, 4, {1, 2, 3}, 1, {1, 0, 0, 0}, {2, 3, 0, 1}},
        KernelCase{"SingleTap", 2, 1, {2.5}, 0, {3, -2}, {7.5, -5}},
        // Even L pads L/2 in front and L/2 - 1 behind.
        KernelCase{"EvenLength", 3, 1, {1, 10}, 0, {1, 2, 4}, {41, 12, 24}},
        KernelCase{"LineExactlyHLong", 2, 1, {1, 2, 3, 4, 5}, 0, {1, 2}, {21, 24}},
        // A line shorter than h wraps several times: padded (10,1,10,1,10,1,10,1).
        KernelCase{"LineShorterThanH", 1, 2, {1, 2, 3, 4, 5, 6, 7}, 1, {1, 10}, {172, 136}},
        KernelCase{"DiffOnLineOfOne", 1, 1, diffKernel, 0, {5}, {+0.0}},
        KernelCase{"DiffOnRowOfLinesOfOne", 1, 3, diffKernel, 0, {5, -1, 7}, {+0.0, +0.0, +0.0}},
        KernelCase{"DiffAlongColumns2x2", 2, 2, diffKernel, 0, {1, 3, 2, 4}, {-2, 2, -2, 2}},
        KernelCase{"DiffAlongRows2x2", 2, 2, diffKernel, 1, {1, 3, 2, 4}, {-1, -1, 1, 1}},
        // The NaN is the zero tap's 0 x inf at the position before the infinity.
        KernelCase{"ZeroTapTimesInfinity", 3, 1, diffKernel, 0, {1, inf, 2}, {nan, inf, -inf}}),
    [](const ::testing::TestParamInfo<KernelCase>& info) { return std::string(info.param.name); });

TEST(ConvolvePeriodic, NonPositiveKernelLengthWritesPositiveZero) {
    const double input[] = {1, -2, inf, nan, 5, 6};
    const double kernel[] = {1.0};
    for (const std::int32_t length : {0, -1, -1000}) {
        for (const std::int32_t orientation : {0, 1}) {
            double output[6] = {-0.0, -0.0, -0.0, -0.0, -0.0, -0.0};
            convolvePeriodic(input, 2, 3, kernel, length, orientation, output);
            for (const double value : output) EXPECT_TRUE(sameBits(value, +0.0)) << length;
        }
    }
}

// Orientations other than 0 all mean "along the rows"; a 2 x 3 array tells rows from
// columns apart.
TEST(ConvolvePeriodic, EveryNonZeroOrientationConvolvesRows) {
    const std::vector<double> input = {1, 7, -2, 3, 10, 4};
    const std::vector<double> kernel = {0.5, -1.0, 2.0};
    const std::vector<double> rows = closedForm(input, 2, 3, kernel, 1);
    for (const std::int32_t orientation : {1, 2, -1, std::numeric_limits<std::int32_t>::min()})
        EXPECT_TRUE(sameBitsAnyNaN(convolve(input, 2, 3, kernel, orientation), rows));
}

// Nothing to write also means nothing to read: a null input must not be touched.
TEST(ConvolvePeriodic, EmptyArrayReadsAndWritesNothing) {
    struct Shape { std::int32_t rows, cols, orientation; };
    const Shape shapes[] = {{0, 3, 0}, {0, 3, 1}, {3, 0, 0}, {3, 0, 1}, {0, 0, 0}};
    const double kernel[] = {1.0, 2.0, 3.0};
    for (const Shape& s : shapes) {
        for (const std::int32_t length : {3, 0}) {
            double sentinel[4] = {-7.0, -7.0, -7.0, -7.0};
            convolvePeriodic(nullptr, s.rows, s.cols, kernel, length, s.orientation, sentinel);
            for (const double value : sentinel)
                EXPECT_TRUE(sameBits(value, -7.0)) << s.rows << "x" << s.cols;
        }
    }
}

TEST(ConvolvePeriodic, InPlaceEqualsSeparateOutput) {
    const std::vector<double> input = {1, -3, 2.5, 8, 0.125, -6, 7, 1e-3, 4, 9, -2, 11};
    const std::vector<std::vector<double>> kernels = {diffKernel, {2.5}, {1, 10}, {1, 2, 3, 4, 5, 6, 7}};
    for (const auto& kernel : kernels) {
        for (const std::int32_t orientation : {0, 1}) {
            std::vector<double> inPlace = input;
            convolvePeriodic(inPlace.data(), 3, 4, kernel.data(),
                             static_cast<std::int32_t>(kernel.size()), orientation, inPlace.data());
            EXPECT_TRUE(sameBitsAnyNaN(inPlace, convolve(input, 3, 4, kernel, orientation)));
        }
    }
}

// Random arrays and kernels, every kernel length from 1 to 9 against line lengths from
// 1 to 5, so lines shorter than h, exactly h long and longer all occur, in both
// orientations.
TEST(ConvolvePeriodic, AgreesWithClosedFormOnRandomData) {
    std::mt19937_64 random(20240604);
    std::uniform_real_distribution<double> value(-4.0, 4.0);
    for (std::int32_t rows = 1; rows <= 5; ++rows)
        for (std::int32_t cols = 1; cols <= 5; ++cols)
            for (std::int32_t length = 1; length <= 9; ++length)
                for (const std::int32_t orientation : {0, 1}) {
                    std::vector<double> input(static_cast<std::size_t>(rows * cols));
                    std::vector<double> kernel(static_cast<std::size_t>(length));
                    for (double& x : input) x = value(random);
                    for (double& w : kernel) w = value(random);
                    SCOPED_TRACE(::testing::Message() << rows << "x" << cols << " L=" << length
                                                      << " orientation " << orientation);
                    EXPECT_TRUE(sameBitsAnyNaN(convolve(input, rows, cols, kernel, orientation),
                                               closedForm(input, rows, cols, kernel, orientation)));
                }
}

}  // namespace
