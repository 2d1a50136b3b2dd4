// tvDenoise watched by a monitor, on every split of the work: a stop request ends
// a run that would otherwise last for days, with every worker joined; a monitor
// that never stops changes no bit and hears every gap check, on the calling thread;
// a slice whose gap is NaN ends at its first check. Runs natively and under the
// sanitizers (a stopped run leaks nothing).
#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "process_threads.h"
#include "report_numbers.h"
#include "same_bits.h"
#include "table_rows.h"
#include "test_images.h"
#include "tv_denoise.h"

namespace {

using tableRows::operator<<;

constexpr double inf = std::numeric_limits<double>::infinity();

// One way the core splits its work, and a problem it splits that way.
struct Split {
    const char* name;
    std::int32_t rows, cols, slices;
    TVCoupling coupling;
    std::int32_t threads;
    std::int32_t channels = 1;  // coupling channels: slices = images * channels
};

const Split splits[] = {
    {"OneSliceOnTheCaller", 40, 50, 1, TVCoupling::slices, 1},
    {"SlicesSideBySide", 30, 29, 40, TVCoupling::slices, 3},
    {"OneSliceInBands", 128, 300, 1, TVCoupling::slices, 4},
    {"StackInBands", 96, 256, 3, TVCoupling::slices, 4},
    {"VolumeOnTheCaller", 20, 30, 6, TVCoupling::volume, 1},
    {"VolumeOverColumns", 64, 64, 8, TVCoupling::volume, 2},
    {"ColourOnTheCaller", 20, 30, 3, TVCoupling::channels, 1, 3},
    {"ColourStackOverColumns", 64, 96, 6, TVCoupling::channels, 3, 3},
};

void PrintTo(const Split& split, std::ostream* out) { *out << split.name; }

TVDenoiseSettings settingsFor(const Split& split, std::int32_t iterations, double tolerance) {
    TVDenoiseSettings settings{0.15, iterations, tolerance, -inf, TVBoundary::replicate,
                               split.coupling, split.threads};
    settings.channels = split.channels;
    return settings;
}

// Answers "stop" from its stopAt-th question on, records every check, and notes
// whether any call came from a thread other than the one that made it.
class ScriptedMonitor final : public TVDenoiseMonitor {
public:
    explicit ScriptedMonitor(std::int64_t stopAt) : stopAt(stopAt), caller(pthread_self()) {}

    bool stopRequested() noexcept override {
        onCaller = onCaller && pthread_equal(pthread_self(), caller);
        return ++questions >= stopAt;
    }
    void checked(const TVGapCheck& check) noexcept override {
        onCaller = onCaller && pthread_equal(pthread_self(), caller);
        checks.push_back(check);
    }

    std::int64_t stopAt;
    pthread_t caller;
    std::int64_t questions = 0;
    bool onCaller = true;
    std::vector<TVGapCheck> checks;
};

struct Outcome {
    TVDenoiseResult result;
    std::vector<double> y;
    std::vector<TVDenoiseReport> reports;
};

Outcome run(const Split& split, const TVDenoiseSettings& settings, const std::vector<double>& x,
        TVDenoiseMonitor* monitor) {
    Outcome out{{}, std::vector<double>(x.size()),
            std::vector<TVDenoiseReport>(
                static_cast<std::size_t>(tvReportCount(split.slices, split.coupling, split.channels)))};
    out.result = tvDenoise(x.data(), split.rows, split.cols, split.slices, settings, out.y.data(),
                           out.reports.data(), monitor);
    return out;
}

class MonitoredSplit : public ::testing::TestWithParam<Split> {};

TEST_P(MonitoredSplit, AStopRequestEndsARunOfEveryIterationWithEveryWorkerJoined) {
    const Split& split = GetParam();
    const std::vector<double> x = noisyStack(split.rows, split.cols, split.slices, 41u);
    const std::int32_t threadsBefore = threadsOfProcess();
    // 2^31 - 1 iterations with no tolerance: without the stop, days.
    ScriptedMonitor monitor(3);
    const Outcome stopped = run(split, settingsFor(split, INT32_MAX, 0.0), x, &monitor);
    EXPECT_TRUE(stopped.result.stopped);
    EXPECT_FALSE(stopped.result.ok);
    EXPECT_FALSE(stopped.result.threadUnavailable);
    EXPECT_EQ(monitor.questions, 3) << "asked again after it had said stop";
    EXPECT_TRUE(monitor.onCaller);
    EXPECT_EQ(threadsOnceJoinedAreGone(threadsBefore), threadsBefore);
}

TEST_P(MonitoredSplit, AMonitorThatNeverStopsChangesNoBitAndHearsEveryCheck) {
    const Split& split = GetParam();
    const std::vector<double> x = noisyStack(split.rows, split.cols, split.slices, 42u);
    for (const double tolerance : {0.0, 1e-3}) {
        const TVDenoiseSettings settings = settingsFor(split, 130, tolerance);
        const Outcome plain = run(split, settings, x, nullptr);
        ScriptedMonitor monitor(std::numeric_limits<std::int64_t>::max());
        const Outcome watched = run(split, settings, x, &monitor);
        ASSERT_TRUE(plain.result.ok);
        ASSERT_TRUE(watched.result.ok);
        EXPECT_FALSE(watched.result.stopped);
        EXPECT_TRUE(sameBits(watched.y, plain.y)) << "tolerance " << tolerance;
        EXPECT_TRUE(sameBits(reportNumbers(watched.reports), reportNumbers(plain.reports)));
        EXPECT_GT(monitor.questions, 0);
        EXPECT_TRUE(monitor.onCaller);
        // Every entry's checks in order: each tvGapCheckInterval iterations with a
        // tolerance (the last where the run stopped), once at the end without; the
        // last one is what its report says.
        const auto entries = static_cast<std::int32_t>(plain.reports.size());
        std::vector<std::vector<TVGapCheck>> byEntry(static_cast<std::size_t>(entries));
        for (const TVGapCheck& check : monitor.checks) {
            ASSERT_GE(check.entry, 0);
            ASSERT_LT(check.entry, entries);
            byEntry[static_cast<std::size_t>(check.entry)].push_back(check);
        }
        for (std::int32_t k = 0; k < entries; ++k) {
            const std::vector<TVGapCheck>& checks = byEntry[static_cast<std::size_t>(k)];
            const TVDenoiseReport& report = plain.reports[static_cast<std::size_t>(k)];
            ASSERT_FALSE(checks.empty()) << "entry " << k;
            for (std::size_t c = 0; c + 1 < checks.size(); ++c) {
                EXPECT_EQ(checks[c].iterations, tvGapCheckInterval * static_cast<std::int32_t>(c + 1));
                EXPECT_LE(checks[c].seconds, checks[c + 1].seconds);
            }
            EXPECT_EQ(checks.size(), tolerance > 0.0 ? static_cast<std::size_t>(
                                                           (report.iterations + tvGapCheckInterval - 1) /
                                                           tvGapCheckInterval)
                                                     : 1u);
            EXPECT_EQ(checks.back().iterations, report.iterations);
            EXPECT_TRUE(sameBits(checks.back().gap, report.gap)) << "entry " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Splits, MonitoredSplit, ::testing::ValuesIn(splits),
                         [](const auto& info) { return std::string(info.param.name); });

// A gap that is NaN certifies nothing however long the run: with a tolerance the
// slice ends at its first check (it used to run every iteration), the others as
// before.
TEST(TVDenoiseNaN, ASliceWhoseGapIsNaNEndsAtTheFirstCheck) {
    for (const Split& split : {Split{"SlicesSideBySide", 30, 29, 40, TVCoupling::slices, 3},
                               Split{"OneSliceOnTheCaller", 30, 29, 40, TVCoupling::slices, 1},
                               Split{"OneSliceInBands", 128, 300, 1, TVCoupling::slices, 4},
                               Split{"Volume", 20, 30, 6, TVCoupling::volume, 1}}) {
        SCOPED_TRACE(split.name);
        std::vector<double> x = noisyStack(split.rows, split.cols, split.slices, 43u);
        x[static_cast<std::size_t>(split.rows) * split.cols * (split.slices / 2) + 5] = std::nan("");
        const Outcome result = run(split, settingsFor(split, 2000, 1e-4), x, nullptr);
        ASSERT_TRUE(result.result.ok);
        const std::size_t nanEntry = split.coupling == TVCoupling::volume ? 0 : split.slices / 2;
        EXPECT_EQ(result.reports[nanEntry].iterations, tvGapCheckInterval);
        EXPECT_TRUE(std::isnan(result.reports[nanEntry].gap));
        EXPECT_FALSE(result.reports[nanEntry].converged);
        for (std::size_t k = 0; k < result.reports.size(); ++k) {
            if (k == nanEntry) continue;
            EXPECT_TRUE(result.reports[k].converged) << "slice " << k;
        }
    }
}

}  // namespace
