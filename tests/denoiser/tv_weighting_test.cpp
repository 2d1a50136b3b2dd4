// Element weights and grid spacing (tv_weighting.h): the fused slice, volume and
// coupled-channel passes and the gap's lane groups on every instruction set against
// their plain forms, bit for bit, under both boundaries; one channel with weights
// is the slice, pass and gap; every thread count gives the same bits; weights of
// one value and a unit grid give the scalar call's bits; weights of 0 give no NaN
// and leave an image whose weights are all 0 as it is.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "constraint_projection.h"
#include "path_boundary_params.h"
#include "same_bits.h"
#include "table_rows.h"
#include "test_images.h"
#include "overflow_cases.h"
#include "tv2d_denoiser_state.h"
#include "tv3d_denoiser_state.h"
#include "tv_channel_denoiser_state.h"
#include "tv_channel_gap.h"
#include "tv_denoise.h"
#include "tv_duality_gap.h"

namespace {

using tableRows::operator<<;

// Negated, it serves as a lower bound that no finite value lies below, so a row with -inf runs
// without an effective bound.
constexpr double inf = std::numeric_limits<double>::infinity();

// none: the scalar lambda; varying: lambda times 0, 0.5, ..., 2 over the elements
// (0 on every fifth); large: lambda times 1e150 .. 1e160, whose squares overflow.
enum class Weights { none, varying, large };

// One row of the table. The tests read its slices in different ways: SlicePass and
// OneChannelIsTheSlice take them one at a time, VolumePass together, and ChannelPass as the
// channels of one image.
struct WeightingCase {
    const char* name;
    std::int32_t rows, cols, slices;
    TestData data;
    // The scalar strength when weights is none, and the factor of the varying weights. It is
    // handed to the denoisers in both cases.
    double lambda;
    double lowerBound;
    Weights weights;
    TVSpacing spacing;
    // The total over both calls of the fused pass. The slice and channel tests split 23 as 11 +
    // 12, the volume test as 7 + 16.
    std::int32_t iterations;
};

// The one-pixel, one-row and one-column shapes have no neighbour in at least one direction of the
// plane. Most row counts are odd, so a column cannot be cut into whole groups of an even number of
// lanes: 13 rows are three groups of four and one row over.
const WeightingCase weightingCases[] = {
    {"OnePixelWeighted", 1, 1, 1, TestData::uniform, 0.3, -inf, Weights::varying, {}, 6},
    {"OneRowSpaced", 1, 9, 2, TestData::uniform, 0.3, -inf, Weights::none, {0.5, 2.0, 3.0}, 6},
    {"OneColumnWeightedSpaced", 11, 1, 2, TestData::blocks, 0.2, 0.0, Weights::varying, {1.5, 0.5, 0.25}, 9},
    {"OddWeighted", 13, 11, 3, TestData::blocks, 0.1, -inf, Weights::varying, {}, 23},
    {"OddSpaced", 17, 9, 3, TestData::uniform, 0.15, 0.1, Weights::none, {0.7, 1.3, 2.0}, 23},
    {"OddWeightedSpaced", 19, 13, 2, TestData::blocks, 0.12, -inf, Weights::varying, {2.0, 1.0, 0.6}, 17},
    {"SpecialsWeighted", 13, 11, 2, TestData::specials, 0.1, -inf, Weights::varying, {}, 9},
    {"SpecialsSpacedWeighted", 13, 11, 2, TestData::specials, 0.1, -inf, Weights::varying, {0.5, 1.0, 2.0}, 9},
    {"HugeWeighted", 11, 7, 2, TestData::huge, 1e200, -inf, Weights::varying, {}, 7},
    {"HugeLargeWeights", 11, 7, 2, TestData::huge, 1.0, -inf, Weights::large, {0.25, 4.0, 1.0}, 7},
    // Taken as channels: more than the four a lane group keeps in registers.
    {"ManyChannelsWeightedSpaced", 9, 7, 6, TestData::blocks, 0.1, 0.0, Weights::varying, {0.6, 1.7, 1.0}, 11},
    {"ManyChannelsSpaced", 10, 5, 5, TestData::uniform, 0.2, -inf, Weights::none, {1.3, 0.4, 1.0}, 9},
};

// Gives one weight per element of the whole stack. The elements lie column after column, so e /
// c.rows is the column number counted through all slices.
std::vector<double> weightsOf(const WeightingCase& c, std::int64_t count) {
    std::vector<double> w(static_cast<std::size_t>(count));
    for (std::int64_t e = 0; e < count; ++e) {
        // Since 7 is 2 modulo 5, step runs 0, 2, 4, 1, 3 down a column, so neighbours get unequal
        // weights. The column number shifts the pattern between columns: with 13 rows, e = 13
        // gives (91 + 1) % 5 = 2 where the first column began with 0.
        const double step = static_cast<double>((e * 7 + e / c.rows) % 5);
        // With lambda 0.1 the varying weights are 0, 0.05, 0.1, 0.15 and 0.2. The large ones do
        // not use lambda and go up by a factor of 10^2.5: step 2 gives 1e155, whose square, 1e310,
        // is past the largest double.
        w[e] = c.weights == Weights::large ? std::pow(10.0, 150.0 + 2.5 * step) : c.lambda * 0.5 * step;
    }
    return w;
}

// The input of one case. An empty weights vector stands for the scalar lambda.
struct Problem {
    std::vector<double> source, weights;
    // The test for empty is needed because data() of an empty vector may be non-null, while null
    // is what selects the scalar lambda. The pointer leads into this object, so the Problem has to
    // outlive the calls that use it.
    const double* weightsOrNone() const { return weights.empty() ? nullptr : weights.data(); }
};

// The seed is fixed, so a row gives the same image on every path and boundary, and a failure can
// be repeated on one path alone.
Problem problemOf(const WeightingCase& c) {
    // Widening the first factor makes the whole product 64-bit.
    const std::int64_t count = std::int64_t{c.rows} * c.cols * c.slices;
    Problem p{testImage(c.data, c.rows, count, 31u), {}};
    if (c.weights != Weights::none) p.weights = weightsOf(c, count);
    return p;
}

using WeightingParam = std::tuple<WeightingCase, SimdPath, TVBoundary>;

class Weighting : public ::testing::TestWithParam<WeightingParam> {};

// Each slice on its own: the fused pass, in two calls, against the plain form.
TEST_P(Weighting, SlicePassGivesThePlainBits) {
    const auto& [c, path, boundary] = GetParam();
    // The skip has to come before the first denoiseOn, since running instructions the processor
    // lacks would end the whole test program.
    if (!simdPathSupported(path)) GTEST_SKIP() << "instruction set not supported here";
    const Problem problem = problemOf(c);
    const ThresholdConstraintProjectionFunc bound(c.lowerBound);
    const std::int64_t plane = std::int64_t{c.rows} * c.cols;
    for (std::int32_t k = 0; k < c.slices; ++k) {
        // Null is kept apart from the offset: adding plane * k to it would, from the second slice
        // on, give a pointer that is neither null nor valid.
        const double* weights = problem.weightsOrNone() ? problem.weightsOrNone() + plane * k : nullptr;
        const double* source = problem.source.data() + plane * k;
        // New denoisers for each slice start without a dual field from the slice before, so a
        // failure belongs to the slice it names.
        TV2DDenoiser fast(c.rows, c.cols, &bound, boundary);
        TV2DDenoiser plain(c.rows, c.cols, &bound, boundary);
        ASSERT_TRUE(fast.obtainedMemory() && plain.obtainedMemory());
        // Both get the same weights and spacing before their first iteration, so the two differ
        // only in the form of the pass.
        fast.weighWith(weights, c.spacing);
        plain.weighWith(weights, c.spacing);
        std::vector<double> fastTarget(plane), plainTarget(plane);
        // The second call has to go on from the state the first one left. The plain form does the
        // same total in one call, so anything lost between the calls shows as a difference: 17
        // iterations run as 8 + 9 against 17.
        const std::int32_t first = c.iterations / 2;
        fast.denoiseOn(path, source, c.lambda, first, fastTarget.data());
        fast.denoiseOn(path, source, c.lambda, c.iterations - first, fastTarget.data());
        plain.denoiseReference(source, c.lambda, c.iterations, plainTarget.data());
        EXPECT_TRUE(sameBits(fastTarget, plainTarget)) << "slice " << k;
        // The state is compared as well as the target, because a wrong element of it may not yet
        // have reached the image after the last iteration.
        EXPECT_TRUE(sameState(TV2DDenoiserInspector::state(fast), TV2DDenoiserInspector::state(plain)))
            << "slice " << k;
    }
}

TEST_P(Weighting, VolumePassGivesThePlainBits) {
    const auto& [c, path, boundary] = GetParam();
    if (!simdPathSupported(path)) GTEST_SKIP() << "instruction set not supported here";
    const Problem problem = problemOf(c);
    TV3DDenoiser fast(c.rows, c.cols, c.slices, c.lowerBound, boundary);
    TV3DDenoiser plain(c.rows, c.cols, c.slices, c.lowerBound, boundary);
    ASSERT_TRUE(fast.obtainedMemory() && plain.obtainedMemory());
    // Here the weights go in without an offset, as they cover the whole stack just as the volume
    // does.
    fast.weighWith(problem.weightsOrNone(), c.spacing);
    plain.weighWith(problem.weightsOrNone(), c.spacing);
    std::vector<double> fastTarget(problem.source.size()), plainTarget(problem.source.size());
    // Split at a third, unlike the slice test: 9 iterations run as 3 + 6, and 7 as 2 + 5.
    const std::int32_t first = c.iterations / 3;
    fast.denoiseOn(path, problem.source.data(), c.lambda, first, fastTarget.data());
    fast.denoiseOn(path, problem.source.data(), c.lambda, c.iterations - first, fastTarget.data());
    plain.denoiseReference(problem.source.data(), c.lambda, c.iterations, plainTarget.data());
    EXPECT_TRUE(sameBits(fastTarget, plainTarget));
    EXPECT_TRUE(sameState(TV3DDenoiserInspector::state(fast), TV3DDenoiserInspector::state(plain)));
}

// The gap's sums of an estimate and a dual field (any values: the sums are formulas).
TEST_P(Weighting, GapLaneGroupsGiveThePlainSums) {
    const auto& [c, path, boundary] = GetParam();
    if (!simdPathSupported(path)) GTEST_SKIP() << "instruction set not supported here";
    const Problem problem = problemOf(c);
    const std::int64_t count = static_cast<std::int64_t>(problem.source.size());
    // The estimate is of the same kind as the source but from another seed, so special and huge
    // values reach the sums from both sides.
    const std::vector<double> estimate = testImage(c.data, c.rows, count, 32u);
    const std::vector<double> p = seededValues(count, 33u), q = seededValues(count, 34u),
                              z = seededValues(count, 35u);
    // Without z the problem is one slice, the first of the stack; with z it is the whole volume,
    // which adds the differences between slices.
    for (const bool volume : {false, true}) {
        const TVGapProblem gap{problem.source.data(), estimate.data(), p.data(), q.data(),
                               volume ? z.data() : nullptr, c.rows, c.cols, volume ? c.slices : 1,
                               c.lambda, c.lowerBound, boundary, 0x1p-3, problem.weightsOrNone(),
                               c.spacing};
        const std::int64_t columns = tvGapColumnCount(gap);
        // Two sums per column, stored as two runs: the first in [0, columns), the second in
        // [columns, 2 * columns). Both arrays start at -1, so a column that just one of the two
        // forms writes is caught.
        std::vector<double> fast(2 * columns, -1.0), plain(2 * columns, -1.0);
        // Both calls share the scratch. The reference finds in it what the fast form left, not the
        // -2 the fast form found.
        std::vector<double> scratch(tvGapColumnScratchCount(c.rows), -2.0);
        tvGapColumnSumsOn(path, gap, 0, columns, fast.data(), fast.data() + columns, scratch.data());
        tvGapColumnSumsReference(gap, 0, columns, plain.data(), plain.data() + columns, scratch.data());
        EXPECT_TRUE(sameBits(fast, plain)) << (volume ? "volume" : "slices");
    }
}

// The slices taken as the channels of one colour image, a lambda per pixel (the
// weights of the first slice): the fused pass, in two calls, against the plain
// steps, and the result and field of every path as they are.
TEST_P(Weighting, ChannelPassGivesThePlainBits) {
    const auto& [c, path, boundary] = GetParam();
    if (!simdPathSupported(path)) GTEST_SKIP() << "instruction set not supported here";
    const Problem problem = problemOf(c);
    const std::int64_t plane = std::int64_t{c.rows} * c.cols;
    // The target stays null here, since the two denoisers write to different arrays; the copies
    // below fill it in. The stride from one channel to the next is one plane.
    const TVChannelImage image{problem.source.data(), nullptr, plane, problem.weightsOrNone()};
    // The channel denoiser takes its spacing in the constructor and its weights with the image of
    // each call, where the slice and volume denoisers take both through weighWith.
    TVChannelDenoiser fast(c.rows, c.cols, c.slices, c.lowerBound, boundary, 1, c.spacing);
    TVChannelDenoiser plain(c.rows, c.cols, c.slices, c.lowerBound, boundary, 1, c.spacing);
    ASSERT_TRUE(fast.obtainedMemory() && plain.obtainedMemory());
    std::vector<double> fastTarget(problem.source.size()), plainTarget(problem.source.size());
    TVChannelImage fastImage = image, plainImage = image;
    fastImage.target = fastTarget.data();
    plainImage.target = plainTarget.data();
    const std::int32_t first = c.iterations / 2;
    fast.denoiseOn(path, fastImage, c.lambda, first);
    fast.denoiseOn(path, fastImage, c.lambda, c.iterations - first);
    plain.denoiseReference(plainImage, c.lambda, c.iterations);
    EXPECT_TRUE(sameBits(fastTarget, plainTarget));
    EXPECT_TRUE(sameState(TVChannelDenoiserInspector::state(fast), TVChannelDenoiserInspector::state(plain)));
}

// One channel is the slice: each slice as an image of one channel gives the slice
// denoiser's bits (plain and fused) and field, and the gap of the plain channel
// sums the slice gap's bits.
TEST_P(Weighting, OneChannelIsTheSlice) {
    const auto& [c, path, boundary] = GetParam();
    if (!simdPathSupported(path)) GTEST_SKIP() << "instruction set not supported here";
    const Problem problem = problemOf(c);
    const ThresholdConstraintProjectionFunc bound(c.lowerBound);
    const std::int64_t plane = std::int64_t{c.rows} * c.cols;
    // Copies one plane of a dual field into a vector, the form in which sameBits compares the
    // targets here too.
    const auto field = [&](const double* p) { return std::vector<double>(p, p + plane); };
    for (std::int32_t k = 0; k < c.slices; ++k) {
        const double* weights = problem.weightsOrNone() ? problem.weightsOrNone() + plane * k : nullptr;
        const double* source = problem.source.data() + plane * k;
        TV2DDenoiser slice(c.rows, c.cols, &bound, boundary);
        slice.weighWith(weights, c.spacing);
        TVChannelDenoiser plain(c.rows, c.cols, 1, c.lowerBound, boundary, 1, c.spacing);
        TVChannelDenoiser fast(c.rows, c.cols, 1, c.lowerBound, boundary, 1, c.spacing);
        std::vector<double> expected(plane), fromPlain(plane), fromFast(plane);
        // The plain slice result is the common reference: the plain and the fused channel passes
        // are both held against it, so a failure of just one of them tells which to look at.
        slice.denoiseReference(source, c.lambda, c.iterations, expected.data());
        plain.denoiseReference({source, fromPlain.data(), plane, weights}, c.lambda, c.iterations);
        fast.denoiseOn(path, {source, fromFast.data(), plane, weights}, c.lambda, c.iterations);
        EXPECT_TRUE(sameBits(fromPlain, expected)) << "slice " << k;
        EXPECT_TRUE(sameBits(fromFast, expected)) << "slice " << k;
        // The rows and columns parts of the field are read from the plain channel denoiser. The
        // fused one is checked here by its image; its state is compared in
        // ChannelPassGivesThePlainBits.
        EXPECT_TRUE(sameBits(field(plain.projectedDualRows()), field(slice.projectedDualRows()))) << "slice " << k;
        EXPECT_TRUE(sameBits(field(plain.projectedDualCols()), field(slice.projectedDualCols()))) << "slice " << k;

        // The seeds move with k, so the slices are tested on different estimates and dual fields.
        const std::vector<double> estimate = testImage(c.data, c.rows, plane, 36u + k);
        const std::vector<double> p = seededValues(plane, 37u + k), q = seededValues(plane, 38u + k);
        const TVGapProblem sliceGap{source, estimate.data(), p.data(), q.data(), nullptr, c.rows,
                                    c.cols, 1, c.lambda, c.lowerBound, boundary, 0x1p-3, weights,
                                    c.spacing};
        TVChannelGapProblem channelGap{source, estimate.data(), plane, p.data(), q.data(), c.rows,
                                       c.cols, 1, c.lambda, c.lowerBound, boundary, 0x1p-3};
        // The initialiser above ends before these two members, so they are set by name. Left out,
        // the channel gap would not get the weights and spacing that the slice gap has.
        channelGap.weights = weights;
        channelGap.spacing = c.spacing;
        std::vector<double> sliceSums(2 * c.cols, -1.0), channelSums(2 * c.cols, -1.0);
        // One buffer serves both calls in turn. Its size is the sum of the two needs, so it is
        // enough for either.
        std::vector<double> scratch(tvGapColumnScratchCount(c.rows) + tvChannelGapScratchCount(c.rows, 1));
        tvGapColumnSumsReference(sliceGap, 0, c.cols, sliceSums.data(), sliceSums.data() + c.cols, scratch.data());
        tvChannelGapColumnSums(channelGap, 0, c.cols, channelSums.data(), channelSums.data() + c.cols,
                               scratch.data());
        EXPECT_TRUE(sameBits(channelSums, sliceSums)) << "slice " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Weighting, onEveryPathAndBoundary(weightingCases),
                         pathBoundaryName<WeightingParam>);

// Dual steps that overflow (each row's image as two channels, its left and right
// halves), a lambda per pixel of 0 to 2 times the row's and a spacing: the fused
// pass and the plain steps give the same bits.
using OverflowParam = std::tuple<OverflowCase, SimdPath, TVBoundary>;

class WeightedChannelOverflow : public ::testing::TestWithParam<OverflowParam> {};

TEST_P(WeightedChannelOverflow, FusedPassGivesThePlainBits) {
    const auto& [c, path, boundary] = GetParam();
    if (!simdPathSupported(path)) GTEST_SKIP() << "instruction set not supported here";
    // Column-major storage makes the left half of the columns the first plane and the right half
    // the second. This relies on an even c.cols: an odd one would leave a last column outside both
    // channels.
    const std::int32_t cols = c.cols / 2, channels = 2;
    const std::int64_t plane = std::int64_t{c.rows} * cols;
    std::vector<double> weights(static_cast<std::size_t>(plane));
    // Down the first column the factors of lambda are 0, 1.5, 0.5, 2 and 1, as e * 3 % 5 runs 0,
    // 3, 1, 4, 2. A negative lambda would give negative weights, which is why the table is
    // filtered below.
    for (std::int64_t e = 0; e < plane; ++e) weights[e] = c.lambda * 0.5 * static_cast<double>((e * 3 + e / c.rows) % 5);
    for (const TVSpacing spacing : {TVSpacing{}, TVSpacing{0.5, 2.0, 1.0}}) {
        TVChannelDenoiser plain(c.rows, cols, channels, c.lowerBound, boundary, 1, spacing);
        TVChannelDenoiser fast(c.rows, cols, channels, c.lowerBound, boundary, 1, spacing);
        // The different fill values make an element that neither pass writes fail the comparison,
        // as 7 against -7.
        std::vector<double> expected(c.x.size(), 7.0), actual(c.x.size(), -7.0);
        plain.denoiseReference({c.x.data(), expected.data(), plane, weights.data()}, c.lambda, c.iterations);
        fast.denoiseOn(path, {c.x.data(), actual.data(), plane, weights.data()}, c.lambda, c.iterations);
        // Overflow can lead to inf - inf, a NaN whose sign and payload depend on the instruction
        // and the order of operands. NaN is therefore matched by place, not by bits, here and in
        // the state.
        EXPECT_TRUE(sameBitsAnyNaN(actual, expected)) << "spacing " << spacing.rows;
        EXPECT_TRUE(sameState(TVChannelDenoiserInspector::state(fast), TVChannelDenoiserInspector::state(plain),
                              NaNRule::anyNaN))
            << "spacing " << spacing.rows;
    }
}

// The rows whose lambda can be a weight (>= 0).
std::vector<OverflowCase> weightOverflowCases() {
    // The comparison also drops a row whose lambda is NaN.
    std::vector<OverflowCase> rows;
    for (const OverflowCase& c : overflowCases())
        if (c.lambda >= 0.0) rows.push_back(c);
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Table, WeightedChannelOverflow, onEveryPathAndBoundary(weightOverflowCases()),
                         pathBoundaryName<OverflowParam>);

// What one tvDenoise call gives back, kept together so that sameCall can compare two runs whole.
struct Call {
    std::vector<double> y;
    std::vector<TVDenoiseReport> reports;
};

Call denoise(const std::vector<double>& x, std::int32_t rows, std::int32_t cols,
             std::int32_t slices, const TVDenoiseSettings& settings) {
    // The report count depends on the coupling and the channels, so it is asked for with the same
    // settings the call gets.
    Call call{std::vector<double>(x.size()),
              std::vector<TVDenoiseReport>(tvReportCount(slices, settings.coupling, settings.channels))};
    // EXPECT, because the ASSERT macros return without a value and cannot stand in a function that
    // returns one. After a failure the caller still gets a Call of full size.
    EXPECT_TRUE(tvDenoise(x.data(), rows, cols, slices, settings, call.y.data(), call.reports.data()).ok);
    return call;
}

::testing::AssertionResult sameCall(const Call& actual, const Call& expected) {
    // On a difference the result of sameBits is returned as it is, with its own message.
    if (auto y = sameBits(actual.y, expected.y); !y) return y;
    // The loop indexes actual by the size of expected, so both calls must have the same slices,
    // coupling and channels.
    for (std::size_t k = 0; k < expected.reports.size(); ++k) {
        const TVDenoiseReport& a = actual.reports[k];
        const TVDenoiseReport& e = expected.reports[k];
        // Gap and objective go through sameBits and not !=, under which a NaN would differ even
        // from itself and -0.0 would equal 0.0.
        if (a.iterations != e.iterations || !sameBits(a.gap, e.gap) ||
            !sameBits(a.objective, e.objective) || a.converged != e.converged)
            return ::testing::AssertionFailure() << "report " << k << " differs";
    }
    return ::testing::AssertionSuccess();
}

// Shapes that take each split: slices side by side, one slice in bands, the
// volume's team, a colour image's team (its slices the channels).
struct SplitCase {
    const char* name;
    std::int32_t rows, cols, slices;
    TVCoupling coupling;
};

const SplitCase splitCases[] = {
    {"SlicesSideBySide", 40, 37, 9, TVCoupling::slices},
    {"OneSliceInBands", 130, 261, 1, TVCoupling::slices},
    {"VolumeTeam", 100, 250, 3, TVCoupling::volume},
    {"ColourTeam", 70, 261, 3, TVCoupling::channels},
};

// A colour image takes its slices as channels; the other couplings have one channel.
std::int32_t channelsOf(const SplitCase& c) { return c.coupling == TVCoupling::channels ? c.slices : 1; }

using SplitParam = std::tuple<SplitCase, TVBoundary>;

class WeightingThreads : public ::testing::TestWithParam<SplitParam> {};

TEST_P(WeightingThreads, EveryThreadCountGivesTheSameBits) {
    const auto& [c, boundary] = GetParam();
    const std::int64_t count = std::int64_t{c.rows} * c.cols * c.slices;
    const std::vector<double> x = testImage(TestData::blocks, c.rows, count, 41u);
    std::vector<double> weights = seededValues(count, 42u, 0.0, 0.2);
    // Zeros among the positive weights, at every eleventh element, put elements without any
    // variation cost into the split work.
    for (std::int64_t e = 0; e < count; e += 11) weights[e] = 0.0;
    TVDenoiseSettings settings{0.1, 45, 1e-9, 0.0, boundary, c.coupling, 1};
    settings.channels = channelsOf(c);
    settings.weights = weights.data();
    settings.spacing = {0.8, 1.25, 2.0};
    // The run on one thread is the reference. As sameCall compares the iterations too, a thread
    // count that stopped at another iteration would fail even if the images agreed.
    const Call one = denoise(x, c.rows, c.cols, c.slices, settings);
    // The counts include uneven splits and more threads than slices: 9 slices do not divide by 2,
    // and 16 threads exceed them; 261 columns over 7 threads leave 2 over.
    for (const std::int32_t threads : {2, 3, 7, 16}) {
        settings.threads = threads;
        EXPECT_TRUE(sameCall(denoise(x, c.rows, c.cols, c.slices, settings), one)) << threads << " threads";
    }
}

// Four shapes under two boundaries make eight tests, with names such as VolumeTeam_zero.
// GoogleTest needs the names to be unique, hence the boundary in the suffix.
INSTANTIATE_TEST_SUITE_P(Table, WeightingThreads,
                         ::testing::Combine(::testing::ValuesIn(splitCases),
                                            ::testing::Values(TVBoundary::zero, TVBoundary::replicate)),
                         [](const ::testing::TestParamInfo<SplitParam>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == TVBoundary::zero ? "_zero" : "_replicate");
                         });

// Weights of one positive value, a unit grid (and, for slices on their own and
// colour images, any spacing of the slices) are the scalar call, bit for bit, on every split.
TEST(WeightingDefaults, OneWeightAndUnitSpacingGiveTheScalarBits) {
    for (const SplitCase& c : splitCases) {
        const std::int64_t count = std::int64_t{c.rows} * c.cols * c.slices;
        const std::vector<double> x = testImage(TestData::blocks, c.rows, count, 43u);
        // The same literal as the scalar lambda below; a value that differed in its last bit could
        // already change the result.
        const std::vector<double> weights(count, 0.1);
        TVDenoiseSettings scalar{0.1, 30, 1e-9, -inf, TVBoundary::replicate, c.coupling, 3};
        scalar.channels = channelsOf(c);
        const Call expected = denoise(x, c.rows, c.cols, c.slices, scalar);
        // A copy, so the two calls differ in nothing but the weights and the spacing.
        TVDenoiseSettings weighted = scalar;
        weighted.weights = weights.data();
        // The spacing of the slices is 4 where no difference is taken between slices, so it must
        // have no effect there. In a volume it would change the result and has to be 1.
        weighted.spacing = {1.0, 1.0, c.coupling != TVCoupling::volume ? 4.0 : 1.0};
        EXPECT_TRUE(sameCall(denoise(x, c.rows, c.cols, c.slices, weighted), expected)) << c.name;
    }
}

// Weights of 0 everywhere: nothing varies, y is x (above the bound), the gap 0; a
// map with zeros among positive weights gives no NaN.
TEST(WeightingDefaults, WeightsOfZeroGiveNoNaN) {
    const std::int32_t rows = 23, cols = 19, slices = 2;
    const std::int64_t count = std::int64_t{rows} * cols * slices;
    const std::vector<double> x = testImage(TestData::blocks, rows, count, 44u);
    for (const TVCoupling coupling : {TVCoupling::slices, TVCoupling::volume, TVCoupling::channels}) {
        const std::vector<double> zeros(count, 0.0);
        // Lambda stays at 0.1 although the weights are 0: an unchanged image shows that the
        // weights take the place of lambda and are not added to it. The bound of -inf keeps the
        // projection from altering x.
        TVDenoiseSettings settings{0.1, 40, 1e-12, -inf, TVBoundary::zero, coupling, 1};
        settings.channels = coupling == TVCoupling::channels ? slices : 1;
        settings.weights = zeros.data();
        const Call none = denoise(x, rows, cols, slices, settings);
        EXPECT_TRUE(sameBits(none.y, x));
        for (const TVDenoiseReport& report : none.reports) EXPECT_EQ(report.gap, 0.0);
        std::vector<double> some = seededValues(count, 45u, 0.05, 0.3);
        // Every third element gets 0 and the rest keep their positive weights, so zero and
        // positive weights lie side by side.
        for (std::int64_t e = 0; e < count; e += 3) some[e] = 0.0;
        settings.weights = some.data();
        settings.spacing = {0.5, 2.0, 1.0};
        const Call mixed = denoise(x, rows, cols, slices, settings);
        // Stricter than the absence of NaN, since infinities fail too. ASSERT ends the test at the
        // first bad value instead of reporting thousands.
        for (const double value : mixed.y) ASSERT_TRUE(std::isfinite(value));
        for (const TVDenoiseReport& report : mixed.reports) {
            // A NaN gap fails as well, because both comparisons with it are false.
            EXPECT_TRUE(report.gap >= 0.0 && report.gap < 1e-2) << report.gap;
        }
    }
}

}  // namespace
