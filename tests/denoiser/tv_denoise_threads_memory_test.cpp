// tvDenoise on several threads with every memory request refused in turn, whichever
// worker makes it: the caller's shared arrays, each worker's scratch, the team's own
// bookkeeping. Every refusal must end the call with ok false (not a thread error),
// after all workers have stopped, with every block obtained released again; and the
// next call gives the bits of one thread. Slices side by side, one image in bands,
// and a volume over its columns.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "malloc_probe.h"
#include "same_bits.h"
#include "table_rows.h"
#include "test_images.h"
#include "tv_denoise.h"

namespace {

// An address inside the core's module: its double entry.
const void* coreAddress() {
    using Entry = TVDenoiseResult (*)(const double*, std::int32_t, std::int32_t, std::int32_t,
                                      const TVDenoiseSettings&, double*, TVDenoiseReport*,
                                      TVDenoiseMonitor*, const TVDenoiseCarry*);
    return reinterpret_cast<const void*>(static_cast<Entry>(&tvDenoise));
}

using tableRows::operator<<;

struct SplitCase {
    const char* name;
    std::int32_t rows, cols, slices;
    TVCoupling coupling;
};

const SplitCase splitCases[] = {
    {"SlicesSideBySide", 64, 64, 9, TVCoupling::slices},
    {"ImageInBands", 96, 257, 1, TVCoupling::slices},
    {"VolumeOverColumns", 128, 192, 3, TVCoupling::volume},
};

class ThreadsUnderRefusal : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ThreadsUnderRefusal, EveryRefusedRequestIsReportedAndLeavesNothing) {
    if (!mallocprobe::available()) GTEST_SKIP() << "malloc is not the counting one here";
    const SplitCase& c = GetParam();
    const std::vector<double> x =
        seededValues(static_cast<std::size_t>(c.rows) * c.cols * c.slices, 31u, 0.0, 1.0);
    const auto run = [&](std::int32_t threads, std::vector<double>& y) {
        const TVDenoiseSettings settings{0.2, 9, 1e-3, 0.0, TVBoundary::replicate, c.coupling, threads};
        std::vector<TVDenoiseReport> reports(static_cast<std::size_t>(tvReportCount(c.slices, c.coupling)));
        return tvDenoise(x.data(), c.rows, c.cols, c.slices, settings, y.data(), reports.data());
    };
    std::vector<double> alone(x.size());
    ASSERT_TRUE(run(1, alone).ok);

    mallocprobe::watchModule(coreAddress());
    mallocprobe::failRequest(0);
    std::vector<double> y(x.size());
    ASSERT_TRUE(run(4, y).ok);
    const std::int64_t requests = mallocprobe::watchedRequests();
    // The shared arrays, and for each worker at least its scratch and the team's
    // bookkeeping: more than one thread's call makes.
    mallocprobe::failRequest(0);
    ASSERT_TRUE(run(1, y).ok);
    ASSERT_GT(requests, mallocprobe::watchedRequests()) << "the call did not run on several threads";
    RecordProperty("requests", static_cast<int>(requests));
    for (std::int64_t k = 1; k <= requests; ++k) {
        const std::int64_t blocksBefore = mallocprobe::liveBlocks();
        mallocprobe::failRequest(k);
        const TVDenoiseResult result = run(4, y);
        mallocprobe::failRequest(0);
        EXPECT_FALSE(result.ok) << "request " << k << " of " << requests;
        EXPECT_FALSE(result.threadUnavailable) << "request " << k;
        EXPECT_EQ(mallocprobe::liveBlocks(), blocksBefore) << "request " << k << ": blocks left";
    }
    mallocprobe::stopWatching();
    ASSERT_TRUE(run(4, y).ok);
    EXPECT_TRUE(sameBits(y, alone));
}

// The working memory tvDenoise states (the out-of-memory error's figure, the one the
// help and README tables give: memory_tables_test) is what a call holds at its
// peak: every block the shape's split obtains, over a table of shapes that each make one term large (a
// single row: the gap's column sums and a volume's estimate planes weigh as much as
// the arrays), in both couplings, on one thread and on four. A block mapped from the
// system is first mapped 2 MiB larger, to align it, and trimmed at once. (Before,
// the statement left out the team's bookkeeping.)
struct PeakCase {
    const char* name;
    std::int32_t rows, cols, slices;
    TVCoupling coupling;
};

const PeakCase peakCases[] = {
    {"Square", 300, 200, 1, TVCoupling::slices},
    {"OneRow", 1, 400000, 1, TVCoupling::slices},
    {"OneColumn", 400000, 1, 1, TVCoupling::slices},
    {"Stack", 64, 64, 9, TVCoupling::slices},
    {"ImageInBands", 96, 1000, 1, TVCoupling::slices},
    {"Volume", 128, 192, 3, TVCoupling::volume},
    {"SquareAsVolume", 512, 512, 1, TVCoupling::volume},
    {"OneRowAsVolume", 1, 400000, 1, TVCoupling::volume},
    {"OneVoxelColumn", 1, 1, 400000, TVCoupling::volume},
};

class StatedMemory : public ::testing::TestWithParam<PeakCase> {};

TEST_P(StatedMemory, IsWhatTheCallHoldsAtItsPeak) {
    if (!mallocprobe::available()) GTEST_SKIP() << "malloc is not the counting one here";
    const PeakCase& c = GetParam();
    const std::vector<double> x =
        seededValues(static_cast<std::size_t>(c.rows) * c.cols * c.slices, 41u, 0.0, 1.0);
    std::vector<double> y(x.size());
    std::vector<TVDenoiseReport> reports(static_cast<std::size_t>(tvReportCount(c.slices, c.coupling)));
    for (const std::int32_t threads : {1, 4}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const TVDenoiseSettings settings{0.1, 2, 0.0, -1.0 / 0.0, TVBoundary::replicate, c.coupling, threads};
        mallocprobe::watchModule(coreAddress());
        mallocprobe::failRequest(0);
        const TVDenoiseResult result = tvDenoise(x.data(), c.rows, c.cols, c.slices, settings, y.data(), reports.data());
        const std::uint64_t peak = mallocprobe::watchedPeakBytes();
        mallocprobe::stopWatching();
        ASSERT_TRUE(result.ok);
        const std::uint64_t stated = tvDenoiseWorkingBytes(c.rows, c.cols, c.slices, settings);
        EXPECT_EQ(result.bytesNeeded, stated);
        // Slices side by side: a worker holds its slice's memory while it runs, so the
        // statement is the most (all at once), and at least one worker's is held.
        TVDenoiseSettings alone = settings;
        alone.threads = 1;
        const bool sideBySide = c.coupling == TVCoupling::slices && c.slices > 1;
        EXPECT_GE(peak, sideBySide ? tvDenoiseWorkingBytes(c.rows, c.cols, c.slices, alone) : stated);
        EXPECT_LE(peak, stated + (std::uint64_t{2} << 20)) << "held beyond the stated " << stated;
        RecordProperty("stated_t" + std::to_string(threads), std::to_string(stated));
        RecordProperty("peak_t" + std::to_string(threads), std::to_string(peak));
    }
}

INSTANTIATE_TEST_SUITE_P(TVDenoise, StatedMemory, ::testing::ValuesIn(peakCases),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(TVDenoise, ThreadsUnderRefusal, ::testing::ValuesIn(splitCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
