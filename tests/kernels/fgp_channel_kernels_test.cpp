// The fused pass of coupled channels against the plain steps of TVChannelDenoiser,
// on every instruction set the processor runs and under both boundaries: after
// every call the result and the whole state must have identical bits. And one
// channel against the slice denoiser's plain steps: the same bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "constraint_projection.h"
#include "overflow_cases.h"
#include "path_boundary_params.h"
#include "same_bits.h"
#include "simd_path.h"
#include "test_images.h"
#include "tv2d_denoiser.h"
#include "tv_channel_denoiser.h"
#include "tv_channel_denoiser_state.h"

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

struct ChannelCase {
    const char* name;  // what the row shows
    std::int32_t rows, cols, channels;
    std::int32_t stackSlices;  // the image is slice 0 of a stack of this many (stride)
    TestData data;
    double lambda;
    double lowerBound;
    std::vector<std::int32_t> calls;  // iterations of successive denoise calls
};

const ChannelCase channelCases[] = {
    {"OnePixelOneChannel", 1, 1, 1, 1, TestData::uniform, 1.0, -inf, {3}},
    {"OnePixelThreeChannels", 1, 1, 3, 1, TestData::uniform, 0.5, -inf, {3}},
    {"OneRow", 1, 9, 3, 1, TestData::uniform, 0.3, 0.0, {5}},
    {"OneColumn", 11, 1, 2, 1, TestData::blocks, 0.3, -inf, {5}},
    {"ColumnsShorterThanAGroup", 3, 6, 3, 1, TestData::blocks, 0.1, -inf, {6}},
    {"ExactlyOneGroupAndTheLastRow", 5, 4, 3, 1, TestData::uniform, 0.2, 0.0, {3}},
    {"RowsNotAMultipleOfAnyWidth", 13, 7, 3, 1, TestData::blocks, 0.05, 0.0, {7}},
    {"ManyChannels", 10, 6, 7, 1, TestData::uniform, 0.1, -inf, {4}},
    {"SliceOfAStack", 9, 8, 3, 3, TestData::blocks, 0.1, 0.1, {5}},
    {"SplitCallsContinue", 9, 7, 3, 1, TestData::uniform, 0.2, 0.0, {1, 2, 4}},
    {"ZeroIterationsOnlyProject", 9, 7, 3, 1, TestData::uniform, 0.2, 0.5, {0}},
    {"NaNInfSignedZeroSubnormal", 11, 7, 3, 1, TestData::specials, 0.1, 0.0, {1, 4}},
    {"SpecialsWithoutBound", 11, 7, 2, 1, TestData::specials, 0.1, -inf, {5}},
    {"MixedNaNPayloads", 11, 7, 3, 1, TestData::nanPayloads, 0.1, -inf, {3}},
    {"HugeMagnitudes", 9, 5, 3, 1, TestData::huge, 1e200, -inf, {4}},
    {"NaNLowerBoundCopies", 9, 5, 3, 1, TestData::uniform, 0.1, nan, {3}},
    {"ZeroLambdaGivesNaN", 5, 4, 3, 1, TestData::uniform, 0.0, 0.0, {2}},
    {"ManyIterations", 21, 9, 3, 1, TestData::blocks, 0.08, 0.0, {40}},
    // Every dual step small: groups lie inside the ball and skip the root.
    {"InsideTheBallEverywhere", 21, 9, 3, 1, TestData::blocks, 10.0, 0.0, {9}},
};

void PrintTo(const ChannelCase& c, std::ostream* out) { *out << c.name; }

using ChannelParam = std::tuple<ChannelCase, SimdPath, TVBoundary>;

class FusedChannelPass : public ::testing::TestWithParam<ChannelParam> {};

TEST_P(FusedChannelPass, MatchesThePlainStepsBitForBit) {
    const auto& [c, path, boundary] = GetParam();
    if (!simdPathSupported(path)) GTEST_SKIP() << simdPathName(path) << " not on this processor";
    const std::int64_t plane = std::int64_t{c.rows} * c.cols;
    const std::int64_t stride = plane * c.stackSlices;
    const std::int64_t total = stride * c.channels;
    const std::vector<double> source = testImage(c.data, c.rows, total, 20261226u);
    TVChannelDenoiser reference(c.rows, c.cols, c.channels, c.lowerBound, boundary);
    TVChannelDenoiser fast(c.rows, c.cols, c.channels, c.lowerBound, boundary);
    ASSERT_TRUE(reference.obtainedMemory() && fast.obtainedMemory());
    std::vector<double> expected(total, 7.0);
    std::vector<double> actual(total, 7.0);
    const bool anyNaN = c.data == TestData::nanPayloads;
    for (std::size_t call = 0; call < c.calls.size(); ++call) {
        SCOPED_TRACE("call " + std::to_string(call) + " of " + std::to_string(c.calls[call]) +
                     " iterations");
        reference.denoiseReference({source.data(), expected.data(), stride}, c.lambda, c.calls[call]);
        fast.denoiseOn(path, {source.data(), actual.data(), stride}, c.lambda, c.calls[call]);
        // Only the image's planes are written: the rest of the stack keeps its 7.0.
        EXPECT_TRUE(anyNaN ? sameBitsAnyNaN(actual, expected) : sameBits(actual, expected));
        EXPECT_TRUE(sameState(TVChannelDenoiserInspector::state(fast),
                              TVChannelDenoiserInspector::state(reference),
                              anyNaN ? NaNRule::anyNaN : NaNRule::exact));
    }
    for (std::int64_t e = 0; e < total; ++e)
        if (e % stride >= plane) {
        ASSERT_EQ(actual[e], 7.0) << "element " << e;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FusedChannelPass, onEveryPathAndBoundary(channelCases),
                         pathBoundaryName<ChannelParam>);

// Dual steps that overflow, each row's image taken as two channels (its left and
// right halves): the fused pass and the plain steps give the same bits and the
// outcome the row names.
using OverflowParam = std::tuple<OverflowCase, SimdPath, TVBoundary>;

class FusedChannelPassOverflow : public ::testing::TestWithParam<OverflowParam> {};

TEST_P(FusedChannelPassOverflow, MatchesThePlainStepsAndHasTheOutcome) {
    const auto& [c, path, boundary] = GetParam();
    if (!simdPathSupported(path)) GTEST_SKIP() << simdPathName(path) << " not on this processor";
    ASSERT_EQ(c.cols % 2, 0);
    const std::int32_t cols = c.cols / 2, channels = 2;
    const std::int64_t stride = std::int64_t{c.rows} * cols;
    TVChannelDenoiser reference(c.rows, cols, channels, c.lowerBound, boundary);
    TVChannelDenoiser fast(c.rows, cols, channels, c.lowerBound, boundary);
    std::vector<double> expected(c.x.size(), 7.0);
    std::vector<double> actual(c.x.size(), -7.0);
    reference.denoiseReference({c.x.data(), expected.data(), stride}, c.lambda, c.iterations);
    fast.denoiseOn(path, {c.x.data(), actual.data(), stride}, c.lambda, c.iterations);
    EXPECT_TRUE(hasOutcome(c, actual));
    EXPECT_TRUE(sameBitsAnyNaN(actual, expected));
    EXPECT_TRUE(sameState(TVChannelDenoiserInspector::state(fast),
                          TVChannelDenoiserInspector::state(reference), NaNRule::anyNaN));
}

INSTANTIATE_TEST_SUITE_P(Table, FusedChannelPassOverflow, onEveryPathAndBoundary(overflowCases()),
                         pathBoundaryName<OverflowParam>);

// One channel is the slice denoiser: its plain steps give the bits of
// TV2DDenoiser's plain steps, result and projected field, and so do the fused
// passes (held against those plain steps above), the overflow rows included.
struct SliceCase {
    const char* name;
    std::int32_t rows, cols;
    std::vector<double> x;
    double lambda;
    double lowerBound;
    std::int32_t iterations;
};

std::vector<SliceCase> sliceCases() {
    std::vector<SliceCase> cases = {
        {"Blocks", 13, 9, testImage(TestData::blocks, 13, 13 * 9, 5u), 0.1, -inf, 30},
        {"Bounded", 8, 11, testImage(TestData::uniform, 8, 8 * 11, 6u), 0.2, 0.3, 20},
        {"Specials", 11, 7, testImage(TestData::specials, 11, 77, 7u), 0.1, 0.0, 6},
    };
    for (const OverflowCase& o : overflowCases())
        cases.push_back({o.name, o.rows, o.cols, o.x, o.lambda, o.lowerBound, o.iterations});
    return cases;
}

void PrintTo(const SliceCase& c, std::ostream* out) { *out << c.name; }

using SliceParam = std::tuple<SliceCase, SimdPath, TVBoundary>;

class OneChannel : public ::testing::TestWithParam<SliceParam> {};

TEST_P(OneChannel, GivesTheBitsOfTheSliceDenoiser) {
    const auto& [c, path, boundary] = GetParam();
    if (!simdPathSupported(path)) GTEST_SKIP() << simdPathName(path) << " not on this processor";
    const std::size_t count = c.x.size();
    const ThresholdConstraintProjectionFunc projection(c.lowerBound);
    TV2DDenoiser slice(c.rows, c.cols, &projection, boundary);
    TVChannelDenoiser plain(c.rows, c.cols, 1, c.lowerBound, boundary);
    TVChannelDenoiser fast(c.rows, c.cols, 1, c.lowerBound, boundary);
    std::vector<double> expected(count), fromPlain(count), fromFast(count);
    slice.denoiseReference(c.x.data(), c.lambda, c.iterations, expected.data());
    plain.denoiseReference({c.x.data(), fromPlain.data(), std::int64_t(count)}, c.lambda, c.iterations);
    fast.denoiseOn(path, {c.x.data(), fromFast.data(), std::int64_t(count)}, c.lambda, c.iterations);
    EXPECT_TRUE(sameBits(fromPlain, expected));
    EXPECT_TRUE(sameBits(fromFast, expected));
    const auto field = [&](const double* p) { return std::vector<double>(p, p + count); };
    EXPECT_TRUE(sameBits(field(plain.projectedDualRows()), field(slice.projectedDualRows())));
    EXPECT_TRUE(sameBits(field(plain.projectedDualCols()), field(slice.projectedDualCols())));
}

INSTANTIATE_TEST_SUITE_P(Table, OneChannel, onEveryPathAndBoundary(sliceCases()),
                         pathBoundaryName<SliceParam>);

}  // namespace
