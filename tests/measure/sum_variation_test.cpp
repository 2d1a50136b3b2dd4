// sumVariation: the exact figures of small stacks, non-finite input (NaN, never
// +inf), overflow of the squares, empty stacks, and agreement with a direct
// backward-difference evaluation over random multi-slice stacks.
#include "sum_variation.h"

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

struct StackCase {
    const char* name;
    std::int32_t rows, cols, slices;
    std::vector<double> data;
    double expected;
};

// Failure messages name the row rather than dumping its bytes.
void PrintTo(const StackCase& c, std::ostream* os) { *os << c.name; }

class SumVariationFigures : public ::testing::TestWithParam<StackCase> {};

TEST_P(SumVariationFigures, MatchBitForBit) {
    const StackCase& c = GetParam();
    ASSERT_EQ(c.data.size(), static_cast<std::size_t>(c.rows * c.cols * c.slices));
    EXPECT_TRUE(sameBitsAnyNaN(sumVariation(c.data.data(), c.rows, c.cols, c.slices).value(), c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    HandWorked, SumVariationFigures,
    ::testing::Values(
        // Four times sqrt(5), added one after the other: 8.94427190999916.
        StackCase{"TwoByTwo", 2, 2, 1, {1, 3, 2, 4}, 0x1.1e3779b97f4a8p+3},
        // The running sum carries on through the second slice: 17.88854381999832.
        StackCase{"TwoSlicesOneSum", 2, 2, 2, {1, 3, 2, 4, 1, 3, 2, 4}, 0x1.1e3779b97f4a8p+4},
        StackCase{"OneByThree", 1, 3, 1, {1, 2, 3}, 4.0},
        StackCase{"ThreeByOne", 3, 1, 1, {1, 2, 3}, 4.0},
        // (sqrt(2) + 1) + 1 = 3.414213562373095: isotropic, not 4.
        StackCase{"CentredImpulse", 3, 3, 1, {0, 0, 0, 0, 1, 0, 0, 0, 0}, 0x1.b504f333f9de6p+1},
        StackCase{"ConstantStack", 2, 3, 2, std::vector<double>(12, 7.5), +0.0},
        StackCase{"OneByOneFinite", 1, 1, 1, {-3.25}, +0.0},
        // -inf + inf inside the difference: NaN, not +inf.
        StackCase{"OneByOnePlusInfinity", 1, 1, 1, {inf}, nan},
        StackCase{"OneByOneMinusInfinity", 1, 1, 1, {-inf}, nan},
        StackCase{"OneByOneNaN", 1, 1, 1, {nan}, nan},
        StackCase{"InfinityIn2x2", 2, 2, 1, {1, inf, 2, 4}, nan},
        StackCase{"MinusInfinityIn3x1", 3, 1, 1, {1, 2, -inf}, nan},
        StackCase{"InfinityInLastSlice", 1, 2, 2, {1, 2, 3, inf}, nan},
        StackCase{"NaNInFirstSliceStaysNaN", 1, 2, 2, {nan, 2, 3, 4}, nan},
        // a*a exceeds the largest double: the direct expression gives +inf.
        StackCase{"HugeDifferenceAlongColumn", 2, 1, 1, {0, 1e155}, inf},
        StackCase{"HugeDifferenceAlongRow", 1, 2, 1, {-1e200, 1e200}, inf}),
    [](const ::testing::TestParamInfo<StackCase>& info) { return std::string(info.param.name); });

// No pixel is summed, so the data are never read: a null pointer must not be touched.
TEST(SumVariation, EmptyStackGivesPositiveZero) {
    struct Shape { std::int32_t rows, cols, slices; };
    const Shape shapes[] = {{2, 2, 0}, {2, 2, -3}, {0, 3, 2}, {3, 0, 2}, {0, 0, 1}};
    for (const Shape& s : shapes)
        EXPECT_TRUE(sameBits(sumVariation(nullptr, s.rows, s.cols, s.slices).value(), +0.0))
            << s.rows << "x" << s.cols << "x" << s.slices;
}

// For finite data the convolution's ((+0 + -x[k-1]) + x[k]) + 0 * x[k+1] equals
// x[k] - x[k-1] up to the sign of zero, which squaring removes; so a direct
// evaluation, summed in element order slice after slice, must give the same bits.
// Every slice is different, so reading a wrong slice shows.
double directVariation(const std::vector<double>& x, std::int32_t rows, std::int32_t cols,
                       std::int32_t slices) {
    double s = +0.0;
    for (std::int32_t k = 0; k < slices; ++k)
        for (std::int32_t j = 0; j < cols; ++j)
            for (std::int32_t i = 0; i < rows; ++i) {
                auto at = [&](std::int32_t ii, std::int32_t jj) {
                    return x[static_cast<std::size_t>(ii + rows * jj + rows * cols * k)];
                };
                const double a = at(i, j) - at((i + rows - 1) % rows, j);
                const double b = at(i, j) - at(i, (j + cols - 1) % cols);
                s = s + std::sqrt(a * a + b * b);
            }
    return s;
}

TEST(SumVariation, AgreesWithDirectDifferencesOnRandomStacks) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> value(-100.0, 100.0);
    for (std::int32_t rows = 1; rows <= 4; ++rows)
        for (std::int32_t cols = 1; cols <= 4; ++cols)
            for (std::int32_t slices = 1; slices <= 3; ++slices) {
                std::vector<double> x(static_cast<std::size_t>(rows * cols * slices));
                for (double& v : x) v = value(random);
                EXPECT_TRUE(sameBitsAnyNaN(sumVariation(x.data(), rows, cols, slices).value(),
                                           directVariation(x, rows, cols, slices)))
                    << rows << "x" << cols << "x" << slices;
            }
}

TEST(SumVariationScratchBytes, CountsTheLengthsOfTwoColumns) {
    struct Case { std::int32_t rows, cols; std::uint64_t bytes; };
    const Case cases[] = {
        {2, 3, 8 * (2 * 2)},
        {3, 2, 8 * (2 * 3)},
        {1, 1, 8 * 2},
        {0, 5, 0},
        {5, 0, 0},
        // A column of 2^31 - 1 elements: no count may wrap in 32 bits.
        {2147483647, 1, 8 * (2 * 2147483647ull)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bytes, sumVariationScratchBytes(c.rows, c.cols)) << c.rows << "x" << c.cols;
}

}  // namespace
