// The fused FGP pass of a volume against the plain steps of TV3DDenoiser, on every
// instruction set the processor runs and under both boundaries: after every call,
// the result and the whole state (r, s, w, pPrev, qPrev, zPrev, t, tNext) must
// have identical bits; the same in single precision against the plain float form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "fused_against_plain.h"
#include "overflow_cases.h"
#include "path_boundary_params.h"
#include "same_bits.h"
#include "simd_path.h"
#include "test_images.h"
#include "tv3d_denoiser.h"
#include "tv3d_denoiser_state.h"

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

struct VolumeCase {
    const char* name;  // what the row shows
    std::int32_t rows, cols, slices;
    TestData data;
    double lambda;
    double lowerBound;
    std::vector<std::int32_t> calls;  // iterations of successive denoise calls
};

const VolumeCase volumeCases[] = {
    {"OneVoxel", 1, 1, 1, TestData::uniform, 1.0, -inf, {3}},
    {"OneSlice", 7, 5, 1, TestData::blocks, 0.2, 0.0, {4}},
    {"OneColumnOfSlices", 1, 1, 9, TestData::uniform, 0.3, -inf, {5}},
    {"OneRowOfSlices", 1, 6, 4, TestData::uniform, 0.3, 0.0, {5}},
    {"ColumnsShorterThanAGroup", 3, 4, 5, TestData::blocks, 0.1, -inf, {6}},
    {"ExactlyOneGroup", 4, 3, 3, TestData::uniform, 0.2, 0.0, {3}},
    {"RowsNotAMultipleOfAnyWidth", 13, 5, 4, TestData::blocks, 0.05, 0.0, {7}},
    {"WideLanesWithoutTail", 16, 8, 3, TestData::uniform, 0.1, -inf, {4}},
    {"SplitCallsContinue", 9, 7, 3, TestData::uniform, 0.2, 0.0, {1, 2, 4}},
    {"ZeroIterationsOnlyProject", 9, 7, 3, TestData::uniform, 0.2, 0.5, {0}},
    {"NaNInfSignedZeroSubnormal", 11, 7, 4, TestData::specials, 0.1, 0.0, {1, 4}},
    {"SpecialsWithoutBound", 11, 7, 4, TestData::specials, 0.1, -inf, {5}},
    // Columns of whole lane groups: under replicate the last row is a group's last lane.
    {"SpecialsInWholeGroups", 8, 7, 4, TestData::specials, 0.1, -inf, {5}},
    {"MixedNaNPayloads", 11, 7, 4, TestData::nanPayloads, 0.1, -inf, {3}},
    {"HugeMagnitudes", 9, 5, 3, TestData::huge, 1e200, -inf, {4}},
    {"NaNLowerBoundCopies", 9, 5, 3, TestData::uniform, 0.1, nan, {3}},
    {"ZeroLambdaGivesNaN", 5, 4, 3, TestData::uniform, 0.0, 0.0, {2}},
    {"ManyIterations", 12, 9, 5, TestData::blocks, 0.08, 0.0, {40}},
    // A large lambda keeps every dual step small: columns lie inside the ball and
    // take the branch that skips the root.
    {"InsideTheBallEverywhere", 21, 9, 4, TestData::blocks, 10.0, 0.0, {9}},
};

void PrintTo(const VolumeCase& c, std::ostream* out) { *out << c.name; }

using VolumeParam = std::tuple<VolumeCase, SimdPath, TVBoundary>;

class FusedVolumePass : public ::testing::TestWithParam<VolumeParam> {};

TEST_P(FusedVolumePass, MatchesThePlainStepsBitForBit) {
    const auto& [c, path, boundary] = GetParam();
    if (!simdPathSupported(path)) GTEST_SKIP() << simdPathName(path) << " not on this processor";
    const std::int64_t count = std::int64_t{c.rows} * c.cols * c.slices;
    const std::vector<double> source = testImage(c.data, c.rows, count, 20240611u);
    TV3DDenoiser reference(c.rows, c.cols, c.slices, c.lowerBound, boundary);
    TV3DDenoiser fast(c.rows, c.cols, c.slices, c.lowerBound, boundary);
    ASSERT_TRUE(reference.obtainedMemory() && fast.obtainedMemory());
    fusedAgainstPlain<TV3DDenoiserInspector>(reference, fast, path, source, c.lambda, c.calls,
                                             c.data == TestData::nanPayloads ? NaNRule::anyNaN
                                                                             : NaNRule::exact);
}

INSTANTIATE_TEST_SUITE_P(Table, FusedVolumePass,
                         onEveryPathAndBoundary(volumeCases),
                         pathBoundaryName<VolumeParam>);

// The same table in single precision: the data, lambda and the bound rounded to
// float; the fused float pass and the plain form computed in float give the same
// bits, state included.
class FusedFloatVolumePass : public ::testing::TestWithParam<VolumeParam> {};

TEST_P(FusedFloatVolumePass, MatchesThePlainFloatStepsBitForBit) {
    const auto& [c, path, boundary] = GetParam();
    if (!simdPathSupported(path)) GTEST_SKIP() << simdPathName(path) << " not on this processor";
    const std::int64_t count = std::int64_t{c.rows} * c.cols * c.slices;
    const std::vector<double> wide = testImage(c.data, c.rows, count, 20240611u);
    const std::vector<float> source(wide.begin(), wide.end());
    const auto lambda = static_cast<float>(c.lambda);
    const auto lowerBound = static_cast<float>(c.lowerBound);
    TV3DDenoiserOf<float> reference(c.rows, c.cols, c.slices, lowerBound, boundary);
    TV3DDenoiserOf<float> fast(c.rows, c.cols, c.slices, lowerBound, boundary);
    ASSERT_TRUE(reference.obtainedMemory() && fast.obtainedMemory());
    fusedAgainstPlain<TV3DDenoiserInspector>(reference, fast, path, source, lambda, c.calls,
                                             c.data == TestData::nanPayloads ? NaNRule::anyNaN
                                                                             : NaNRule::exact);
}

INSTANTIATE_TEST_SUITE_P(Table, FusedFloatVolumePass,
                         onEveryPathAndBoundary(volumeCases),
                         pathBoundaryName<VolumeParam>);

// Dual steps whose norm overflows in float (data near float's largest value): the
// limit of the ball's projection on every path, as in the plain float form, and a
// finite result.
class FusedFloatVolumeOverflow
    : public ::testing::TestWithParam<std::tuple<SimdPath, TVBoundary>> {};

TEST_P(FusedFloatVolumeOverflow, TakesTheBallLimitAsThePlainForm) {
    const auto& [path, boundary] = GetParam();
    if (!simdPathSupported(path)) GTEST_SKIP() << simdPathName(path) << " not on this processor";
    const std::int32_t rows = 19, cols = 6, slices = 3;
    const std::vector<float> source = nearFloatMax(rows * cols * slices);
    const float noBound = -std::numeric_limits<float>::infinity();
    TV3DDenoiserOf<float> reference(rows, cols, slices, noBound, boundary);
    TV3DDenoiserOf<float> fast(rows, cols, slices, noBound, boundary);
    const std::vector<float> actual =
        fusedAgainstPlain<TV3DDenoiserInspector>(reference, fast, path, source, 1.0f, {5}, NaNRule::exact);
    for (float value : actual) ASSERT_TRUE(std::isfinite(value));
}

INSTANTIATE_TEST_SUITE_P(EveryPath, FusedFloatVolumeOverflow, everyPathAndBoundary());

// Dual steps that overflow, each row's image taken as a volume of two slices (its
// left and right halves): the fused pass and the plain steps give the same bits on
// every path, and the outcome the row names (finite, x itself, NaN for lambda = 0).
using OverflowParam = std::tuple<OverflowCase, SimdPath, TVBoundary>;

class FusedVolumePassOverflow : public ::testing::TestWithParam<OverflowParam> {};

TEST_P(FusedVolumePassOverflow, MatchesThePlainStepsAndHasTheOutcome) {
    const auto& [c, path, boundary] = GetParam();
    if (!simdPathSupported(path)) GTEST_SKIP() << simdPathName(path) << " not on this processor";
    ASSERT_EQ(c.cols % 2, 0);
    const std::int32_t cols = c.cols / 2, slices = 2;
    TV3DDenoiser reference(c.rows, cols, slices, c.lowerBound, boundary);
    TV3DDenoiser fast(c.rows, cols, slices, c.lowerBound, boundary);
    const std::vector<double> actual = fusedAgainstPlain<TV3DDenoiserInspector>(
        reference, fast, path, c.x, c.lambda, {c.iterations}, NaNRule::anyNaN);
    EXPECT_TRUE(hasOutcome(c, actual));
}

INSTANTIATE_TEST_SUITE_P(Table, FusedVolumePassOverflow,
                         onEveryPathAndBoundary(overflowCases()),
                         pathBoundaryName<OverflowParam>);

}  // namespace
