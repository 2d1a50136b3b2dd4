// The stop at a certified RMS distance: where TVStopSchedule places the checks (no
// later than a tenth after the first iteration whose certificate meets the
// tolerance, on synthetic decays and on real runs), its own logarithm and power of
// two, and that a run it stops gives the bits of a fixed run of that length.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "report_numbers.h"
#include "same_bits.h"
#include "test_images.h"
#include "tv_denoise.h"
#include "tv_stop_schedule.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

TEST(TVScheduleLog2, IsWithin1e9OfTheLibrarysOnEveryScale) {
    for (const double x : {1.0, 1.0000001, 1.5, 1.999999, 2.0, 3.0, 10.0, 1e-300, 7e-5, 12345.678,
                           1e300, 0.1, 0.75}) {
        EXPECT_NEAR(tvScheduleLog2(x), std::log2(x), 1e-9 * (1.0 + std::fabs(std::log2(x)))) << x;
    }
}

TEST(TVScheduleExp2, IsWithin1e9OfTheLibrarysRelatively) {
    for (const double y : {0.0, 0.5, 0.999999, 1.0, -0.3, 3.7, -12.25, 30.5, 0.0625}) {
        EXPECT_NEAR(tvScheduleExp2(y) / std::exp2(y), 1.0, 1e-9) << y;
    }
}

// The checks a schedule makes on a ratio r(k) until r <= 1, and where it stopped.
struct Checked {
    std::vector<std::int32_t> at;
    std::int32_t stop;
};

template <class Ratio>
Checked followSchedule(std::int32_t total, Ratio ratio) {
    TVStopSchedule schedule(total);
    Checked checked{{}, -1};
    for (;;) {
        const std::int32_t k = schedule.nextCheck();
        checked.at.push_back(k);
        if (ratio(k) <= 1.0 || k == total) {
            checked.stop = k;
            return checked;
        }
        schedule.observe(k, ratio(k));
    }
}

template <class Ratio>
std::int32_t firstMeeting(std::int32_t total, Ratio ratio) {
    for (std::int32_t k = 1; k <= total; ++k)
        if (ratio(k) <= 1.0) return k;
    return total;
}

struct Decay {
    const char* name;
    double (*ratio)(std::int32_t);
};

void PrintTo(const Decay& d, std::ostream* out) { *out << d.name; }

const Decay decays[] = {
    {"PowerMeetsAt26", [](std::int32_t k) { return std::pow(26.0 / k, 1.0); }},
    {"PowerMeetsAt300", [](std::int32_t k) { return std::pow(300.0 / k, 1.3); }},
    {"SteepPowerMeetsAt700", [](std::int32_t k) { return std::pow(700.0 / k, 3.0); }},
    {"SlowPowerMeetsAt900", [](std::int32_t k) { return std::pow(900.0 / k, 0.4); }},
    // A decay that speeds up (exponent 0.5 early, 2 late): the model from two
    // checks is slower than the truth.
    {"AcceleratingMeetsNear400",
     [](std::int32_t k) { return std::pow(400.0 / k, 0.5 + 1.5 * std::min(1.0, k / 400.0)); }},
    {"Geometric", [](std::int32_t k) { return 50.0 * std::pow(0.98, k); }},
    {"MeetsAtTheFirstCheck", [](std::int32_t k) { return 0.5 + 0.0 * k; }},
    {"MeetsAt4", [](std::int32_t k) { return 4.0 / k; }},
};

class ScheduleOnDecays : public testing::TestWithParam<Decay> {};

TEST_P(ScheduleOnDecays, StopsWithinATenthOfTheFirstMeetingIterationAtFewChecks) {
    const Decay& d = GetParam();
    const std::int32_t total = 1000;
    const Checked checked = followSchedule(total, d.ratio);
    const std::int32_t first = firstMeeting(total, d.ratio);
    // A run that meets before the first check can only stop at it.
    const std::int32_t allowed =
        std::max<std::int32_t>(TVStopSchedule::firstCheck, static_cast<std::int32_t>(std::ceil(1.1 * first)));
    EXPECT_GE(checked.stop, first);
    EXPECT_LE(checked.stop, allowed) << "first meeting at " << first;
    // About two checks per doubling and a few steps of a tenth near the end.
    EXPECT_LE(double(checked.at.size()), 6.0 + 2.0 * std::log2(checked.stop / 10.0)) << checked.stop;
    for (std::size_t c = 1; c < checked.at.size(); ++c) EXPECT_GT(checked.at[c], checked.at[c - 1]);
}

INSTANTIATE_TEST_SUITE_P(Table, ScheduleOnDecays, testing::ValuesIn(decays),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TVStopSchedule, ARatioThatRisesOrIsNaNStillAdvancesWithinTheTotal) {
    TVStopSchedule schedule(35);
    EXPECT_EQ(schedule.nextCheck(), 10);
    schedule.observe(10, 8.0);
    const std::int32_t second = schedule.nextCheck();
    schedule.observe(second, 9.0);  // rose: a step of a tenth
    EXPECT_EQ(schedule.nextCheck(), static_cast<std::int32_t>(std::floor(second * 1.1)));
    schedule.observe(schedule.nextCheck(), std::numeric_limits<double>::quiet_NaN());
    EXPECT_LE(schedule.nextCheck(), 35);
    schedule.observe(34, 2.0);
    EXPECT_EQ(schedule.nextCheck(), 35);
}

// Real runs: tvDenoise stopped at a certified RMS distance, against the first
// iteration count from which every run, stopped there, certifies that distance up
// to the stop (FGP's certificate is not monotone: one run may meet it and the next
// ones not, which no schedule short of a check per iteration can catch).
struct StopCase {
    const char* name;
    std::int32_t rows, cols, slices;
    double lambda;
    double rmsTolerance;
    TVBoundary boundary;
    TVCoupling coupling;
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

const StopCase stopCases[] = {
    {"ReplicateSmallLambda", 40, 36, 1, 0.05, 1e-3, TVBoundary::replicate, TVCoupling::slices},
    {"ReplicateLargeLambda", 40, 36, 1, 0.3, 1e-3, TVBoundary::replicate, TVCoupling::slices},
    {"ZeroTight", 32, 30, 1, 0.15, 3e-4, TVBoundary::zero, TVCoupling::slices},
    {"ReplicateVolume", 16, 14, 6, 0.15, 1e-3, TVBoundary::replicate, TVCoupling::volume},
    {"ZeroVolume", 12, 15, 5, 0.1, 3e-4, TVBoundary::zero, TVCoupling::volume},
};

TVDenoiseReport runFor(const StopCase& c, const std::vector<double>& x, std::int32_t iterations,
                       double rmsTolerance, std::vector<double>& y) {
    TVDenoiseSettings settings{c.lambda, iterations, 0.0, -inf, c.boundary, c.coupling, 1};
    settings.rmsTolerance = rmsTolerance;
    y.assign(x.size(), -1.0);
    std::vector<TVDenoiseReport> reports(tvReportCount(c.slices, c.coupling));
    EXPECT_TRUE(tvDenoise(x.data(), c.rows, c.cols, c.slices, settings, y.data(), reports.data()).ok);
    return reports[0];
}

class RMSStop : public testing::TestWithParam<StopCase> {};

TEST_P(RMSStop, ComesWithinATenthOfTheFirstMeetingAndGivesTheBitsOfAFixedRun) {
    const StopCase& c = GetParam();
    const std::vector<double> x = noisyStack(c.rows, c.cols, c.slices, 71u);
    std::vector<double> stopped, fixed;
    const TVDenoiseReport stop = runFor(c, x, 2000, c.rmsTolerance, stopped);
    ASSERT_TRUE(stop.converged);
    EXPECT_LE(stop.distance, c.rmsTolerance);
    std::int32_t first = stop.iterations;
    while (first > 1 && runFor(c, x, first - 1, 0.0, fixed).distance <= c.rmsTolerance) --first;
    EXPECT_LE(stop.iterations, std::max<std::int32_t>(TVStopSchedule::firstCheck,
                                                      static_cast<std::int32_t>(std::ceil(1.1 * first))))
        << "first meeting at " << first;
    const TVDenoiseReport same = runFor(c, x, stop.iterations, 0.0, fixed);
    EXPECT_TRUE(sameBits(fixed, stopped));
    EXPECT_TRUE(sameBits(same.objective, stop.objective));
    EXPECT_TRUE(sameBits(same.gap, stop.gap));
}

INSTANTIATE_TEST_SUITE_P(Table, RMSStop, testing::ValuesIn(stopCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A caller that wants no report (certify false) skips the gap at the end of a run
// without a stop: the same estimate, the report's numbers NaN; a stop still
// certifies every check.
TEST(Certify, FalseSkipsOnlyTheFinalGapOfARunWithoutAStop) {
    const std::int32_t rows = 21, cols = 17, slices = 3;
    const std::vector<double> x = noisyStack(rows, cols, slices, 5u);
    for (const TVCoupling coupling : {TVCoupling::slices, TVCoupling::volume}) {
        for (const double rmsTolerance : {0.0, 1e-3}) {
            TVDenoiseSettings settings{0.2, 40, 0.0, -inf, TVBoundary::replicate, coupling, 2};
            settings.rmsTolerance = rmsTolerance;
            const std::int32_t count = tvReportCount(slices, coupling);
            std::vector<double> certified(x.size()), bare(x.size());
            std::vector<TVDenoiseReport> withGap(count), without(count);
            ASSERT_TRUE(tvDenoise(x.data(), rows, cols, slices, settings, certified.data(), withGap.data()).ok);
            settings.certify = false;
            ASSERT_TRUE(tvDenoise(x.data(), rows, cols, slices, settings, bare.data(), without.data()).ok);
            EXPECT_TRUE(sameBits(bare, certified));
            for (std::int32_t k = 0; k < count; ++k) {
                EXPECT_EQ(without[k].iterations, withGap[k].iterations);
                if (rmsTolerance > 0.0)
                    EXPECT_TRUE(sameBits(without[k].distance, withGap[k].distance));
                else
                    EXPECT_TRUE(std::isnan(without[k].gap) && std::isnan(without[k].objective) &&
                                std::isnan(without[k].distance) && !without[k].converged);
            }
        }
    }
}

// A cold call of no iteration that wants no report forms its estimate without the
// dual field or a team: the bits of the full run (which obtains the field and
// certifies the estimate), special values included (a signalling NaN comes back
// quiet, as the iterations leave it), on every coupling, edge rule, weighting and
// element type; the report's numbers NaN.
template <class T>
void expectNoIterationGivesTheFullRunsBits() {
    struct Row {
        TVCoupling coupling;
        TVBoundary boundary;
        double lowerBound;
        bool weights;
        TVSpacing spacing;
        std::int32_t threads;
    };
    const Row table[] = {
        {TVCoupling::slices, TVBoundary::replicate, -inf, false, {}, 1},
        {TVCoupling::slices, TVBoundary::zero, 0.25, false, {}, 3},
        {TVCoupling::slices, TVBoundary::replicate, 0.0, true, {1.0, 2.0, 1.0}, 2},
        {TVCoupling::volume, TVBoundary::replicate, -inf, false, {}, 3},
        {TVCoupling::volume, TVBoundary::zero, 0.5, true, {2.0, 1.0, 3.0}, 1},
        {TVCoupling::channels, TVBoundary::replicate, 0.1, false, {}, 2},
    };
    const std::int32_t rows = 136, cols = 130, slices = 6;  // bands and a volume team on 2-3 threads
    const std::vector<double> noisy = noisyStack(rows, cols, slices, 9u);
    std::vector<T> x(noisy.begin(), noisy.end());
    const T specials[] = {T(-0.0), T(0.0), std::numeric_limits<T>::quiet_NaN(),
                          std::numeric_limits<T>::signaling_NaN(), -std::numeric_limits<T>::quiet_NaN(),
                          std::numeric_limits<T>::infinity(), -std::numeric_limits<T>::infinity(),
                          std::numeric_limits<T>::denorm_min(), T(0.25), T(-3.0)};
    for (std::size_t k = 0; k < x.size(); k += 97) x[k] = specials[(k / 97) % std::size(specials)];
    std::vector<double> weights(x.size());
    for (std::size_t k = 0; k < weights.size(); ++k) weights[k] = 0.05 + 0.01 * double(k % 7);
    for (const Row& r : table) {
        TVDenoiseSettings settings{0.2, 0, 0.0, r.lowerBound, r.boundary, r.coupling, r.threads};
        settings.spacing = r.spacing;
        if (r.weights) settings.weights = weights.data();
        if (r.coupling == TVCoupling::channels) settings.channels = 3;
        const std::int32_t count = tvReportCount(slices, r.coupling, settings.channels);
        std::vector<T> full(x.size()), bare(x.size());
        std::vector<TVDenoiseReport> certified(count), without(count);
        ASSERT_TRUE(tvDenoise(x.data(), rows, cols, slices, settings, full.data(), certified.data()).ok);
        settings.certify = false;
        ASSERT_TRUE(tvDenoise(x.data(), rows, cols, slices, settings, bare.data(), without.data()).ok);
        for (std::size_t k = 0; k < x.size(); ++k) {
            ASSERT_EQ(std::memcmp(&bare[k], &full[k], sizeof(T)), 0)
                << "element " << k << ": " << double(bare[k]) << ", the full run's " << double(full[k])
                << " (coupling " << int(r.coupling) << ", boundary " << int(r.boundary) << ")";
        }
        for (std::int32_t k = 0; k < count; ++k) {
            EXPECT_EQ(certified[k].iterations, 0);
            EXPECT_EQ(without[k].iterations, 0);
            EXPECT_TRUE(std::isnan(without[k].gap) && std::isnan(without[k].objective) &&
                        std::isnan(without[k].distance) && !without[k].converged);
        }
    }
}

TEST(Certify, NoIterationWithoutAReportGivesTheFullRunsBits) {
    expectNoIterationGivesTheFullRunsBits<double>();
    expectNoIterationGivesTheFullRunsBits<float>();
}

}  // namespace
