// Scratch that cannot be obtained: the counting allocator watches this thread while
// a call runs and can refuse its n-th request. Every refusal must end the call with
// no sum (the plain convolution: std::bad_alloc), with every block obtained so far
// released and no output written.
// An unrestricted call also shows how many bytes of scratch it really holds at its
// peak, which sumVariationScratchBytes must report.
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convolve_periodic.h"
#include "malloc_probe.h"
#include "same_bits.h"
#include "sum_variation.h"

namespace {

struct StackShape {
    std::int32_t rows, cols, slices;
};

// The counting allocator stands aside under a sanitizer or valgrind.
class CountingAllocator : public ::testing::Test {
protected:
    void SetUp() override {
        if (!mallocprobe::available()) GTEST_SKIP() << "malloc is not the counting one here";
    }
};

class SumVariationScratch : public CountingAllocator,
                            public ::testing::WithParamInterface<StackShape> {};

TEST_P(SumVariationScratch, EveryRefusedRequestGivesNoSumAndLeaksNothing) {
    const StackShape s = GetParam();
    std::vector<double> data(static_cast<std::size_t>(s.rows * s.cols * s.slices));
    for (std::size_t e = 0; e < data.size(); ++e) data[e] = static_cast<double>(e * e % 7);

    double expected;
    {
        mallocprobe::ThreadWatch watch(0);
        expected = sumVariation(data.data(), s.rows, s.cols, s.slices).value();
    }
    // One block for the whole call: the lengths of two columns.
    ASSERT_EQ(1, mallocprobe::watchedRequests());
    EXPECT_EQ(0, mallocprobe::watchedLiveBlocks());
    EXPECT_EQ(sumVariationScratchBytes(s.rows, s.cols), mallocprobe::watchedPeakBytes());

    const int requests = mallocprobe::watchedRequests();
    for (int failAt = 1; failAt <= requests; ++failAt) {
        std::optional<double> sum;
        {
            mallocprobe::ThreadWatch watch(failAt);
            sum = sumVariation(data.data(), s.rows, s.cols, s.slices);
        }
        EXPECT_FALSE(sum.has_value()) << "request " << failAt;
        EXPECT_EQ(0, mallocprobe::watchedLiveBlocks()) << "blocks leaked after refusing request " << failAt;
    }
    // Nothing of a failed call lingers: the next call gives the same bits.
    EXPECT_TRUE(sameBitsAnyNaN(sumVariation(data.data(), s.rows, s.cols, s.slices).value(), expected));
}

INSTANTIATE_TEST_SUITE_P(Shapes, SumVariationScratch,
                         ::testing::Values(StackShape{2, 3, 2},   // columns' block larger
                                           StackShape{3, 2, 1},   // rows' block larger
                                           StackShape{1, 1, 3}),
                         [](const ::testing::TestParamInfo<StackShape>& info) {
                             const StackShape& s = info.param;
                             return std::to_string(s.rows) + "x" + std::to_string(s.cols) + "x" +
                                    std::to_string(s.slices);
                         });

// An empty slice asks for zero bytes; a null answer to that is no failure.
using SumVariationScratchEmpty = CountingAllocator;
TEST_F(SumVariationScratchEmpty, RefusedEmptyRequestsAreNoFailure) {
    for (int failAt = 1; failAt <= 2; ++failAt) {
        double result = -1.0;
        {
            mallocprobe::ThreadWatch watch(failAt);
            result = sumVariation(nullptr, 0, 4, 2).value();
        }
        EXPECT_TRUE(sameBits(result, +0.0));
        EXPECT_EQ(0, mallocprobe::watchedLiveBlocks());
    }
}

using ConvolvePeriodicScratch = CountingAllocator;
TEST_F(ConvolvePeriodicScratch, RefusedBlockThrowsBeforeAnythingIsWritten) {
    const double kernel[] = {0.0, 1.0, -1.0};
    for (const std::int32_t orientation : {0, 1}) {
        const std::vector<double> input = {1, 3, 2, 4, 8, 5};
        std::vector<double> separate(6, -7.0);
        std::vector<double> inPlace = input;
        EXPECT_THROW(
            {
                mallocprobe::ThreadWatch watch(1);
                convolvePeriodic(input.data(), 2, 3, kernel, 3, orientation, separate.data());
            },
            std::bad_alloc);
        EXPECT_EQ(0, mallocprobe::watchedLiveBlocks());
        EXPECT_EQ(std::vector<double>(6, -7.0), separate);
        EXPECT_THROW(
            {
                mallocprobe::ThreadWatch watch(1);
                convolvePeriodic(inPlace.data(), 2, 3, kernel, 3, orientation, inPlace.data());
            },
            std::bad_alloc);
        EXPECT_EQ(input, inPlace);
    }
}

// With L <= 0 the output is all +0.0 and no scratch is needed at all.
TEST_F(ConvolvePeriodicScratch, NonPositiveKernelLengthAsksForNothing) {
    const double input[] = {1, 2, 3, 4};
    double output[4] = {-1, -1, -1, -1};
    {
        mallocprobe::ThreadWatch watch(1);
        convolvePeriodic(input, 2, 2, nullptr, 0, 0, output);
    }
    EXPECT_EQ(0, mallocprobe::watchedRequests());
    for (const double value : output) EXPECT_TRUE(sameBits(value, +0.0));
}

}  // namespace

