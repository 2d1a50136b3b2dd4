// The fused FGP kernels against the plain four-step form of TV2DDenoiser, on every
// instruction set the processor runs and under both boundaries: after every call,
// the result and the whole iteration state (r, s, p, q, pPrev, qPrev, t, tNext)
// must have identical bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <limits>
#include <string>
#include <vector>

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
    std::vector<double> expected(count, 7.0);
    std::vector<double> actual(count, -7.0);
    for (std::size_t call = 0; call < c.calls.size(); ++call) {
        SCOPED_TRACE("call " + std::to_string(call) + " of " + std::to_string(c.calls[call]) +
                     " iterations");
        reference.denoiseReference(source.data(), c.lambda, c.calls[call], expected.data());
        fast.denoiseOn(path, source.data(), c.lambda, c.calls[call], actual.data());
        const auto fastState = TV2DDenoiserInspector::state(fast);
        const auto referenceState = TV2DDenoiserInspector::state(reference);
        if (c.data == TestData::nanPayloads) {
            for (std::int64_t e = 0; e < count; ++e)
                ASSERT_TRUE(sameBitsAnyNaN(actual[e], expected[e])) << "element " << e;
            EXPECT_TRUE(sameState(fastState, referenceState, NaNRule::anyNaN));
        } else {
            EXPECT_TRUE(sameBits(actual, expected));
            EXPECT_TRUE(sameState(fastState, referenceState));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FusedPass,
                         onEveryPathAndBoundary(fgpCases),
                         pathBoundaryName<FgpParam>);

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
    std::vector<double> expected(c.x.size(), 7.0);
    std::vector<double> actual(c.x.size(), -7.0);
    reference.denoiseReference(c.x.data(), c.lambda, c.iterations, expected.data());
    fast.denoiseOn(path, c.x.data(), c.lambda, c.iterations, actual.data());
    EXPECT_TRUE(hasOutcome(c, actual));
    EXPECT_TRUE(sameBitsAnyNaN(actual, expected));
    EXPECT_TRUE(sameState(TV2DDenoiserInspector::state(fast), TV2DDenoiserInspector::state(reference),
                          NaNRule::anyNaN));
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
