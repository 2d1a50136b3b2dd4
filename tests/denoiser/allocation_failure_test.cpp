// Construction under allocation failure: every heap request of constructing a
// TV2DDenoiser or a TV2DOn3DDenoiser is made to fail in turn. Each must end with
// obtainedMemory() false, nothing thrown, and every block obtained before it
// released again.
//
// The counting allocator watches this thread while an object is constructed and
// destroyed: it counts the requests, fails the chosen one and tracks the blocks
// still live.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "constraint_projection.h"
#include "malloc_probe.h"
#include "table_rows.h"
#include "tv2d_denoiser.h"
#include "tv2d_on3d_denoiser.h"

namespace {

using tableRows::operator<<;

struct Outcome {
    bool obtainedMemory = false;
    std::int64_t requests = 0;
    std::int64_t liveAfter = 0;
    std::uint64_t bytes = 0;
};

// Constructs and destroys one object of the given kind with request `failAt`
// (0-based) refused, -1 for none (construct returns its obtainedMemory()).
// Everything obtained while watched must be released again before the watch ends.
template <typename Construct>
Outcome constructWithFailure(std::int64_t failAt, Construct construct) {
    Outcome outcome;
    {
        mallocprobe::ThreadWatch watch(failAt + 1);
        outcome.obtainedMemory = construct();
    }
    outcome.requests = mallocprobe::watchedRequests();
    outcome.liveAfter = mallocprobe::watchedLiveBlocks();
    outcome.bytes = mallocprobe::watchedBytes();
    return outcome;
}

// Refuses request 0, 1, 2, ... in turn until construction succeeds: every refusal
// must end without the memory and with nothing left live. Returns the run that succeeded.
template <typename Construct>
Outcome failEachRequestInTurn(Construct construct) {
    constexpr std::int64_t giveUpAfter = 10000;
    for (std::int64_t failAt = 0; failAt < giveUpAfter; ++failAt) {
        const Outcome outcome = constructWithFailure(failAt, construct);
        EXPECT_EQ(outcome.liveAfter, 0) << "blocks leaked when request " << failAt << " failed";
        if (outcome.obtainedMemory) {
            EXPECT_EQ(outcome.requests, failAt) << "succeeded although request " << failAt << " was refused";
            return outcome;
        }
    }
    ADD_FAILURE() << "construction never succeeded";
    return {};
}

struct SizeCase {
    const char* name;
    std::int32_t rows, cols, slices;
};

const SizeCase sizeCases[] = {
    {"OneSlice", 2, 3, 1},
    {"ThreeSlices", 2, 3, 3},
    {"OneByOneSlices", 1, 1, 2},
};

class AllocationFailure : public ::testing::TestWithParam<SizeCase> {
protected:
    void SetUp() override {
        if (!mallocprobe::available()) GTEST_SKIP() << "malloc is not the counting one here";
    }
};

TEST_P(AllocationFailure, SliceDenoiserReportsItAndLeaksNothing) {
    const SizeCase& c = GetParam();
    const ThresholdConstraintProjectionFunc projection(0.0);
    const Outcome success = failEachRequestInTurn(
        [&] { return TV2DDenoiser(c.rows, c.cols, &projection).obtainedMemory(); });

    const std::uint64_t workingArrayBytes = 6u * static_cast<std::uint64_t>(c.rows * c.cols) * sizeof(double);
    EXPECT_GE(success.requests, 6) << "six working arrays";
    EXPECT_GE(success.bytes, workingArrayBytes);
    EXPECT_EQ(success.bytes, TV2DOn3DDenoiser::workingMemoryBytes(c.rows, c.cols, 1) -
                                 sizeof(TV2DDenoiser) - sizeof(TV2DDenoiser*));
}

TEST_P(AllocationFailure, VolumeDenoiserReportsItAndLeaksNothing) {
    const SizeCase& c = GetParam();
    const ThresholdConstraintProjectionFunc projection(0.0);
    const Outcome slice = constructWithFailure(
        -1, [&] { return TV2DDenoiser(c.rows, c.cols, &projection).obtainedMemory(); });
    const Outcome success = failEachRequestInTurn([&] {
        return TV2DOn3DDenoiser(c.rows, c.cols, c.slices, &projection).obtainedMemory();
    });

    // The pointer array, then per slice the object and its own working memory: a
    // failure on any slice after the first must release the slices made before it.
    EXPECT_EQ(success.requests, 1 + c.slices * (1 + slice.requests));
    EXPECT_EQ(success.bytes, TV2DOn3DDenoiser::workingMemoryBytes(c.rows, c.cols, c.slices));
}

INSTANTIATE_TEST_SUITE_P(Table, AllocationFailure, ::testing::ValuesIn(sizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
