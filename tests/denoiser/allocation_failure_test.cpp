// Construction under allocation failure: every memory request of constructing a
// TV2DDenoiser or a TV2DOn3DDenoiser is made to fail in turn. Each must end with
// obtainedMemory() false, nothing thrown, and every block obtained before it
// released again. And what a constructed denoiser holds, shape by shape.
//
// The counting allocator watches this thread while an object is constructed and
// destroyed: it counts the requests, fails the chosen one and tracks the blocks
// still live.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "constraint_projection.h"
#include "malloc_probe.h"
#include "same_bits.h"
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

// Small slices, a stack of single pixels and a single column, and blocks large
// enough to be mapped from the system (4 MiB and more) as well as smaller ones.
const SizeCase sizeCases[] = {
    {"OneSlice", 2, 3, 1},
    {"ThreeSlices", 2, 3, 3},
    {"OneByOneSlices", 1, 1, 2},
    {"ShortColumn", 5000, 1, 1},
    {"Column", 200000, 1, 1},
    {"PixelStack", 1, 1, 131072},
    {"SmallSliceStack", 16, 16, 4096},
};

class AllocationFailure : public ::testing::TestWithParam<SizeCase> {
protected:
    void SetUp() override {
        if (!mallocprobe::available()) GTEST_SKIP() << "malloc is not the counting one here";
    }
};

// One block for the six arrays and one for the column scratch (a slice denoiser on
// the case's M x N): a refusal of either leaves nothing behind.
TEST_P(AllocationFailure, SliceDenoiserReportsItAndLeaksNothing) {
    const SizeCase& c = GetParam();
    const ThresholdConstraintProjectionFunc projection(0.0);
    const Outcome success = failEachRequestInTurn(
        [&] { return TV2DDenoiser(c.rows, c.cols, &projection).obtainedMemory(); });
    EXPECT_EQ(success.requests, 2) << "the arrays' block and the column scratch";
}

// The same two requests for a whole stack, however many slices it has.
TEST_P(AllocationFailure, VolumeDenoiserReportsItAndLeaksNothing) {
    const SizeCase& c = GetParam();
    const ThresholdConstraintProjectionFunc projection(0.0);
    const Outcome success = failEachRequestInTurn([&] {
        return TV2DOn3DDenoiser(c.rows, c.cols, c.slices, &projection).obtainedMemory();
    });
    EXPECT_EQ(success.requests, 2) << "the arrays' block and the column scratch";
}

// What a constructed denoiser holds (the probe's live bytes, read while it is
// alive) is the figure the out-of-memory error names, and that is the arithmetic's
// six arrays of M·N·P doubles, one column scratch of 8 (M + 1) doubles and a small
// constant per call: the arrays' staggering (under 24 KiB), the block's alignment
// and its rounding to whole pages. The six arrays read +0.0.
TEST_P(AllocationFailure, WorkingMemoryIsWhatTheArithmeticNeeds) {
    const SizeCase& c = GetParam();
    const ThresholdConstraintProjectionFunc projection(0.0);
    const std::uint64_t elements = std::uint64_t(c.rows) * c.cols * c.slices;
    const std::uint64_t bytes = TV2DOn3DDenoiser::workingMemoryBytes(c.rows, c.cols, c.slices);
    const std::uint64_t arithmetic = 48 * elements + 64 * (std::uint64_t(c.rows) + 1);
    EXPECT_GE(bytes, arithmetic);
    EXPECT_LE(bytes, arithmetic + 24 * 1024 + 64 + 4096);

    mallocprobe::ThreadWatch watch(0);
    const TV2DOn3DDenoiser denoiser(c.rows, c.cols, c.slices, &projection);
    ASSERT_TRUE(denoiser.obtainedMemory());
    EXPECT_EQ(mallocprobe::watchedLiveBytes(), bytes);
    EXPECT_EQ(mallocprobe::watchedLiveBlocks(), 2);

    const std::int64_t count = std::int64_t{c.rows} * c.cols;
    for (const std::int32_t k : {0, c.slices - 1}) {
        const TV2DSliceMemory slice = denoiser.sliceMemory(k, nullptr);
        for (const double* array : {slice.r, slice.s, slice.p, slice.q, slice.pPrev, slice.qPrev})
            EXPECT_TRUE(sameBits(std::vector<double>(array, array + count),
                                 std::vector<double>(static_cast<std::size_t>(count), +0.0)))
                << "slice " << k;
    }
}

// A slice denoiser on its own (the case's M x N) holds what a stack of one holds.
TEST_P(AllocationFailure, SliceDenoiserHoldsWhatAStackOfOneHolds) {
    const SizeCase& c = GetParam();
    const ThresholdConstraintProjectionFunc projection(0.0);
    EXPECT_EQ(TV2DDenoiser::workingMemoryBytes(c.rows, c.cols),
              TV2DOn3DDenoiser::workingMemoryBytes(c.rows, c.cols, 1));
    mallocprobe::ThreadWatch watch(0);
    const TV2DDenoiser denoiser(c.rows, c.cols, &projection);
    ASSERT_TRUE(denoiser.obtainedMemory());
    EXPECT_EQ(mallocprobe::watchedLiveBytes(), TV2DDenoiser::workingMemoryBytes(c.rows, c.cols));
}

INSTANTIATE_TEST_SUITE_P(Table, AllocationFailure, ::testing::ValuesIn(sizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
