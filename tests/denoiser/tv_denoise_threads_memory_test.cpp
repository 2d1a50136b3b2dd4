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

    mallocprobe::watchModule(reinterpret_cast<const void*>(&tvDenoise));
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

INSTANTIATE_TEST_SUITE_P(TVDenoise, ThreadsUnderRefusal, ::testing::ValuesIn(splitCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
