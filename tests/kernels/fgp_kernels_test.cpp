// The fused FGP kernels against the plain four-step form of TV2DDenoiser, on every
// instruction set the processor runs and under both boundaries: after every call,
// the result and the whole iteration state (r, s, p, q, pPrev, qPrev, t, tNext)
// must have identical bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <limits>
#include <string>
#include <vector>

#include "fused_against_plain.h"
#include "overflow_cases.h"
#include "path_boundary_params.h"
#include "same_bits.h"
#include "constraint_projection.h"
#include "test_images.h"
#include "simd_path.h"
#include "tv2d_denoiser.h"
#include "tv2d_denoiser_state.h"
#include "tv2d_on3d_denoiser.h"

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

struct FgpCase {
    const char* name;  // what the row shows
    std::int32_t rows;
    std::int32_t cols;
    TestData data;
    double lambda;
    double lowerBound;
    std::vector<std::int32_t> calls;  // iterations of successive denoise calls
};

const FgpCase fgpCases[] = {
    {"OnePixel", 1, 1, TestData::uniform, 1.0, 0.0, {2}},
    {"OneRow", 1, 9, TestData::uniform, 0.3, 0.0, {3}},
    {"OneColumn", 9, 1, TestData::uniform, 0.3, 0.0, {3}},
    {"TwoByThree", 2, 3, TestData::uniform, 0.5, -inf, {4}},
    {"ThreeByFive", 3, 5, TestData::blocks, 0.1, 0.0, {5}},
    {"FiveByThree", 5, 3, TestData::blocks, 0.1, 0.0, {5}},
    {"ExactlyOneGroup", 4, 4, TestData::uniform, 0.2, 0.0, {3}},
    {"OddSizeRandom", 17, 31, TestData::uniform, 0.15, 0.0, {7}},
    {"OddSizeTransposed", 31, 17, TestData::uniform, 0.15, 0.0, {7}},
    {"OddSizeNatural", 17, 31, TestData::blocks, 0.05, 0.0, {1, 6}},
    {"RowsNotAMultipleOfAnyWidth", 67, 5, TestData::blocks, 0.05, 0.0, {9}},
    {"WideLanesWithoutTail", 64, 48, TestData::uniform, 0.1, 0.0, {3}},
    {"SplitCallsContinue", 13, 11, TestData::uniform, 0.2, 0.0, {1, 2, 4}},
    {"ZeroIterationsOnlyProject", 17, 31, TestData::uniform, 0.2, 0.5, {0}},
    {"ZeroThenSome", 17, 31, TestData::uniform, 0.2, 0.0, {0, 3, -1}},
    {"NaNInfSignedZeroSubnormal", 17, 31, TestData::specials, 0.1, 0.0, {1, 4}},
    {"MixedNaNPayloads", 17, 31, TestData::nanPayloads, 0.1, -inf, {1, 4}},
    {"SpecialsWithoutBound", 23, 19, TestData::specials, 0.1, -inf, {6}},
    {"SpecialsSmallImage", 3, 5, TestData::specials, 1.0, -inf, {3}},
    {"HugeMagnitudes", 17, 31, TestData::huge, 1e200, -inf, {5}},
    {"HugeWithTinyLambda", 9, 7, TestData::huge, 1e-3, -inf, {3}},
    {"NaNLowerBoundCopies", 17, 31, TestData::uniform, 0.1, nan, {3}},
    {"InfiniteLowerBound", 5, 7, TestData::uniform, 0.1, inf, {2}},
    {"ZeroLambdaGivesNaN", 6, 5, TestData::uniform, 0.0, 0.0, {2}},
    {"NegativeZeroLambda", 6, 5, TestData::uniform, -0.0, 0.0, {1}},
    {"InfiniteLambda", 6, 5, TestData::uniform, inf, 0.0, {2}},
    {"ManyIterations", 33, 29, TestData::blocks, 0.08, 0.0, {60}},
    // A large lambda keeps every dual step small: columns lie inside the disc and
    // take the branch that skips the root; small lambdas above take the other.
    {"InsideTheDiscEverywhere", 37, 23, TestData::blocks, 10.0, 0.0, {9}},
    {"InsideWithSpecials", 37, 23, TestData::specials, 10.0, 0.0, {9}},
};

void PrintTo(const FgpCase& c, std::ostream* out) { *out << c.name; }

using FgpParam = std::tuple<FgpCase, SimdPath, TVBoundary>;

class FusedPass : public ::testing::TestWithParam<FgpParam> {};

TEST_P(FusedPass, MatchesThePlainStepsBitForBit) {
    const FgpCase& c = std::get<0>(GetParam());
    const SimdPath path = std::get<1>(GetParam());
    const TVBoundary boundary = std::get<2>(GetParam());
    if (!simdPathSupported(path)) GTEST_SKIP() << simdPathName(path) << " not on this processor";

    const std::int64_t count = std::int64_t{c.rows} * c.cols;
    const std::vector<double> source = testImage(c.data, c.rows, count, 20240607u);
    const ThresholdConstraintProjectionFunc projection(c.lowerBound);
    TV2DDenoiser reference(c.rows, c.cols, &projection, boundary);
    TV2DDenoiser fast(c.rows, c.cols, &projection, boundary);
    fusedAgainstPlain<TV2DDenoiserInspector>(reference, fast, path, source, c.lambda, c.calls,
                                             c.data == TestData::nanPayloads ? NaNRule::anyNaN
                                                                             : NaNRule::exact);
}

INSTANTIATE_TEST_SUITE_P(Table, FusedPass,
                         onEveryPathAndBoundary(fgpCases),
                         pathBoundaryName<FgpParam>);

// The same table in single precision: the data rounded to float (beyond float's
// range they become infinite), lambda and the bound too; the fused float pass and the
// plain form computed in float give the same bits, state included.
std::vector<float> toFloats(const std::vector<double>& values) {
    return std::vector<float>(values.begin(), values.end());
}

class FusedFloatPass : public ::testing::TestWithParam<FgpParam> {};

TEST_P(FusedFloatPass, MatchesThePlainFloatStepsBitForBit) {
    const FgpCase& c = std::get<0>(GetParam());
    const SimdPath path = std::get<1>(GetParam());
    const TVBoundary boundary = std::get<2>(GetParam());
    if (!simdPathSupported(path)) GTEST_SKIP() << simdPathName(path) << " not on this processor";

    const std::int64_t count = std::int64_t{c.rows} * c.cols;
    const std::vector<float> source = toFloats(testImage(c.data, c.rows, count, 20240607u));
    const ThresholdConstraintProjectionFuncOf<float> projection(static_cast<float>(c.lowerBound));
    const auto lambda = static_cast<float>(c.lambda);
    TV2DDenoiserOf<float> reference(c.rows, c.cols, &projection, boundary);
    TV2DDenoiserOf<float> fast(c.rows, c.cols, &projection, boundary);
    fusedAgainstPlain<TV2DDenoiserInspector>(reference, fast, path, source, lambda, c.calls,
                                             c.data == TestData::nanPayloads ? NaNRule::anyNaN
                                                                             : NaNRule::exact);
}

INSTANTIATE_TEST_SUITE_P(Table, FusedFloatPass, onEveryPathAndBoundary(fgpCases),
                         pathBoundaryName<FgpParam>);

// Single precision is not double rounded at the end: its plain form differs from the
// double one rounded to float (else the float path would be double in disguise), and
// stays close to it on ordinary data.
TEST(FusedFloatPass, HasItsOwnBitsCloseToDouble) {
    const std::int32_t rows = 33, cols = 29, iterations = 40;
    const std::vector<double> source = testImage(TestData::blocks, rows, rows * cols, 7u);
    const std::vector<float> single = toFloats(source);
    const ThresholdConstraintProjectionFunc bound(0.0);
    const ThresholdConstraintProjectionFuncOf<float> boundFloat(0.0f);
    std::vector<double> inDouble(source.size());
    std::vector<float> inFloat(source.size());
    TV2DDenoiser(rows, cols, &bound).denoiseReference(source.data(), 0.08, iterations, inDouble.data());
    TV2DDenoiserOf<float>(rows, cols, &boundFloat).denoise(single.data(), 0.08f, iterations, inFloat.data());
    std::int64_t differing = 0;
    double largest = 0.0;
    for (std::size_t e = 0; e < source.size(); ++e) {
        differing += static_cast<float>(inDouble[e]) != inFloat[e];
        largest = std::max(largest, std::fabs(inDouble[e] - double(inFloat[e])));
    }
    EXPECT_GT(differing, 0);
    EXPECT_LT(largest, 1e-5);
}

// Dual steps whose norm overflows in float (data near float's largest value): the
// limit of the projection on every path, as in the plain float form, and a finite
// result.
class FusedFloatOverflow : public ::testing::TestWithParam<std::tuple<SimdPath, TVBoundary>> {};

TEST_P(FusedFloatOverflow, TakesTheDiscLimitAsThePlainForm) {
    const SimdPath path = std::get<0>(GetParam());
    const TVBoundary boundary = std::get<1>(GetParam());
    if (!simdPathSupported(path)) GTEST_SKIP() << simdPathName(path) << " not on this processor";
    const std::int32_t rows = 19, cols = 11;
    const std::vector<float> source = nearFloatMax(rows * cols);
    const ThresholdConstraintProjectionFuncOf<float> projection(-std::numeric_limits<float>::infinity());
    TV2DDenoiserOf<float> reference(rows, cols, &projection, boundary);
    TV2DDenoiserOf<float> fast(rows, cols, &projection, boundary);
    const std::vector<float> actual =
        fusedAgainstPlain<TV2DDenoiserInspector>(reference, fast, path, source, 1.0f, {5}, NaNRule::exact);
    for (float value : actual) ASSERT_TRUE(std::isfinite(value));
}

INSTANTIATE_TEST_SUITE_P(EveryPath, FusedFloatOverflow, everyPathAndBoundary());

// Dual steps that overflow (a huge finite value, a lambda whose step is huge or
// infinite): the fused pass and the plain form give the same bits on every path,
// and the outcome the row names (finite, x itself, or NaN for lambda = 0).
using OverflowParam = std::tuple<OverflowCase, SimdPath, TVBoundary>;

class FusedPassOverflow : public ::testing::TestWithParam<OverflowParam> {};

TEST_P(FusedPassOverflow, MatchesThePlainStepsAndHasTheOutcome) {
    const OverflowCase& c = std::get<0>(GetParam());
    const SimdPath path = std::get<1>(GetParam());
    const TVBoundary boundary = std::get<2>(GetParam());
    if (!simdPathSupported(path)) GTEST_SKIP() << simdPathName(path) << " not on this processor";

    const ThresholdConstraintProjectionFunc projection(c.lowerBound);
    TV2DDenoiser reference(c.rows, c.cols, &projection, boundary);
    TV2DDenoiser fast(c.rows, c.cols, &projection, boundary);
    const std::vector<double> actual = fusedAgainstPlain<TV2DDenoiserInspector>(
        reference, fast, path, c.x, c.lambda, {c.iterations}, NaNRule::anyNaN);
    EXPECT_TRUE(hasOutcome(c, actual));
}

INSTANTIATE_TEST_SUITE_P(Table, FusedPassOverflow,
                         onEveryPathAndBoundary(overflowCases()),
                         pathBoundaryName<OverflowParam>);

// The production entry (widest path) on a 3-D stack: every slice equals that slice
// denoised alone by the plain form.
TEST(FusedStack, EverySliceMatchesThePlainFormAlone) {
    const std::int32_t rows = 17, cols = 31, slices = 3, iterations = 8;
    const std::int64_t sliceSize = std::int64_t{rows} * cols;
    const std::vector<double> source = testImage(TestData::specials, rows, sliceSize * slices, 99u);
    const ThresholdConstraintProjectionFunc projection(0.0);
    std::vector<double> actual(sliceSize * slices);
    TV2DOn3DDenoiser(rows, cols, slices, &projection)
        .denoise(source.data(), 0.1, iterations, actual.data());
    for (std::int32_t k = 0; k < slices; ++k) {
        std::vector<double> expected(sliceSize);
        TV2DDenoiser(rows, cols, &projection)
            .denoiseReference(source.data() + sliceSize * k, 0.1, iterations, expected.data());
        EXPECT_TRUE(sameBits(actual.data() + sliceSize * k, expected.data(), sliceSize))
            << "slice " << k;
    }
}

}  // namespace
