// tvDenoise: the bit identity with the slice-wise denoiser `smoothen` runs, the
// replicate boundary (no edge darkening, constants unchanged), the volume coupling,
// the stopping rule (chunks are one run) and what the duality gap certifies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "same_bits.h"
#include "constraint_projection.h"
#include "table_rows.h"
#include "test_images.h"
#include "tv2d_on3d_denoiser.h"
#include "tv_denoise.h"

namespace {

using tableRows::operator<<;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double sentinel = -12345.678;

TVDenoiseSettings settingsOf(double lambda, std::int32_t iterations, double lowerBound,
                             TVBoundary boundary, TVCoupling coupling, double tolerance = 0.0) {
    return {lambda, iterations, tolerance, lowerBound, boundary, coupling, 1};
}

struct Denoised {
    std::vector<double> y;
    std::vector<TVDenoiseReport> reports;
};

Denoised denoised(const std::vector<double>& x, std::int32_t rows, std::int32_t cols, std::int32_t slices,
        const TVDenoiseSettings& settings) {
    Denoised out{std::vector<double>(x.size(), sentinel),
            std::vector<TVDenoiseReport>(tvReportCount(slices, settings.coupling))};
    const TVDenoiseResult result =
        tvDenoise(x.data(), rows, cols, slices, settings, out.y.data(), out.reports.data());
    EXPECT_TRUE(result.ok);
    return out;
}

// What `smoothen(x, lambda, iterations, lowerBound)` computes.
std::vector<double> smoothenCore(const std::vector<double>& x, std::int32_t rows,
                                 std::int32_t cols, std::int32_t slices, double lambda,
                                 std::int32_t iterations, double lowerBound) {
    std::vector<double> y(x.size(), sentinel);
    const ThresholdConstraintProjectionFunc projection(lowerBound);
    TV2DOn3DDenoiser denoiser(rows, cols, slices, &projection);
    denoiser.denoise(x.data(), lambda, iterations, y.data());
    return y;
}

struct StackCase {
    const char* name;
    std::int32_t rows, cols, slices;
    std::vector<double> x;
};

const StackCase stackCases[] = {
    {"OneByOne", 1, 1, 1, {1.0}},
    {"NegativeZero", 2, 2, 1, {-0.0, 0.0, -0.0, -0.5}},
    {"NaNAndInfinities", 3, 3, 1, {0.2, nan, 0.9, inf, 0.1, -inf, 0.5, 0.4, 0.3}},
    {"OneByN", 1, 9, 1, noisyStack(1, 9, 1, 3u)},
    {"NByOne", 11, 1, 1, noisyStack(11, 1, 1, 4u)},
    {"EmptyRows", 0, 4, 2, {}},
    {"EmptyCols", 4, 0, 1, {}},
    {"NoSlices", 3, 3, 0, {}},
    {"OddStack", 7, 5, 3, noisyStack(7, 5, 3, 5u)},
    {"WideSlice", 13, 17, 1, noisyStack(13, 17, 1, 6u)},
};

struct SmoothenSettings {
    const char* name;
    double lambda;
    std::int32_t iterations;
    double lowerBound;
};

const SmoothenSettings smoothenSettings[] = {
    {"NoIteration", 0.2, 0, 0.0},
    {"NegativeIterations", 0.2, -4, 0.0},
    {"BoundZero", 0.15, 9, 0.0},
    {"BoundFinite", 0.3, 13, 0.45},
    {"Unbounded", 0.1, 21, -inf},
};

class SmoothenIdentity
    : public ::testing::TestWithParam<std::tuple<StackCase, SmoothenSettings>> {};

TEST_P(SmoothenIdentity, ZeroBoundarySlicesWithoutToleranceIsSmoothen) {
    const auto& [c, s] = GetParam();
    const Denoised out = denoised(c.x, c.rows, c.cols, c.slices,
                        settingsOf(s.lambda, s.iterations, s.lowerBound, TVBoundary::zero,
                                   TVCoupling::slices));
    EXPECT_TRUE(sameBits(out.y, smoothenCore(c.x, c.rows, c.cols, c.slices, s.lambda,
                                             s.iterations, s.lowerBound)));
    const bool empty = c.rows == 0 || c.cols == 0;
    for (const TVDenoiseReport& report : out.reports) {
        EXPECT_EQ(report.iterations, empty || s.iterations < 0 ? 0 : s.iterations);
        EXPECT_FALSE(report.converged);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SmoothenIdentity,
                         ::testing::Combine(::testing::ValuesIn(stackCases),
                                            ::testing::ValuesIn(smoothenSettings)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// Figures small enough to follow by hand: one iteration on (1, 3) with lambda 1.
struct FigureCase {
    const char* name;
    std::int32_t rows, cols, slices;
    TVBoundary boundary;
    TVCoupling coupling;
    std::vector<double> expected;
};

const FigureCase figureCases[] = {
    // The zero boundary takes 3 * 0.125 from the last element; replicate keeps the mean.
    {"ColumnZero", 2, 1, 1, TVBoundary::zero, TVCoupling::slices, {1.125, 2.0}},
    {"ColumnReplicate", 2, 1, 1, TVBoundary::replicate, TVCoupling::slices, {1.25, 2.75}},
    {"RowReplicate", 1, 2, 1, TVBoundary::replicate, TVCoupling::slices, {1.25, 2.75}},
    // In a volume the step is 1/12 along every axis alike.
    {"VolumeAlongRows", 2, 1, 1, TVBoundary::replicate, TVCoupling::volume,
     {0x1.2aaaaaaaaaaabp+0, 0x1.6aaaaaaaaaaabp+1}},
    {"VolumeAlongCols", 1, 2, 1, TVBoundary::replicate, TVCoupling::volume,
     {0x1.2aaaaaaaaaaabp+0, 0x1.6aaaaaaaaaaabp+1}},
    {"VolumeAlongSlices", 1, 1, 2, TVBoundary::replicate, TVCoupling::volume,
     {0x1.2aaaaaaaaaaabp+0, 0x1.6aaaaaaaaaaabp+1}},
    // Two slices not coupled: each 1 x 1 slice has no difference at all.
    {"SlicesNotCoupled", 1, 1, 2, TVBoundary::replicate, TVCoupling::slices, {1.0, 3.0}},
};

class Figures : public ::testing::TestWithParam<FigureCase> {};

TEST_P(Figures, OneIterationHasTheExactBits) {
    const FigureCase& c = GetParam();
    const Denoised out = denoised({1.0, 3.0}, c.rows, c.cols, c.slices,
                        settingsOf(1.0, 1, -inf, c.boundary, c.coupling));
    EXPECT_TRUE(sameBits(out.y, c.expected));
}

INSTANTIATE_TEST_SUITE_P(Table, Figures, ::testing::ValuesIn(figureCases));

// A constant needs no change with replicate: every difference is 0, so the dual
// field stays 0 and the estimate is the source, whatever lambda and iterations.
struct ConstantCase {
    const char* name;
    std::int32_t rows, cols, slices;
    double value;
    double lambda;
    std::int32_t iterations;
};

const ConstantCase constantCases[] = {
    {"Ones", 8, 8, 1, 1.0, 0.1, 200},
    {"NegativeLargeLambda", 5, 9, 2, -3.25, 1e6, 37},
    {"TinyLambda", 6, 3, 3, 0.8, 1e-9, 11},
    {"NegativeZero", 4, 4, 2, -0.0, 0.5, 6},
    {"Huge", 3, 7, 1, 1e300, 2.0, 9},
    {"Line", 1, 33, 1, 0.3, 0.2, 25},
};

class ReplicateConstant
    : public ::testing::TestWithParam<std::tuple<ConstantCase, TVCoupling>> {};

TEST_P(ReplicateConstant, ComesBackUnchanged) {
    const auto& [c, coupling] = GetParam();
    const std::vector<double> x(static_cast<std::size_t>(c.rows) * c.cols * c.slices, c.value);
    const Denoised out = denoised(x, c.rows, c.cols, c.slices,
                        settingsOf(c.lambda, c.iterations, -inf, TVBoundary::replicate, coupling));
    EXPECT_TRUE(sameBits(out.y, x));
    for (const TVDenoiseReport& report : out.reports) {
        EXPECT_TRUE(sameBits(report.gap, 0.0));
        EXPECT_TRUE(sameBits(report.objective, 0.0));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ReplicateConstant,
                         ::testing::Combine(::testing::ValuesIn(constantCases),
                                            ::testing::Values(TVCoupling::slices,
                                                              TVCoupling::volume)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == TVCoupling::volume ? "_Volume"
                                                                                   : "_Slices");
                         });

// The edge: on a flat patch the zero boundary pulls the last row and column towards
// 0, replicate does not.
TEST(ReplicateEdge, FlatPatchKeepsItsLastRowAndColumn) {
    constexpr std::int32_t n = 16;
    const std::vector<double> x(n * n, 0.8);
    const Denoised zero = denoised(x, n, n, 1, settingsOf(0.1, 200, -inf, TVBoundary::zero, TVCoupling::slices));
    const Denoised replicate =
        denoised(x, n, n, 1, settingsOf(0.1, 200, -inf, TVBoundary::replicate, TVCoupling::slices));
    EXPECT_LT(zero.y[n * n - 1], 0.75);
    EXPECT_TRUE(sameBits(replicate.y[n * n - 1], 0.8));
}

struct ModeCase {
    const char* name;
    TVBoundary boundary;
    TVCoupling coupling;
    double lowerBound;
};

const ModeCase modeCases[] = {
    {"ZeroSlices", TVBoundary::zero, TVCoupling::slices, 0.3},
    {"ReplicateSlices", TVBoundary::replicate, TVCoupling::slices, -inf},
    {"ZeroVolume", TVBoundary::zero, TVCoupling::volume, -inf},
    {"ReplicateVolume", TVBoundary::replicate, TVCoupling::volume, 0.3},
};

class Modes : public ::testing::TestWithParam<ModeCase> {};

// With a tolerance the run goes in chunks and stops on the gap; the result is that
// of one run of as many iterations, bit for bit.
TEST_P(Modes, StoppingOnTheGapEqualsOneRunOfThatLength) {
    const ModeCase& m = GetParam();
    constexpr std::int32_t rows = 9, cols = 7, slices = 3;
    const std::vector<double> x = noisyStack(rows, cols, slices, 11u);
    const Denoised stopped =
        denoised(x, rows, cols, slices, settingsOf(0.15, 500, m.lowerBound, m.boundary, m.coupling, 1e-3));
    for (const TVDenoiseReport& report : stopped.reports) {
        EXPECT_TRUE(report.converged);
        EXPECT_LE(report.gap, 1e-3);
        EXPECT_EQ(report.iterations % tvGapCheckInterval, 0);
        EXPECT_LT(report.iterations, 500);
    }
    if (m.coupling == TVCoupling::volume) {
        const Denoised whole = denoised(x, rows, cols, slices,
                              settingsOf(0.15, stopped.reports[0].iterations, m.lowerBound,
                                         m.boundary, m.coupling));
        EXPECT_TRUE(sameBits(stopped.y, whole.y));
        EXPECT_TRUE(sameBits(stopped.reports[0].gap, whole.reports[0].gap));
        return;
    }
    for (std::int32_t k = 0; k < slices; ++k) {
        const std::vector<double> slice(x.begin() + rows * cols * k, x.begin() + rows * cols * (k + 1));
        const Denoised whole = denoised(slice, rows, cols, 1,
                              settingsOf(0.15, stopped.reports[k].iterations, m.lowerBound,
                                         m.boundary, m.coupling));
        EXPECT_TRUE(sameBits(stopped.y.data() + rows * cols * k, whole.y.data(), rows * cols));
        EXPECT_TRUE(sameBits(stopped.reports[k].objective, whole.reports[0].objective));
    }
}

// The gap bounds the distance to the optimum: for every iteration count n,
// P(y_n) - P(y_long) <= gap_n * P(y_n), with y_long run for many thousands of
// iterations; and the gap itself is >= 0 and tends to 0.
TEST_P(Modes, GapBoundsTheDistanceToTheOptimum) {
    const ModeCase& m = GetParam();
    constexpr std::int32_t rows = 6, cols = 5, slices = 2;
    const std::vector<double> x = noisyStack(rows, cols, slices, 21u);
    const auto at = [&](std::int32_t iterations) {
        return denoised(x, rows, cols, slices, settingsOf(0.2, iterations, m.lowerBound, m.boundary, m.coupling));
    };
    const Denoised optimum = at(20000);
    double previous = inf;
    for (std::int32_t n : {0, 5, 20, 80, 320, 1280}) {
        const Denoised now = at(n);
        for (std::size_t k = 0; k < now.reports.size(); ++k) {
            const TVDenoiseReport& report = now.reports[k];
            const double excess = report.objective - optimum.reports[k].objective;
            EXPECT_GE(report.gap, -1e-14) << n;
            EXPECT_LE(excess, report.gap * report.objective + 1e-14) << n;
        }
        if (n >= 80) {
            EXPECT_LE(now.reports[0].gap, previous) << n;
        }
        previous = now.reports[0].gap;
    }
    for (const TVDenoiseReport& report : optimum.reports) EXPECT_LT(report.gap, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Table, Modes, ::testing::ValuesIn(modeCases));

// A NaN gap certifies nothing, and NaN spreads, so the run ends at the first check.
TEST(GapReport, NaNDataGiveNaNGapNeverConvergeAndStopAtTheFirstCheck) {
    const std::vector<double> x{0.2, nan, 0.9, 0.4};
    for (const TVCoupling coupling : {TVCoupling::slices, TVCoupling::volume}) {
        const Denoised out =
            denoised(x, 2, 2, 1, settingsOf(0.1, 300, -inf, TVBoundary::replicate, coupling, 1e-2));
        EXPECT_TRUE(std::isnan(out.reports[0].gap));
        EXPECT_FALSE(out.reports[0].converged);
        EXPECT_EQ(out.reports[0].iterations, tvGapCheckInterval);
    }
}

// The problem is scale-invariant (denoising s x with s lambda gives s times the
// result), and so is the stop: at every scale from 1e-300 to 1e300 the run takes
// the iterations of scale 1 and reports its gap (to the bit at powers of two, within
// rounding elsewhere), and that gap holds: |y / s - y*| <= sqrt(2 gap P(y)) / s by
// the strong convexity of P, y* run for many thousands of iterations.
struct ScaleCase {
    const char* name;
    double scale;
    bool powerOfTwo;
};

const ScaleCase scaleCases[] = {
    {"1e-300", 1e-300, false}, {"2^-900", 0x1p-900, true}, {"1e-200", 1e-200, false},
    {"1e-160", 1e-160, false}, {"2^-520", 0x1p-520, true}, {"1e-100", 1e-100, false},
    {"0.001", 1e-3, false},    {"2^10", 0x1p10, true},     {"1e100", 1e100, false},
    {"1e154", 1e154, false},   {"1e156", 1e156, false},    {"2^600", 0x1p600, true},
    {"1e200", 1e200, false},   {"1e300", 1e300, false},
};

class CertificateAtEveryScale : public ::testing::TestWithParam<ModeCase> {};

TEST_P(CertificateAtEveryScale, SameStopSameGapAndTheGapHolds) {
    const ModeCase& m = GetParam();
    constexpr std::int32_t rows = 16, cols = 16, slices = 2;
    constexpr double lambda = 0.1;
    const std::vector<double> x = noisyStack(rows, cols, slices, 31u);
    const auto run = [&](double s, std::int32_t iterations, double tolerance) {
        std::vector<double> sx(x.size());
        for (std::size_t e = 0; e < x.size(); ++e) sx[e] = s * x[e];
        return denoised(sx, rows, cols, slices,
                        settingsOf(s * lambda, iterations, s * m.lowerBound, m.boundary, m.coupling,
                                   tolerance));
    };
    const Denoised optimum = run(1.0, 20000, 0.0);
    const Denoised unit = run(1.0, 1000, 1e-4);
    for (const ScaleCase& c : scaleCases) {
        SCOPED_TRACE(c.name);
        const Denoised scaled = run(c.scale, 1000, 1e-4);
        for (std::size_t k = 0; k < unit.reports.size(); ++k) {
            const TVDenoiseReport& expected = unit.reports[k];
            const TVDenoiseReport& report = scaled.reports[k];
            ASSERT_TRUE(expected.converged);
            EXPECT_EQ(report.iterations, expected.iterations) << "report " << k;
            EXPECT_EQ(report.converged, expected.converged) << "report " << k;
            if (c.powerOfTwo) {
                EXPECT_TRUE(sameBits(report.gap, expected.gap)) << "report " << k;
            } else {
                EXPECT_NEAR(report.gap, expected.gap, 1e-9 * expected.gap) << "report " << k;
            }
            const std::int64_t plane = m.coupling == TVCoupling::volume ? x.size() : rows * cols;
            double error = 0.0;
            for (std::int64_t e = plane * k; e < plane * (std::int64_t(k) + 1); ++e)
                error = std::max(error, std::fabs(scaled.y[e] / c.scale - optimum.y[e]));
            EXPECT_LE(error, std::sqrt(2.0 * expected.gap * expected.objective)) << "report " << k;
        }
        if (c.powerOfTwo) {
            for (std::size_t e = 0; e < x.size(); ++e)
                ASSERT_TRUE(sameBits(scaled.y[e], c.scale * unit.y[e])) << "element " << e;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CertificateAtEveryScale, ::testing::ValuesIn(modeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the gap's terms cannot be formed (differences beyond the range of doubles)
// there is no certificate: the gap is NaN, converged false, and the run stops.
TEST(GapReport, DataBeyondTheRangeOfTheSumsGiveNoCertificate) {
    const double big = 1.7e308;
    const std::vector<double> x{big, -big, -big, big};
    for (const TVCoupling coupling : {TVCoupling::slices, TVCoupling::volume}) {
        const Denoised out =
            denoised(x, 2, 2, 1, settingsOf(1.0, 300, -inf, TVBoundary::replicate, coupling, 1e-4));
        EXPECT_TRUE(std::isnan(out.reports[0].gap));
        EXPECT_FALSE(out.reports[0].converged);
        EXPECT_EQ(out.reports[0].iterations, tvGapCheckInterval);
    }
}

}  // namespace
