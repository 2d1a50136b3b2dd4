// tvDenoise's carried state: a run in two pieces, the second from the state the
// first handed back, gives the estimate, the state and the certificate of one run
// over all their iterations, on every split of the work (one thread, slices side
// by side, bands, a volume team), both boundaries and both couplings; with a
// tolerance when the first piece ends on a gap check; a start of +0.0 with the cold
// progress is the cold start; and handing the state back changes nothing else.
#include <gtest/gtest.h>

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

struct Shape {
    const char* name;
    std::int32_t rows, cols, slices;
    std::vector<double> x;
};

const Shape shapes[] = {
    {"OneByN", 1, 41, 1, noisyStack(1, 41, 1, 41u)},
    {"SmallStack", 6, 5, 17, noisyStack(6, 5, 17, 42u)},
    // Slices side by side (8192 elements per worker at least), and a slice in bands.
    {"ThreeSlices", 70, 90, 3, noisyStack(70, 90, 3, 43u)},
    {"ImageInBands", 128, 300, 1, noisyStack(128, 300, 1, 44u)},
    {"StackInBands", 256, 256, 2, noisyStack(256, 256, 2, 45u)},
    {"NoRows", 0, 4, 2, {}},
};

struct Mode {
    const char* name;
    TVBoundary boundary;
    TVCoupling coupling;
    double lowerBound;
};

const Mode modes[] = {
    {"ZeroSlices", TVBoundary::zero, TVCoupling::slices, -inf},
    {"ReplicateSlicesBound", TVBoundary::replicate, TVCoupling::slices, 0.1},
    {"ZeroVolumeBound", TVBoundary::zero, TVCoupling::volume, 0.0},
    {"ReplicateVolume", TVBoundary::replicate, TVCoupling::volume, -inf},
};

// What a call hands back: the estimate, its reports and its end state.
struct Carried {
    TVDenoiseResult result{};
    std::vector<double> y, dual, extrapolated;
    std::vector<TVDenoiseReport> reports;
    std::vector<TVDenoiseProgress> progress;
};

Carried runFrom(const Shape& shape, const Mode& mode, std::int32_t iterations, double tolerance,
            std::int32_t threads, const Carried* start) {
    const TVDenoiseSettings settings{0.15, iterations, tolerance, mode.lowerBound,
                                     mode.boundary, mode.coupling, threads};
    const std::size_t field = shape.x.size() * tvStateComponents(mode.coupling);
    const std::int32_t entries = tvReportCount(shape.slices, mode.coupling);
    Carried run;
    run.y.assign(shape.x.size(), -1.0);
    run.dual.assign(field, -2.0);
    run.extrapolated.assign(field, -3.0);
    run.reports.resize(entries);
    run.progress.assign(entries, {-4.0, -5, -6.0});
    TVDenoiseCarry carry;
    if (start != nullptr) {
        carry.startDual = start->dual.data();
        carry.startExtrapolated = start->extrapolated.data();
        carry.startProgress = start->progress.data();
    }
    carry.endDual = run.dual.data();
    carry.endExtrapolated = run.extrapolated.data();
    carry.endProgress = run.progress.data();
    run.result = tvDenoise(shape.x.data(), shape.rows, shape.cols, shape.slices, settings,
                           run.y.data(), run.reports.data(), nullptr, &carry);
    return run;
}

std::vector<double> progressNumbers(const std::vector<TVDenoiseProgress>& progress) {
    std::vector<double> numbers;
    for (const TVDenoiseProgress& p : progress)
        numbers.insert(numbers.end(), {p.momentum, static_cast<double>(p.iterations), p.gap});
    return numbers;
}

void expectSameState(const Carried& a, const Carried& b, const std::string& what) {
    EXPECT_TRUE(sameBits(a.y, b.y)) << what << ": y";
    EXPECT_TRUE(sameBits(a.dual, b.dual)) << what << ": dual";
    EXPECT_TRUE(sameBits(a.extrapolated, b.extrapolated)) << what << ": extrapolated";
    EXPECT_TRUE(sameBits(progressNumbers(a.progress), progressNumbers(b.progress)))
        << what << ": progress";
}

// The gap, objective and converged of every report (the iterations are the call's own).
std::vector<double> certificates(const std::vector<TVDenoiseReport>& reports) {
    std::vector<double> numbers;
    for (const TVDenoiseReport& r : reports)
        numbers.insert(numbers.end(), {r.gap, r.objective, r.converged ? 1.0 : 0.0});
    return numbers;
}

class CarriedState : public testing::TestWithParam<std::tuple<Shape, Mode>> {};

TEST_P(CarriedState, TwoPiecesGiveTheBitsOfOneRunOnEveryThreadCount) {
    const Shape& shape = std::get<0>(GetParam());
    const Mode& mode = std::get<1>(GetParam());
    // 27 iterations in one: 13 then 14 splits a sweep of the wavefront.
    const Carried whole = runFrom(shape, mode, 27, 0.0, 1, nullptr);
    ASSERT_TRUE(whole.result.ok);
    for (const std::int32_t threads : {1, 2, 3, 7, processorsAvailable()}) {
        const std::string at = std::to_string(threads) + " threads";
        const Carried first = runFrom(shape, mode, 13, 0.0, threads, nullptr);
        ASSERT_TRUE(first.result.ok) << at;
        const Carried second = runFrom(shape, mode, 14, 0.0, threads, &first);
        ASSERT_TRUE(second.result.ok) << at;
        expectSameState(second, whole, at);
        EXPECT_TRUE(sameBits(certificates(second.reports), certificates(whole.reports))) << at;
        for (const TVDenoiseReport& report : second.reports)
            EXPECT_EQ(report.iterations, shape.x.empty() ? 0 : 14) << at;
    }
}

// With a tolerance the first piece ends on a check (40 = 2 x 20): every entry stops
// where one run stops it, those that converged in the first piece running no more.
TEST_P(CarriedState, PiecesEndingOnChecksStopWhereOneRunStops) {
    const Shape& shape = std::get<0>(GetParam());
    const Mode& mode = std::get<1>(GetParam());
    const double tolerance = 2e-3;
    const Carried whole = runFrom(shape, mode, 200, tolerance, 1, nullptr);
    ASSERT_TRUE(whole.result.ok);
    for (const std::int32_t threads : {1, 3, processorsAvailable()}) {
        const std::string at = std::to_string(threads) + " threads";
        const Carried first = runFrom(shape, mode, 40, tolerance, threads, nullptr);
        const Carried second = runFrom(shape, mode, 160, tolerance, threads, &first);
        ASSERT_TRUE(first.result.ok && second.result.ok) << at;
        expectSameState(second, whole, at);
        EXPECT_TRUE(sameBits(certificates(second.reports), certificates(whole.reports))) << at;
        for (std::size_t k = 0; k < whole.reports.size(); ++k)
            EXPECT_EQ(first.reports[k].iterations + second.reports[k].iterations,
                      whole.reports[k].iterations) << at << ", entry " << k;
    }
}

TEST_P(CarriedState, AZeroStartIsTheColdStartAndHandingBackChangesNothing) {
    const Shape& shape = std::get<0>(GetParam());
    const Mode& mode = std::get<1>(GetParam());
    Carried zero;
    const std::size_t field = shape.x.size() * tvStateComponents(mode.coupling);
    zero.dual.assign(field, 0.0);
    zero.extrapolated.assign(field, 0.0);
    zero.progress.assign(tvReportCount(shape.slices, mode.coupling), tvColdProgress);
    const Carried fromZero = runFrom(shape, mode, 27, 1e-3, 3, &zero);
    const Carried cold = runFrom(shape, mode, 27, 1e-3, 3, nullptr);
    ASSERT_TRUE(fromZero.result.ok && cold.result.ok);
    expectSameState(fromZero, cold, "from +0.0");
    EXPECT_TRUE(sameBits(reportNumbers(fromZero.reports), reportNumbers(cold.reports)));

    const TVDenoiseSettings settings{0.15, 27, 1e-3, mode.lowerBound, mode.boundary,
                                     mode.coupling, 3};
    std::vector<double> y(shape.x.size(), -1.0);
    std::vector<TVDenoiseReport> reports(cold.reports.size());
    ASSERT_TRUE(tvDenoise(shape.x.data(), shape.rows, shape.cols, shape.slices, settings,
                          y.data(), reports.data()).ok);
    EXPECT_TRUE(sameBits(y, cold.y));
    EXPECT_TRUE(sameBits(reportNumbers(reports), reportNumbers(cold.reports)));
}

INSTANTIATE_TEST_SUITE_P(TVDenoise, CarriedState,
                         testing::Combine(testing::ValuesIn(shapes), testing::ValuesIn(modes)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

}  // namespace
