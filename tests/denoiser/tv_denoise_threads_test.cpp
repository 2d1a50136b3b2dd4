// tvDenoise on 1, 2, 3, 7 and as many threads as the process may use (and more):
// the result and every number of every report are the bits of the run on the
// caller's thread alone, for images and stacks of every shape the splits meet
// (slices side by side, a slice in bands of columns, fewer columns or slices than
// threads, 1 x N, N x 1, one slice, no elements), NaN and Inf data, both
// boundaries, every coupling, with and without a tolerance; in double and in single
// precision. Runs natively, under ThreadSanitizer and under wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "report_numbers.h"
#include "same_bits.h"
#include "table_rows.h"
#include "test_images.h"
#include "tv_denoise.h"
#include "worker_team.h"

namespace {

using tableRows::operator<<;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct Shape {
    const char* name;
    std::int32_t rows, cols, slices;
    std::vector<double> x;
};

// Noisy data with NaN, +Inf and -Inf planted in the given elements.
std::vector<double> withNonFinite(std::vector<double> x, std::int64_t nanAt, std::int64_t infAt,
                                  std::int64_t minusInfAt) {
    x[nanAt] = nan;
    x[infAt] = inf;
    x[minusInfAt] = -inf;
    return x;
}

const Shape shapes[] = {
    {"OneByOne", 1, 1, 1, {0.7}},
    {"OneByN", 1, 41, 1, noisyStack(1, 41, 1, 11u)},
    {"NByOne", 37, 1, 1, noisyStack(37, 1, 1, 12u)},
    {"FewerColumnsThanThreads", 23, 5, 1, noisyStack(23, 5, 1, 13u)},
    {"ColumnsForSeveralBands", 9, 61, 1, noisyStack(9, 61, 1, 14u)},
    {"WideImage", 20, 130, 1, noisyStack(20, 130, 1, 15u)},
    {"TallImage", 133, 33, 1, noisyStack(133, 33, 1, 16u)},
    {"NaNAndInfinities", 17, 40, 1, withNonFinite(noisyStack(17, 40, 1, 17u), 100, 333, 600)},
    {"OneSliceStack", 12, 44, 1, noisyStack(12, 44, 1, 18u)},
    {"SmallStack", 6, 5, 17, noisyStack(6, 5, 17, 21u)},
    // Large enough for slices side by side (8192 elements per worker at least).
    {"FewerSlicesThanThreads", 100, 90, 2, noisyStack(100, 90, 2, 19u)},
    {"ThreeSlices", 70, 90, 3, noisyStack(70, 90, 3, 20u)},
    {"ManySlices", 30, 29, 40, noisyStack(30, 29, 40, 28u)},
    {"StackWithNaN", 48, 60, 9, withNonFinite(noisyStack(48, 60, 9, 22u), 250, 7000, 21000)},
    // Large enough for the threads to split one slice into bands of columns.
    {"ImageInBands", 128, 300, 1, noisyStack(128, 300, 1, 23u)},
    {"OddRowsInBands", 131, 140, 1, noisyStack(131, 140, 1, 24u)},
    {"NaNAndInfinitiesInBands", 97, 200, 1, withNonFinite(noisyStack(97, 200, 1, 25u), 3000, 9999, 15000)},
    {"OneRowInBands", 1, 20000, 1, noisyStack(1, 20000, 1, 26u)},
    {"StackInBands", 256, 256, 2, noisyStack(256, 256, 2, 27u)},
    // Coupled channels split into bands narrower than the wavefront's ghosts.
    {"FewColumnsManyChannels", 200, 9, 20, noisyStack(200, 9, 20, 29u)},
    {"NoRows", 0, 4, 2, {}},
    {"NoColumns", 4, 0, 1, {}},
};

struct Mode {
    const char* name;
    TVBoundary boundary;
    TVCoupling coupling;
    double tolerance;
    double lowerBound;
    // Coupling channels: C, where it divides the shape's slices (else all of its
    // slices are the channels of one image).
    std::int32_t channels = 1;
    double rmsTolerance = 0.0;  // the checks TVStopSchedule places
};

const Mode modes[] = {
    {"ZeroSlices", TVBoundary::zero, TVCoupling::slices, 0.0, -inf},
    {"ZeroSlicesBoundAtZero", TVBoundary::zero, TVCoupling::slices, 0.0, 0.0},
    {"ReplicateSlicesTolerance", TVBoundary::replicate, TVCoupling::slices, 1e-3, -inf},
    {"ZeroSlicesTolerance", TVBoundary::zero, TVCoupling::slices, 1e-3, 0.1},
    {"ReplicateVolume", TVBoundary::replicate, TVCoupling::volume, 0.0, -inf},
    {"ZeroVolumeTolerance", TVBoundary::zero, TVCoupling::volume, 1e-3, 0.0},
    {"ReplicateChannels", TVBoundary::replicate, TVCoupling::channels, 0.0, -inf, 0},
    {"ZeroColourStackTolerance", TVBoundary::zero, TVCoupling::channels, 1e-3, 0.0, 3},
    {"ReplicateSlicesRMS", TVBoundary::replicate, TVCoupling::slices, 0.0, -inf, 1, 0.02},
    {"ZeroVolumeRMS", TVBoundary::zero, TVCoupling::volume, 0.0, -inf, 1, 0.02},
    {"ReplicateChannelsRMS", TVBoundary::replicate, TVCoupling::channels, 0.0, -inf, 0, 0.02},
};

std::int32_t channelsOf(const Shape& shape, const Mode& mode) {
    if (mode.coupling != TVCoupling::channels) return 1;
    const bool divides = mode.channels > 0 && shape.slices % mode.channels == 0;
    return divides ? mode.channels : (shape.slices > 0 ? shape.slices : 1);
}

// A run in the element type T: double, or float (the data rounded to float).
template <class T>
struct Denoised {
    TVDenoiseResult result;
    std::vector<T> y;
    std::vector<TVDenoiseReport> reports;
};

template <class T>
Denoised<T> runOn(const Shape& shape, const Mode& mode, std::int32_t threads) {
    // 27 iterations: six whole sweeps of the wavefront and a partial one.
    TVDenoiseSettings settings{0.15, 27, mode.tolerance, mode.lowerBound,
                               mode.boundary, mode.coupling, threads};
    settings.rmsTolerance = mode.rmsTolerance;
    settings.channels = channelsOf(shape, mode);
    const std::vector<T> x(shape.x.begin(), shape.x.end());
    Denoised<T> run{{}, std::vector<T>(x.size(), T(-1)),
                    std::vector<TVDenoiseReport>(
                        tvReportCount(shape.slices, mode.coupling, settings.channels))};
    run.result = tvDenoise(x.data(), shape.rows, shape.cols, shape.slices, settings, run.y.data(),
                           run.reports.data());
    return run;
}

::testing::AssertionResult sameElements(const std::vector<double>& a, const std::vector<double>& b) {
    return sameBits(a, b);
}
::testing::AssertionResult sameElements(const std::vector<float>& a, const std::vector<float>& b) {
    return sameFloats(a, b);
}

template <class T>
void expectTheBitsOfOneThread(const Shape& shape, const Mode& mode) {
    const Denoised<T> alone = runOn<T>(shape, mode, 1);
    ASSERT_TRUE(alone.result.ok);
    const std::int32_t most = processorsAvailable();
    for (const std::int32_t threads : {2, 3, 7, most, 2 * most + 1}) {
        const Denoised<T> split = runOn<T>(shape, mode, threads);
        ASSERT_TRUE(split.result.ok) << threads << " threads";
        EXPECT_TRUE(sameElements(split.y, alone.y)) << threads << " threads";
        EXPECT_TRUE(sameBits(reportNumbers(split.reports), reportNumbers(alone.reports)))
            << "reports, " << threads << " threads";
    }
}

using ThreadParam = std::tuple<Shape, Mode>;

std::string threadParamName(const ::testing::TestParamInfo<ThreadParam>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

class ThreadCounts : public testing::TestWithParam<ThreadParam> {};

TEST_P(ThreadCounts, GiveTheBitsOfOneThread) {
    expectTheBitsOfOneThread<double>(std::get<0>(GetParam()), std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(TVDenoise, ThreadCounts,
                         testing::Combine(testing::ValuesIn(shapes), testing::ValuesIn(modes)),
                         threadParamName);

// The same table in single precision, the modes that compute in float (slices and
// volume; coupled channels are widened to double and run the double splits above).
std::vector<Mode> floatModes() {
    std::vector<Mode> inFloat;
    for (const Mode& mode : modes)
        if (mode.coupling != TVCoupling::channels) inFloat.push_back(mode);
    return inFloat;
}

class SingleThreadCounts : public testing::TestWithParam<ThreadParam> {};

TEST_P(SingleThreadCounts, GiveTheBitsOfOneThread) {
    expectTheBitsOfOneThread<float>(std::get<0>(GetParam()), std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(TVDenoise, SingleThreadCounts,
                         testing::Combine(testing::ValuesIn(shapes), testing::ValuesIn(floatModes())),
                         threadParamName);

// A default count (fewerThreadsAllowed) takes no more workers than the work pays
// for, 2^22 element-iterations each; an exact count keeps the split of the extents.
TEST(DefaultTeam, IsChosenByTheWork) {
    struct Row {
        std::int32_t rows, cols, slices, iterations;
        TVCoupling coupling;
        std::int32_t defaultTeam;  // on 8 threads
    };
    const Row table[] = {
        {256, 256, 1, 1, TVCoupling::slices, 1},     // 327,680 element-iterations
        {512, 512, 1, 0, TVCoupling::slices, 1},     // 1 Mi: a quarter of a worker's
        {1024, 1024, 1, 0, TVCoupling::slices, 1},   // 4 Mi: one worker's
        {2048, 2048, 1, 0, TVCoupling::slices, 4},   // 16 Mi: four workers'
        {1024, 1024, 1, 100, TVCoupling::slices, 8},
        {64, 64, 40, 1, TVCoupling::slices, 1},
        {64, 64, 40, 200, TVCoupling::slices, 7},   // 33,423,360: seven workers'
        {256, 256, 16, 4, TVCoupling::volume, 2},
    };
    for (const Row& r : table) {
        TVDenoiseSettings settings{0.1, r.iterations, 0.0, -inf, TVBoundary::replicate, r.coupling, 8};
        const std::int32_t exact = tvDenoiseTeamSize(r.rows, r.cols, r.slices, settings);
        settings.fewerThreadsAllowed = true;
        const std::int32_t chosen = tvDenoiseTeamSize(r.rows, r.cols, r.slices, settings);
        EXPECT_EQ(chosen, std::min(r.defaultTeam, exact)) << r.rows << "x" << r.cols << "x" << r.slices << ", "
                                                          << r.iterations << " iterations";
        if (r.defaultTeam < 8) {
            EXPECT_GT(exact, chosen) << "the extents alone would split it";
        }
    }
}

}  // namespace
