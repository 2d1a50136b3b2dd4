// tvDenoise with coupling channels: one channel gives the bits of coupling slices
// (results and reports, every boundary, bound, stopping rule and team), a constant
// colour comes back unchanged under replicate, each colour image of an
// M x N x P x C stack comes out as when it is denoised alone, and stopping on the
// gap gives the bits of one run of that length.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "report_numbers.h"
#include "same_bits.h"
#include "test_images.h"
#include "tv_denoise.h"

namespace {

// Negated, it switches the lower bound off; a finite value such as 0.4 turns it on.
constexpr double inf = std::numeric_limits<double>::infinity();
// Fills the output before the run, so an element left unwritten does not look like a result.
constexpr double sentinel = -12345.678;

struct Denoised {
    std::vector<double> y;
    std::vector<TVDenoiseReport> reports;
};

// Here slices counts every plane of x, in both couplings. The number of reports depends on the
// coupling: one for each slice, or one for each colour image, so 9 planes of 3 channels give 3. A
// failed run is recorded without ending the test, and the comparisons that follow still execute.
Denoised denoised(const std::vector<double>& x, std::int32_t rows, std::int32_t cols,
                  std::int32_t slices, const TVDenoiseSettings& settings) {
    Denoised out{std::vector<double>(x.size(), sentinel),
                 std::vector<TVDenoiseReport>(
                     tvReportCount(slices, settings.coupling, settings.channels))};
    const TVDenoiseResult result =
        tvDenoise(x.data(), rows, cols, slices, settings, out.y.data(), out.reports.data());
    EXPECT_TRUE(result.ok);
    return out;
}

TVDenoiseSettings channelSettings(double lambda, std::int32_t iterations, double tolerance,
                                  double lowerBound, TVBoundary boundary, std::int32_t channels,
                                  std::int32_t threads = 1) {
    TVDenoiseSettings settings{lambda, iterations, tolerance, lowerBound, boundary,
                               TVCoupling::channels, threads};
    // Set separately because the initializer above ends at threads. It must divide the number of
    // planes passed to denoised, as it does for every table here.
    settings.channels = channels;
    return settings;
}

// A tolerance of 0 runs all the iterations; a positive one lets the gap end the run early.
struct SliceRun {
    const char* name;
    std::int32_t rows, cols, slices;
    TVBoundary boundary;
    double lowerBound;
    double tolerance;
    std::int32_t threads;
};

const SliceRun sliceRuns[] = {
    {"ZeroOneImage", 13, 11, 1, TVBoundary::zero, -inf, 0.0, 1},
    {"ReplicateBounded", 12, 9, 1, TVBoundary::replicate, 0.4, 0.0, 1},
    {"ZeroTolerance", 10, 10, 1, TVBoundary::zero, 0.2, 1e-3, 1},
    {"ReplicateToleranceStack", 9, 8, 3, TVBoundary::replicate, -inf, 1e-3, 1},
    {"ZeroStack", 7, 6, 4, TVBoundary::zero, 0.0, 0.0, 1},
    // Large enough for a team of columns (and bands for the slices).
    {"ReplicateOnThreeThreads", 96, 256, 1, TVBoundary::replicate, -inf, 1e-4, 3},
    {"ZeroStackOnTwoThreads", 90, 200, 2, TVBoundary::zero, 0.1, 0.0, 2},
};

class OneChannel : public ::testing::TestWithParam<SliceRun> {};

// Both runs get the same input, lambda, limit of 60 iterations and thread count, and differ only
// in the coupling. With one channel per image, every plane is an image, so both give one report
// per plane and the reports can be compared in order.
TEST_P(OneChannel, GivesTheBitsOfSlices) {
    const SliceRun& c = GetParam();
    const std::vector<double> x = noisyStack(c.rows, c.cols, c.slices, 31u);
    TVDenoiseSettings slices{0.15, 60, c.tolerance, c.lowerBound, c.boundary,
                             TVCoupling::slices, c.threads};
    const Denoised expected = denoised(x, c.rows, c.cols, c.slices, slices);
    const Denoised actual = denoised(
        x, c.rows, c.cols, c.slices,
        channelSettings(0.15, 60, c.tolerance, c.lowerBound, c.boundary, 1, c.threads));
    EXPECT_TRUE(sameBits(actual.y, expected.y));
    // Comparing the reports as well catches a run that reaches the same values but measures its
    // gap or counts its iterations differently.
    EXPECT_TRUE(sameBits(reportNumbers(actual.reports), reportNumbers(expected.reports)));
}

INSTANTIATE_TEST_SUITE_P(Table, OneChannel, ::testing::ValuesIn(sliceRuns),
                         [](const auto& info) { return std::string(info.param.name); });

// x(:, :, p, c) = value[c] everywhere: no difference anywhere, so under replicate the
// dual field stays 0 and the estimate is the source.
struct ConstantColour {
    // The channel count is the length of colour, so the two cannot disagree.
    const char* name;
    std::int32_t rows, cols, images;
    std::vector<double> colour;
    double lambda;
    std::int32_t threads;
};

// The colours include -0.0, which a comparison by value could not tell from 0.0, and 1e300 next to
// 0.1, where any arithmetic that mixed the channels would swamp the small one.
const ConstantColour constantColours[] = {
    {"Grey", 8, 8, 1, {0.5}, 0.1, 1},
    {"Orange", 9, 7, 1, {1.0, 0.55, -0.0}, 0.2, 1},
    {"TwoImagesOfFourChannels", 5, 6, 2, {0.1, -3.5, 1e300, 0.0}, 1e6, 1},
    {"OneRow", 1, 33, 1, {0.3, 0.7, 0.9}, 0.05, 1},
    {"OnAThreadTeam", 64, 300, 1, {0.25, 0.5, 0.75}, 0.1, 4},
};

class ReplicateConstantColour : public ::testing::TestWithParam<ConstantColour> {};

TEST_P(ReplicateConstantColour, ComesBackUnchanged) {
    const ConstantColour& c = GetParam();
    const auto channels = static_cast<std::int32_t>(c.colour.size());
    // Elements of one channel over all images, not of one image. TwoImagesOfFourChannels has 5 * 6
    // * 2 = 60.
    const std::int64_t image = std::int64_t{c.rows} * c.cols * c.images;
    std::vector<double> x(image * channels);
    // The division finds the channel, since each fills one unbroken run: with 60 elements per
    // channel, elements 60 to 119 get colour[1] in both images.
    for (std::int64_t e = 0; e < std::int64_t(x.size()); ++e) x[e] = c.colour[e / image];
    const Denoised out = denoised(x, c.rows, c.cols, c.images * channels,
                                  channelSettings(c.lambda, 40, 0.0, -inf, TVBoundary::replicate,
                                                  channels, c.threads));
    // The comparison is by bits, so even a -0.0 that came back as 0.0 would fail.
    EXPECT_TRUE(sameBits(out.y, x));
    // One report per colour image: the 8 planes of TwoImagesOfFourChannels give 2.
    ASSERT_EQ(out.reports.size(), static_cast<std::size_t>(c.images));
    for (const TVDenoiseReport& report : out.reports) {
        // With no differences and an estimate equal to the source, both the variation and the
        // distance are exactly 0. The check is for those bits, so no rounding residue is allowed,
        // and neither is -0.0.
        EXPECT_TRUE(sameBits(report.gap, 0.0));
        EXPECT_TRUE(sameBits(report.objective, 0.0));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ReplicateConstantColour, ::testing::ValuesIn(constantColours),
                         [](const auto& info) { return std::string(info.param.name); });

// x(:, :, p, :) of an M x N x P x C stack, as one M x N x C image.
std::vector<double> imageOf(const std::vector<double>& x, std::int64_t plane, std::int32_t images,
                            std::int32_t channels, std::int32_t p) {
    // Gathers the channels of image p, which lie images planes apart. With 3 images and 3
    // channels, image 1 is made of planes 1, 4 and 7; in the result they are adjacent, the layout
    // of a stack of one image.
    std::vector<double> image;
    for (std::int32_t c = 0; c < channels; ++c) {
        const auto first = x.begin() + plane * (p + std::int64_t{images} * c);
        image.insert(image.end(), first, first + plane);
    }
    return image;
}

struct StackRun {
    const char* name;
    std::int32_t rows, cols, images, channels;
    TVBoundary boundary;
    double tolerance;
    std::int32_t threads;
};

const StackRun stackRuns[] = {
    {"ZeroThreeImages", 9, 7, 3, 3, TVBoundary::zero, 0.0, 1},
    {"ReplicateToleranceTwoImages", 8, 10, 2, 2, TVBoundary::replicate, 1e-3, 1},
    {"ZeroToleranceOnATeam", 80, 120, 3, 3, TVBoundary::zero, 1e-3, 3},
};

class ColourStack : public ::testing::TestWithParam<StackRun> {};

// Each image must stop by its own gap. If one image's stopping or dual field affected another, the
// iterations or the bits would differ from those of the lone run.
TEST_P(ColourStack, EachImageAsWhenDenoisedAlone) {
    const StackRun& c = GetParam();
    const std::int64_t plane = std::int64_t{c.rows} * c.cols;
    const std::vector<double> x = noisyStack(c.rows, c.cols, c.images * c.channels, 41u);
    const TVDenoiseSettings settings =
        channelSettings(0.12, 200, c.tolerance, 0.0, c.boundary, c.channels, c.threads);
    const Denoised stack = denoised(x, c.rows, c.cols, c.images * c.channels, settings);
    ASSERT_EQ(stack.reports.size(), static_cast<std::size_t>(c.images));
    for (std::int32_t p = 0; p < c.images; ++p) {
        // The lone run passes channels as its number of planes, so it holds one image and gives
        // one report. It keeps the settings, including the thread count, although there is less
        // work to share out.
        const Denoised alone = denoised(imageOf(x, plane, c.images, c.channels, p), c.rows, c.cols,
                                        c.channels, settings);
        EXPECT_TRUE(sameBits(imageOf(stack.y, plane, c.images, c.channels, p), alone.y)) << p;
        EXPECT_TRUE(sameBits(reportNumbers({stack.reports[p]}), reportNumbers(alone.reports))) << p;
        // Convergence is asked for only with a tolerance. It also shows that 200 iterations are
        // enough, so the comparison covers runs that really stopped on the gap.
        if (c.tolerance > 0.0) {
            EXPECT_TRUE(stack.reports[p].converged) << p;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ColourStack, ::testing::ValuesIn(stackRuns),
                         [](const auto& info) { return std::string(info.param.name); });

// With a tolerance the run goes in chunks and stops on the gap; the result is that
// of one run of as many iterations.
TEST(ChannelsStopping, OnTheGapEqualsOneRunOfThatLength) {
    constexpr std::int32_t rows = 11, cols = 9, channels = 3;
    const std::vector<double> x = noisyStack(rows, cols, channels, 51u);
    for (const TVBoundary boundary : {TVBoundary::zero, TVBoundary::replicate}) {
        const Denoised stopped =
            denoised(x, rows, cols, channels, channelSettings(0.15, 500, 1e-3, -inf, boundary, channels));
        // This has to hold before the count is reused below. A run that merely used up its 500
        // iterations would make the second run a repeat and prove nothing about stopping.
        ASSERT_TRUE(stopped.reports[0].converged);
        EXPECT_LE(stopped.reports[0].gap, 1e-3);
        // Strictly below the limit, so it was the gap that ended the run.
        EXPECT_LT(stopped.reports[0].iterations, 500);
        // A tolerance of 0 keeps this run from stopping on the gap, so it does exactly the number
        // of iterations the first one reported.
        const Denoised whole = denoised(
            x, rows, cols, channels,
            channelSettings(0.15, stopped.reports[0].iterations, 0.0, -inf, boundary, channels));
        EXPECT_TRUE(sameBits(stopped.y, whole.y));
        // Only the gap is compared from the reports, since the two runs ended for different
        // reasons.
        EXPECT_TRUE(sameBits(stopped.reports[0].gap, whole.reports[0].gap));
    }
}

}  // namespace
