// tvDenoise in single precision: a slice-wise or volume run computes in float and
// gives the bits of the plain float form, stays close to the double run, stops on a
// gap formed in double, and needs about half the memory; a lambda float cannot hold,
// or a request for double, runs widened to double and rounds its result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "constraint_projection.h"
#include "report_numbers.h"
#include "same_bits.h"
#include "test_images.h"
#include "tv2d_denoiser.h"
#include "tv3d_denoiser.h"
#include "tv_denoise.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

std::vector<float> toFloats(const std::vector<double>& x) { return {x.begin(), x.end()}; }

struct SingleRun {
    TVDenoiseResult result;
    std::vector<float> y;
    std::vector<TVDenoiseReport> reports;
};

SingleRun runSingle(const std::vector<float>& x, std::int32_t rows, std::int32_t cols,
                    std::int32_t slices, const TVDenoiseSettings& settings) {
    SingleRun run{{}, std::vector<float>(x.size(), -1.0f),
                  std::vector<TVDenoiseReport>(tvReportCount(slices, settings.coupling))};
    run.result = tvDenoise(x.data(), rows, cols, slices, settings, run.y.data(), run.reports.data());
    return run;
}

struct PlainCase {
    const char* name;
    std::int32_t rows, cols;
    double lambda;
    double lowerBound;
    TVBoundary boundary;
    std::int32_t threads;
    TVCoupling coupling = TVCoupling::slices;
    std::int32_t slices = 1;
};

const PlainCase plainCases[] = {
    {"ZeroNoBound", 33, 29, 0.1, -inf, TVBoundary::zero, 1},
    {"ZeroBound", 33, 29, 0.1, 0.3, TVBoundary::zero, 1},
    {"ReplicateNoBound", 40, 21, 0.2, -inf, TVBoundary::replicate, 1},
    // A lambda and a bound that float does not hold exactly: both rounded.
    {"RoundedLambdaAndBound", 17, 19, 0.1234567891, 0.1, TVBoundary::replicate, 1},
    // Large enough for bands of columns on several threads.
    {"BandsOfColumns", 128, 300, 0.15, -inf, TVBoundary::zero, 7},
    {"BandsReplicateBound", 131, 140, 0.15, 0.2, TVBoundary::replicate, 5},
    {"VolumeZeroBound", 17, 13, 0.1, 0.3, TVBoundary::zero, 1, TVCoupling::volume, 5},
    {"VolumeReplicateRounded", 16, 9, 0.1234567891, -inf, TVBoundary::replicate, 1,
     TVCoupling::volume, 4},
    // Large enough for a team that splits the columns of every sweep.
    {"VolumeOnATeam", 96, 200, 0.15, 0.0, TVBoundary::replicate, 6, TVCoupling::volume, 3},
};

class SinglePlainForm : public testing::TestWithParam<PlainCase> {};

// With no tolerance the run is the plain float form with lambda and the bound
// rounded to float, on any number of threads.
TEST_P(SinglePlainForm, GivesTheBitsOfThePlainFloatSteps) {
    const PlainCase& c = GetParam();
    const std::int32_t iterations = 23;
    const std::vector<float> x = toFloats(noisyStack(c.rows, c.cols, c.slices, 31u));
    const TVDenoiseSettings settings{c.lambda, iterations, 0.0, c.lowerBound, c.boundary,
                                     c.coupling, c.threads};
    ASSERT_TRUE(tvSingleComputesInSingle(settings));
    const SingleRun run = runSingle(x, c.rows, c.cols, c.slices, settings);
    ASSERT_TRUE(run.result.ok);
    const auto lambda = static_cast<float>(c.lambda);
    const auto lowerBound = static_cast<float>(c.lowerBound);
    const ThresholdConstraintProjectionFuncOf<float> projection(lowerBound);
    std::vector<float> expected(x.size());
    if (c.coupling == TVCoupling::volume) {
        TV3DDenoiserOf<float>(c.rows, c.cols, c.slices, lowerBound, c.boundary)
            .denoiseReference(x.data(), lambda, iterations, expected.data());
    } else {
        TV2DDenoiserOf<float>(c.rows, c.cols, &projection, c.boundary)
            .denoiseReference(x.data(), lambda, iterations, expected.data());
    }
    EXPECT_TRUE(sameFloats(run.y, expected));
    EXPECT_EQ(run.reports[0].iterations, iterations);
}

INSTANTIATE_TEST_SUITE_P(TVDenoise, SinglePlainForm, testing::ValuesIn(plainCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The float run converges to the double run's minimiser within float's rounding,
// and its gap, formed in double, certifies the problem: it stops at the tolerance.
class SingleStop : public testing::TestWithParam<TVCoupling> {};

TEST_P(SingleStop, StopsOnItsGapCloseToTheDoubleResult) {
    const std::int32_t rows = 64, cols = 48;
    const std::int32_t slices = GetParam() == TVCoupling::volume ? 3 : 1;
    const std::vector<double> x = noisyStack(rows, cols, slices, 32u);
    const TVDenoiseSettings settings{0.1, 2000, 1e-5, -inf, TVBoundary::replicate, GetParam(), 1};
    const SingleRun single = runSingle(toFloats(x), rows, cols, slices, settings);
    std::vector<double> y(x.size());
    TVDenoiseReport report{};
    ASSERT_TRUE(tvDenoise(x.data(), rows, cols, slices, settings, y.data(), &report).ok);
    ASSERT_TRUE(single.result.ok);
    EXPECT_TRUE(single.reports[0].converged);
    EXPECT_LE(single.reports[0].gap, 1e-5);
    EXPECT_TRUE(report.converged);
    double largest = 0.0;
    for (std::size_t e = 0; e < y.size(); ++e)
        largest = std::max(largest, std::fabs(double(single.y[e]) - y[e]));
    EXPECT_LT(largest, 2e-3);  // both within the tolerance's reach of one minimiser
    EXPECT_NEAR(single.reports[0].objective, report.objective, 2e-5 * report.objective);
}

INSTANTIATE_TEST_SUITE_P(TVDenoise, SingleStop,
                         testing::Values(TVCoupling::slices, TVCoupling::volume));

// A single volume is not the double run rounded at the end: it has bits of its own
// (else the float path would be double in disguise), close to the double ones.
TEST(SingleVolume, HasItsOwnBitsCloseToDouble) {
    const std::int32_t rows = 33, cols = 29, slices = 4;
    const std::vector<double> x = noisyStack(rows, cols, slices, 35u);
    const TVDenoiseSettings settings{0.08, 40, 0.0, 0.0, TVBoundary::zero, TVCoupling::volume, 1};
    const SingleRun single = runSingle(toFloats(x), rows, cols, slices, settings);
    ASSERT_TRUE(single.result.ok);
    const std::vector<float> narrow = toFloats(x);
    const std::vector<double> rounded(narrow.begin(), narrow.end());
    std::vector<double> y(x.size());
    TVDenoiseReport report{};
    ASSERT_TRUE(tvDenoise(rounded.data(), rows, cols, slices, settings, y.data(), &report).ok);
    std::int64_t differing = 0;
    double largest = 0.0;
    for (std::size_t e = 0; e < y.size(); ++e) {
        differing += static_cast<float>(y[e]) != single.y[e];
        largest = std::max(largest, std::fabs(y[e] - double(single.y[e])));
    }
    EXPECT_GT(differing, 0);
    EXPECT_LT(largest, 1e-5);
}

// A volume's checks on a team: each worker sums the gap of its range of columns
// (ranges that start and end inside slices), and the run stops where the run on one
// thread stops, with its bits and its reports, under both boundaries.
TEST(SingleVolume, StopsOnATeamWithTheBitsOfOneThread) {
    const std::int32_t rows = 128, cols = 256, slices = 3;  // 4 ranges of 192 columns
    const std::vector<float> x = toFloats(noisyStack(rows, cols, slices, 36u));
    for (const TVBoundary boundary : {TVBoundary::zero, TVBoundary::replicate}) {
        TVDenoiseSettings settings{0.15, 400, 1e-4, 0.0, boundary, TVCoupling::volume, 1};
        const SingleRun alone = runSingle(x, rows, cols, slices, settings);
        settings.threads = 4;
        ASSERT_EQ(tvDenoiseTeamSize(rows, cols, slices, settings), 4);
        const SingleRun team = runSingle(x, rows, cols, slices, settings);
        ASSERT_TRUE(alone.result.ok && team.result.ok);
        EXPECT_TRUE(alone.reports[0].converged);
        EXPECT_GT(alone.reports[0].iterations, 20);  // stopped at a check after the first
        EXPECT_TRUE(sameFloats(team.y, alone.y));
        EXPECT_TRUE(sameBits(reportNumbers(team.reports), reportNumbers(alone.reports)));
    }
}

// What the float path cannot hold runs widened to double: the result is the double
// run's, rounded to float, and so are its reports.
struct WidenedCase {
    const char* name;
    double lambda;
    TVCoupling coupling;
    bool singleInDouble = false;
};

const WidenedCase widenedCases[] = {
    {"VolumeAskedForDouble", 0.1, TVCoupling::volume, true},
    {"VolumeLambdaBeyondFloat", 1e39, TVCoupling::volume},
    {"LambdaBelowFloat", 1e-50, TVCoupling::slices},
    {"LambdaSubnormalInFloat", 1e-40, TVCoupling::slices},
    {"LambdaBeyondFloat", 1e39, TVCoupling::slices},
    {"AskedForDouble", 0.1, TVCoupling::slices, true},
};

class SingleWidened : public testing::TestWithParam<WidenedCase> {};

TEST_P(SingleWidened, IsTheDoubleRunRounded) {
    const WidenedCase& c = GetParam();
    const std::int32_t rows = 9, cols = 7, slices = 3;
    const std::vector<float> x = toFloats(noisyStack(rows, cols, slices, 33u));
    const TVDenoiseSettings settings{c.lambda, 12, 0.0, -inf, TVBoundary::zero, c.coupling, 2,
                                     false, c.singleInDouble};
    ASSERT_FALSE(tvSingleComputesInSingle(settings));
    const SingleRun single = runSingle(x, rows, cols, slices, settings);
    ASSERT_TRUE(single.result.ok);
    const std::vector<double> wide(x.begin(), x.end());
    std::vector<double> y(wide.size());
    std::vector<TVDenoiseReport> reports(tvReportCount(slices, c.coupling));
    TVDenoiseSettings inDouble = settings;
    inDouble.singleInDouble = false;
    ASSERT_TRUE(tvDenoise(wide.data(), rows, cols, slices, inDouble, y.data(), reports.data()).ok);
    EXPECT_TRUE(sameFloats(single.y, toFloats(y)));
    EXPECT_TRUE(sameBits(reportNumbers(single.reports), reportNumbers(reports)));
    EXPECT_EQ(single.result.bytesNeeded, tvDenoiseSingleWorkingBytes(rows, cols, slices, settings));
}

INSTANTIATE_TEST_SUITE_P(TVDenoise, SingleWidened, testing::ValuesIn(widenedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The working memory of a float run is at most 0.55 of a double run's, for one
// slice on one thread, a slice in bands (512 x 512 in 8 and 15, where each band's
// own memory weighs most), a stack side by side and a volume on one thread and on a
// team; the call reports it.
TEST(SingleRun, NeedsAtMostAboutHalfTheWorkingMemory) {
    struct Extent {
        std::int32_t rows, cols, slices, threads;
        TVCoupling coupling = TVCoupling::slices;
    };
    for (const Extent e : {Extent{512, 512, 1, 1}, Extent{512, 512, 1, 8}, Extent{512, 512, 1, 15},
                           Extent{2048, 2048, 1, 1},
                           Extent{2048, 2048, 1, 15}, Extent{256, 256, 12, 4},
                           Extent{256, 256, 64, 1, TVCoupling::volume},
                           Extent{256, 256, 64, 15, TVCoupling::volume}}) {
        const TVDenoiseSettings settings{0.1, 100, 1e-4, -inf, TVBoundary::replicate,
                                         e.coupling, e.threads};
        const double single = double(tvDenoiseSingleWorkingBytes(e.rows, e.cols, e.slices, settings));
        const double full = double(tvDenoiseWorkingBytes(e.rows, e.cols, e.slices, settings));
        EXPECT_LE(single, 0.55 * full) << e.rows << " x " << e.cols << " x " << e.slices << ", "
                                       << e.threads << " threads";
    }
    const std::vector<float> x = toFloats(noisyStack(40, 30, 2, 34u));
    const TVDenoiseSettings settings{0.1, 5, 0.0, -inf, TVBoundary::zero, TVCoupling::slices, 1};
    EXPECT_EQ(runSingle(x, 40, 30, 2, settings).result.bytesNeeded,
              tvDenoiseSingleWorkingBytes(40, 30, 2, settings));
    TVDenoiseSettings volume = settings;
    volume.coupling = TVCoupling::volume;
    EXPECT_EQ(runSingle(x, 40, 30, 2, volume).result.bytesNeeded,
              tvDenoiseSingleWorkingBytes(40, 30, 2, volume));
}

}  // namespace
