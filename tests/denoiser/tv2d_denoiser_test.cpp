// TV2DDenoiser: the exact figures of small slices, the state carried between calls,
// the projection of every primal estimate, the NaN cases, and that the result really
// lowers the TV objective.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "same_bits.h"
#include "table_rows.h"
#include "constraint_projection.h"
#include "counting_projection.h"
#include "test_images.h"
#include "tv2d_denoiser.h"
#include "tv2d_denoiser_state.h"

namespace {

using tableRows::operator<<;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Fills the targets before a call, so an element that is never written keeps this value and fails
// the bit comparison. The empty-slice test uses it the other way round: there the value must
// survive.
constexpr double sentinel = -12345.678;
constexpr double goldenRatio = 1.618033988749895;  // t after one iteration: (1 + sqrt 5) / 2

// The two ways into the iteration: denoise, which runs the fused kernels under a
// lower bound, and the plain reference. The exact figures must hold for both.
struct Entry {
    const char* name;
    // Both methods share this signature, so one test body can call either through
    // (denoiser.*entry.run). The iteration count is signed, and zero or less is a legal input that
    // runs only the final primal step.
    void (TV2DDenoiser::*run)(const double*, double, std::int32_t, double*);
};

// The order matters: Minimisation takes entries[0] and means denoise by it. An entry added here
// joins every suite that is combined with this table.
const Entry entries[] = {
    {"Denoise", &TV2DDenoiser::denoise},
    {"Reference", &TV2DDenoiser::denoiseReference},
};

// Test name "<row>_<entry>" for tables combined with the entries.
template <typename Info>
std::string rowAndEntry(const Info& info) {
    // GoogleTest accepts only letters, digits and underscores in these names and wants them unique
    // within a suite, which is why table rows are called "MinusOne" and not "-1".
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

// Runs one entry on a denoiser built for this call alone. The momentum and dual arrays carry over
// between calls on the same object, so sharing one between table rows would make each result
// depend on the rows before it.
std::vector<double> runFresh(const Entry& entry, std::int32_t rows, std::int32_t cols,
                             const std::vector<double>& source, double lambda,
                             std::int32_t iterations, double threshold) {
    // The denoiser is given only a pointer and uses it during the run, so the projection is
    // declared first and is destroyed last.
    const ThresholdConstraintProjectionFunc projection(threshold);
    TV2DDenoiser denoiser(rows, cols, &projection);
    std::vector<double> target(source.size(), sentinel);
    (denoiser.*entry.run)(source.data(), lambda, iterations, target.data());
    return target;
}

// One hand-checkable run. Source and expected are column-major and must both hold rows * cols
// elements: the target is sized from source, while the denoiser works from rows and cols.
struct FigureCase {
    const char* name;
    std::int32_t rows, cols;
    std::vector<double> source;
    double lambda;
    std::int32_t iterations;
    double threshold;
    std::vector<double> expected;
};

// In ThreeByThreeOnes the dual step 1 / (8 * 0.1) = 1.25 gives the corner two duals of 1.25.
// Scaled to joint length 1 they are 0.7071 each, so the corner becomes 1 - 0.1 * 1.4142 = 0.8586.
// An edge element has one nonzero dual, cut to 1, hence 0.9. In TwoByOneColumn no scaling is
// needed: the first element has duals -0.25 and 0.125 and becomes 1 + 0.125 = 1.125; the second
// becomes 3 - (0.375 + 0.375 + 0.25) = 2.
const FigureCase figureCases[] = {
    {"OneByOneNoIteration", 1, 1, {1.0}, 1.0, 0, 0.0, {1.0}},
    {"OneByOneOneIteration", 1, 1, {1.0}, 1.0, 1, 0.0, {0.75}},
    {"OneByOneTwoIterations", 1, 1, {1.0}, 1.0, 2, 0.0, {0.5096712140390023}},
    {"NegativeIterationsRunNone", 1, 1, {1.0}, 1.0, -3, 0.0, {1.0}},
    // The last row and column lose their missing outside neighbour; the corner loses both.
    {"ThreeByThreeOnes", 3, 3, std::vector<double>(9, 1.0), 0.1, 1, 0.0,
     {1.0, 1.0, 0.9, 1.0, 1.0, 0.9, 0.9, 0.9, 0.8585786437626906}},
    {"TwoByOneColumn", 2, 1, {1.0, 3.0}, 1.0, 1, 0.0, {1.125, 2.0}},
    {"OneByTwoRow", 1, 2, {1.0, 3.0}, 1.0, 1, 0.0, {1.125, 2.0}},
    {"NegativeSourceClampedToZero", 1, 1, {-2.0}, 1.0, 3, 0.0, {0.0}},
    {"NoIterationIsProjectionOfSource", 1, 1, {0.2}, 1.0, 0, 0.5, {0.5}},
    {"NegativeZeroKeptWithoutIteration", 1, 1, {-0.0}, 1.0, 0, 0.0, {-0.0}},
    {"NegativeZeroKeptAfterIteration", 1, 1, {-0.0}, 1.0, 1, 0.0, {-0.0}},
};

class SliceFigures : public ::testing::TestWithParam<std::tuple<FigureCase, Entry>> {};

// The comparison has to be on bits for the negative zero rows to mean anything, since == takes
// -0.0 and 0.0 as equal.
TEST_P(SliceFigures, ResultHasTheExactBits) {
    const auto& [c, entry] = GetParam();
    EXPECT_TRUE(sameBits(
        runFresh(entry, c.rows, c.cols, c.source, c.lambda, c.iterations, c.threshold), c.expected));
}

// rowAndEntry is a template, so it cannot be passed by name alone; the lambda lets its argument
// type be deduced.
INSTANTIATE_TEST_SUITE_P(Table, SliceFigures,
                         ::testing::Combine(::testing::ValuesIn(figureCases), ::testing::ValuesIn(entries)),
                         [](const auto& info) { return rowAndEntry(info); });

// Slices with rounding in every step, so that a fused multiply-add, a regrouped sum
// or a reciprocal in place of a division changes the bits. The expected values come
// from fgp_reference.py, an independent transcription in Python (IEEE doubles, each
// operation rounded on its own, correctly rounded sqrt).
struct GoldenCase {
    const char* name;
    std::int32_t rows, cols;
    std::vector<double> source;
    double lambda;
    std::int32_t iterations;
    double threshold;
    // Momentum after the last iteration. It depends on the iteration count alone, by t -> (1 +
    // sqrt(1 + 4 t^2)) / 2 from t = 1: seven iterations give about 4.894, whatever the slice,
    // lambda or bound.
    double t;
    std::vector<double> expected;
};

// Hexadecimal literals state the doubles exactly, with no decimal rounding. In FourByThreeBounded
// the elements with sources -1.3 and 0.2 end on the bound itself (0x1.999999999999ap-4 is 0.1), so
// the clamp is exercised; ThreeByFiveUnbounded keeps a small negative result, which a stray clamp
// at 0 would remove.
const GoldenCase goldenCases[] = {
    {"FourByThreeBounded", 4, 3,
     {0.37, 1.21, -0.4, 0.93, 0.05, 2.7, 1.6, -1.3, 0.81, 0.44, 3.1, 0.2}, 0.3, 7, 0.1,
     0x1.3931195769aa6p+2,
     {0x1.212edb5dd97e8p-1, 0x1.e1c27b3d6fa44p-1, 0x1.4d403dce6db24p-3, 0x1.c528f567c322ap-2,
      0x1.dd19b11e0f2cap-2, 0x1.c9d4a89238bf8p+0, 0x1.5a27b0f3fd3ffp+0, 0x1.999999999999ap-4,
      0x1.2bf8d17c9e73ep-1, 0x1.85801582fa6cbp-1, 0x1.1dfe9b54fe29ep+1, 0x1.999999999999ap-4}},
    {"ThreeByFiveUnbounded", 3, 5,
     {1.5, -0.25, 0.6, 2.2, 0.9, -1.1, 0.33, 1.75, 0.05, -0.6, 2.9, 1.05, 0.4, -0.2, 1.3}, 0.45,
     12, -inf, 0x1.e0050602df470p+2,
     {0x1.3176e184c5acap+0, 0x1.6c4b592f5097ep-2, 0x1.7b3ffae28f536p-3, 0x1.703e58fefe86cp+0,
      0x1.4ca1b5187a6e9p-1, -0x1.88b7045038740p-6, 0x1.3fb7492b4829cp-1, 0x1.1033cb73712cep+0,
      0x1.5987e8807b29ap-3, 0x1.43524729ba190p-3, 0x1.975a339454f39p+0, 0x1.b710ec9595714p-2,
      0x1.c9f7dc58ef0c4p-4, 0x1.260662b8d54b8p-3, 0x1.6c67b96b6042ap-2}},
    {"TwoByTwoSmallLambda", 2, 2, {0.1, 0.7, 0.3, 0.95}, 0.07, 25, 0.0, 0x1.c5178e18d08b0p+3,
     {0x1.7e30d18e7c5b6p-3, 0x1.2c7ecfa9e8665p-1, 0x1.34f1079395aafp-2, 0x1.8ad45851c4fd3p-1}},
};

class SliceGolden : public ::testing::TestWithParam<std::tuple<GoldenCase, Entry>> {};

TEST_P(SliceGolden, ResultAndMomentumHaveTheReferenceBits) {
    const auto& [c, entry] = GetParam();
    const ThresholdConstraintProjectionFunc projection(c.threshold);
    TV2DDenoiser denoiser(c.rows, c.cols, &projection);
    std::vector<double> target(c.source.size(), sentinel);
    (denoiser.*entry.run)(c.source.data(), c.lambda, c.iterations, target.data());
    EXPECT_TRUE(sameBits(target, c.expected));
    // Checked apart from the target because the final primal step does not use t: an error in its
    // last update would show only in a later call.
    EXPECT_TRUE(sameBits(TV2DDenoiserInspector::state(denoiser).t, c.t));
}

INSTANTIATE_TEST_SUITE_P(Table, SliceGolden,
                         ::testing::Combine(::testing::ValuesIn(goldenCases), ::testing::ValuesIn(entries)),
                         [](const auto& info) { return rowAndEntry(info); });

// Six arrays, then two scalars, are compared. The starting momentum of 1 makes the first
// extrapolation factor (1 - 1) / t zero, so after one iteration the extrapolated duals equal the
// plain ones and all six arrays hold the same number.
TEST(SliceState, StartsAtZeroAndHoldsTheFirstIterationExactly) {
    const ThresholdConstraintProjectionFunc projection(0.0);
    TV2DDenoiser denoiser(1, 1, &projection);
    const std::vector<double> zero{0.0};
    EXPECT_TRUE(sameState(TV2DDenoiserInspector::state(denoiser),
                          {zero, zero, zero, zero, zero, zero, 1.0, 0.0}));

    const double source = 1.0;
    double target = sentinel;
    denoiser.denoise(&source, 1.0, 1, &target);
    // With zero duals the first primal estimate is the source, 1. Its difference to the 0 outside
    // is 1 in both directions, and the step 1 / (8 * lambda) turns that into 0.125. The pair has
    // length 0.177, below 1, so it is not scaled.
    const std::vector<double> eighth{0.125};
    EXPECT_TRUE(sameState(TV2DDenoiserInspector::state(denoiser),
                          {eighth, eighth, eighth, eighth, eighth, eighth, goldenRatio, goldenRatio}));
}

// A denoiser that restarted on each call would give 0.75 twice.
TEST(SliceState, SecondCallContinuesTheFirst) {
    const ThresholdConstraintProjectionFunc projection(0.0);
    TV2DDenoiser denoiser(1, 1, &projection);
    const double source = 1.0;
    double target = sentinel;
    denoiser.denoise(&source, 1.0, 1, &target);
    EXPECT_TRUE(sameBits(target, 0.75));
    // Continues from x = 0.75: each dual becomes 0.125 + 0.75 / 8 = 0.21875. The factor (1.618 -
    // 1) / 2.1935 = 0.2818 extrapolates it to 0.21875 + 0.2818 * 0.09375 = 0.24516, and 1 - 2 *
    // 0.24516 = 0.50967, the same bits as OneByOneTwoIterations.
    denoiser.denoise(&source, 1.0, 1, &target);
    EXPECT_TRUE(sameBits(target, 0.5096712140390023));
}

struct SplitCase {
    const char* name;
    std::int32_t first, second;
};

// The rows with a zero count check that a call without iterations, before or after the real work,
// leaves no trace in the state.
const SplitCase splitCases[] = {
    {"OneThenOne", 1, 1},   {"NoneThenThree", 0, 3}, {"ThreeThenNone", 3, 0},
    {"TwoThenFive", 2, 5},  {"SevenThenOne", 7, 1},
};

class SplitCalls : public ::testing::TestWithParam<std::tuple<SplitCase, Entry>> {};

TEST_P(SplitCalls, EqualOneCallOfTheSum) {
    const auto& [c, entry] = GetParam();
    constexpr std::int32_t rows = 5, cols = 4;
    // The standard fixes the generator's sequence but not how uniform_real_distribution maps it,
    // so noisy values may differ between standard libraries. Comparing two runs on the same slice
    // avoids stored figures that would depend on that.
    const TestSlice slice = noisyBlocks(rows, cols, 7u, 0.3);
    // The background of 0.4 with noise of up to 0.3 can fall to 0.1, below this bound, so the
    // clamp can take part in the comparison.
    const ThresholdConstraintProjectionFunc projection(0.35);

    TV2DDenoiser split(rows, cols, &projection);
    std::vector<double> splitTarget(rows * cols, sentinel);
    (split.*entry.run)(slice.noisy.data(), 0.2, c.first, splitTarget.data());
    (split.*entry.run)(slice.noisy.data(), 0.2, c.second, splitTarget.data());

    TV2DDenoiser whole(rows, cols, &projection);
    std::vector<double> wholeTarget(rows * cols, sentinel);
    (whole.*entry.run)(slice.noisy.data(), 0.2, c.first + c.second, wholeTarget.data());

    EXPECT_TRUE(sameBits(splitTarget, wholeTarget));
    // Equal targets alone would not be enough: the final step does not read all of the state, and
    // a difference left there would surface only on a further call.
    EXPECT_TRUE(sameState(TV2DDenoiserInspector::state(split), TV2DDenoiserInspector::state(whole)));
}

INSTANTIATE_TEST_SUITE_P(Table, SplitCalls,
                         ::testing::Combine(::testing::ValuesIn(splitCases), ::testing::ValuesIn(entries)),
                         [](const auto& info) { return rowAndEntry(info); });

struct CountCase {
    const char* name;
    std::int32_t iterations;
};

class NonPositiveIterations : public ::testing::TestWithParam<std::tuple<CountCase, Entry>> {};

// Three real iterations come first so that the state differs from its starting values; otherwise a
// call that wrongly reset it would pass unnoticed.
TEST_P(NonPositiveIterations, ChangeNoStateAndRepeatTheLastResult) {
    const auto& [count, entry] = GetParam();
    constexpr std::int32_t rows = 4, cols = 3;
    const TestSlice slice = noisyBlocks(rows, cols, 11u, 0.3);
    const ThresholdConstraintProjectionFunc projection(0.0);
    TV2DDenoiser denoiser(rows, cols, &projection);
    std::vector<double> afterIterations(rows * cols, sentinel);
    (denoiser.*entry.run)(slice.noisy.data(), 0.5, 3, afterIterations.data());
    // Must be taken before the second call, as the denoiser updates its state in place.
    const TV2DDenoiserInspector::State before = TV2DDenoiserInspector::state(denoiser);

    std::vector<double> target(rows * cols, sentinel);
    (denoiser.*entry.run)(slice.noisy.data(), 0.5, count.iterations, target.data());

    EXPECT_TRUE(sameState(TV2DDenoiserInspector::state(denoiser), before));
    // The final primal step reads (r, s) as the last extrapolation left them.
    EXPECT_TRUE(sameBits(target, afterIterations));
}

// The lowest value has no positive counterpart in 32 bits, so code that negated the count or
// subtracted from it would overflow here.
const CountCase nonPositiveCounts[] = {
    {"Zero", 0},
    {"MinusOne", -1},
    {"Lowest", std::numeric_limits<std::int32_t>::min()},
};

INSTANTIATE_TEST_SUITE_P(Table, NonPositiveIterations,
                         ::testing::Combine(::testing::ValuesIn(nonPositiveCounts), ::testing::ValuesIn(entries)),
                         [](const auto& info) { return rowAndEntry(info); });

// The unnamed namespace keeps this type apart from the ShapeCase of memory_tables_test.cpp, which
// has other fields. Without it, linking both into one program would break the one-definition rule.
struct ShapeCase {
    const char* name;
    std::int32_t rows, cols;
};

class EmptySlice : public ::testing::TestWithParam<ShapeCase> {};

// Momentum follows the number of iterations, not the data, so it has to advance as on a full
// slice: 1 to 1.618 to 2.1935.
TEST_P(EmptySlice, ProjectsEveryStepAndAdvancesMomentumWithoutTouchingData) {
    const ShapeCase& c = GetParam();
    const CountingProjection projection;
    TV2DDenoiser denoiser(c.rows, c.cols, &projection);
    // Source and target have four elements although the slice has none, so a stray write near the
    // start changes a sentinel instead of going unseen.
    const std::vector<double> source(4, 1.0);
    std::vector<double> target(4, sentinel);

    denoiser.denoise(source.data(), 1.0, 1, target.data());
    EXPECT_TRUE(sameBits(TV2DDenoiserInspector::state(denoiser).t, goldenRatio));
    denoiser.denoise(source.data(), 1.0, 1, target.data());
    EXPECT_TRUE(sameBits(TV2DDenoiserInspector::state(denoiser).t, 2.193527085331054));

    EXPECT_EQ(projection.calls.size(), 4u);  // two primal steps per call
    for (const CountingProjection::Call& call : projection.calls) {
        EXPECT_EQ(call.m, c.rows);
        EXPECT_EQ(call.n, c.cols);
        EXPECT_EQ(call.k, 1);
    }
    EXPECT_TRUE(sameBits(target, std::vector<double>(4, sentinel)));
}

INSTANTIATE_TEST_SUITE_P(Table, EmptySlice,
                         ::testing::Values(ShapeCase{"NoRows", 0, 3}, ShapeCase{"NoColumns", 3, 0},
                                           ShapeCase{"Neither", 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

class ProjectionCalls : public ::testing::TestWithParam<std::int32_t> {};

// The projection records each call it receives, which shows that the estimates inside the loop are
// projected as well as the final one. A bound missed inside the loop would still give a result
// within the bound, but the wrong one.
TEST_P(ProjectionCalls, EveryPrimalEstimateIsProjectedInPlace) {
    const std::int32_t iterations = GetParam();
    constexpr std::int32_t rows = 3, cols = 2;
    const CountingProjection projection;
    TV2DDenoiser denoiser(rows, cols, &projection);
    const std::vector<double> source(rows * cols, 1.0);
    std::vector<double> target(rows * cols, sentinel);
    denoiser.denoise(source.data(), 1.0, iterations, target.data());

    // One primal step per iteration and one to form the result: 4 iterations give 5, while 0 and
    // -2 both give 1. The count is cut to 0 before the unsigned addition, so a negative one cannot
    // wrap.
    const std::size_t primalSteps = static_cast<std::size_t>(iterations > 0 ? iterations : 0) + 1;
    ASSERT_EQ(projection.calls.size(), primalSteps);
    for (const CountingProjection::Call& call : projection.calls) {
        // Input and output are both the caller's target, so a projection used with the denoiser
        // has to work when the two are the same array.
        EXPECT_EQ(call.input, target.data());
        EXPECT_EQ(call.output, target.data());
        EXPECT_EQ(call.m, rows);
        EXPECT_EQ(call.n, cols);
        EXPECT_EQ(call.k, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ProjectionCalls, ::testing::Values(-2, 0, 1, 4));

struct NaNCase {
    const char* name;
    double lambda;
    std::int32_t iterations;
};

// An infinite lambda gives NaN without iterating, because the final step multiplies it by duals
// that are still zero. A zero lambda does harm only once an iteration divides by it, so those rows
// run one.
const NaNCase nanCases[] = {
    {"LambdaZeroOneIteration", 0.0, 1},
    {"LambdaNegativeZeroOneIteration", -0.0, 1},
    {"LambdaInfinityNoIteration", inf, 0},
    {"LambdaInfinityTwoIterations", inf, 2},
    {"LambdaMinusInfinityNoIteration", -inf, 0},
    {"LambdaNaNNoIteration", nan, 0},
    {"LambdaNaNThreeIterations", nan, 3},
};

class NaNResults : public ::testing::TestWithParam<std::tuple<NaNCase, Entry>> {};

// The bound here is 0, so the NaN also has to pass through the clamp. One written with fmax would
// return 0 instead and fail.
TEST_P(NaNResults, EveryElementIsNaN) {
    const auto& [c, entry] = GetParam();
    const std::vector<double> source{1.0, -1.0, 0.5, 3.0, 0.0, 2.0};
    for (double value : runFresh(entry, 3, 2, source, c.lambda, c.iterations, 0.0)) {
        EXPECT_TRUE(std::isnan(value)) << describe(value);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, NaNResults,
                         ::testing::Combine(::testing::ValuesIn(nanCases), ::testing::ValuesIn(entries)),
                         [](const auto& info) { return rowAndEntry(info); });

// 1/2 ||x - b||^2 + lambda * TV(x), TV with forward differences and 0 outside the
// slice: computed here independently of the dual iteration.
double objective(const std::vector<double>& x, const std::vector<double>& b, std::int32_t rows,
                 std::int32_t cols, double lambda) {
    // The two sums stay apart so that lambda weighs only the variation. For x = 0.75, b = 1 and
    // lambda = 1 on a 1-by-1 slice this gives 0.03125 + 1.0607 = 1.0919, less than the 1.4142 of x
    // = b.
    double fidelity = 0.0;
    double variation = 0.0;
    for (std::int32_t j = 0; j < cols; ++j) {
        for (std::int32_t i = 0; i < rows; ++i) {
            const double here = x[i + rows * j];
            // Zero outside the slice is the boundary the expected figures above are built on.
            // Repeating the edge element here would measure a different objective from the one
            // being minimised.
            const double below = i + 1 < rows ? x[(i + 1) + rows * j] : 0.0;
            const double right = j + 1 < cols ? x[i + rows * (j + 1)] : 0.0;
            variation += std::hypot(here - below, here - right);
            const double residual = here - b[i + rows * j];
            fidelity += 0.5 * residual * residual;
        }
    }
    return fidelity + lambda * variation;
}

// Both vectors must have the same length. An empty x would give 0 / 0, which is NaN and fails any
// less-than comparison.
double rmsError(const std::vector<double>& x, const std::vector<double>& reference) {
    double sum = 0.0;
    for (std::size_t k = 0; k < x.size(); ++k) sum += (x[k] - reference[k]) * (x[k] - reference[k]);
    return std::sqrt(sum / static_cast<double>(x.size()));
}

struct ObjectiveCase {
    const char* name;
    double lambda;
    double bound;
};

class Minimisation : public ::testing::TestWithParam<ObjectiveCase> {};

// Uses properties instead of stored figures: the result must beat two simple candidates on the
// objective, respect the bound and lie closer to the clean slice.
TEST_P(Minimisation, ManyIterationsLowerTheObjectiveAndKeepTheBound) {
    const ObjectiveCase& c = GetParam();
    constexpr std::int32_t rows = 40, cols = 32;
    const TestSlice slice = noisyBlocks(rows, cols, 2024u, 0.25);
    const std::vector<double> x = runFresh(entries[0], rows, cols, slice.noisy, c.lambda, 300, c.bound);

    // The noisy slice may break the bound, so its clamped copy serves as a candidate that respects
    // it. With a bound of minus infinity the copy equals the original and the second comparison
    // repeats the first.
    std::vector<double> clampedNoisy = slice.noisy;
    for (double& value : clampedNoisy) value = std::fmax(value, c.bound);

    const double achieved = objective(x, slice.noisy, rows, cols, c.lambda);
    // The noisy slice has no fidelity cost, so its objective is lambda times its variation: the
    // gain must come from smoothing that outweighs the distance from the data.
    EXPECT_LT(achieved, objective(slice.noisy, slice.noisy, rows, cols, c.lambda));
    EXPECT_LT(achieved, objective(clampedNoisy, slice.noisy, rows, cols, c.lambda));
    for (double value : x) EXPECT_GE(value, c.bound);  // also false for NaN
    // A low objective alone could come from too much smoothing. Both bounds in the table lie below
    // the lowest clean level, 0.4, so the clamp does not stand in the way of the clean values.
    EXPECT_LT(rmsError(x, slice.clean), 0.75 * rmsError(slice.noisy, slice.clean));
}

INSTANTIATE_TEST_SUITE_P(Table, Minimisation,
                         ::testing::Values(ObjectiveCase{"Unconstrained", 0.1, -inf},
                                           ObjectiveCase{"BoundZero", 0.1, 0.0},
                                           ObjectiveCase{"BoundBelowBackground", 0.15, 0.3}),
                         [](const auto& info) { return std::string(info.param.name); });

// The fast path keeps only pPrev and qPrev: the plain form's p and q equal them
// after every call, and a call on the plain form after calls on the fast path (p
// and q then as construction left them) gives what the plain form alone gives.
struct PathSwitchCase {
    const char* name;
    std::int32_t fastIterations;
    std::int32_t plainIterations;
};

// NoneThenTwo covers a fast call that only forms a result; the plain form must then start as on a
// new denoiser.
const PathSwitchCase pathSwitchCases[] = {
    {"OneThenOne", 1, 1},
    {"FourThenThree", 4, 3},
    {"NoneThenTwo", 0, 2},
};

class PathSwitch : public ::testing::TestWithParam<PathSwitchCase> {};

TEST_P(PathSwitch, PlainAfterFastEqualsPlainAlone) {
    const PathSwitchCase& c = GetParam();
    constexpr std::int32_t rows = 6, cols = 5;
    const TestSlice slice = noisyBlocks(rows, cols, 23u, 0.4);
    const ThresholdConstraintProjectionFunc projection(0.1);

    TV2DDenoiser switched(rows, cols, &projection);
    std::vector<double> switchedTarget(rows * cols, sentinel);
    // This call has to come first: the case under test is the plain form finding its own p and q
    // not updated by the iterations already done.
    switched.denoise(slice.noisy.data(), 0.3, c.fastIterations, switchedTarget.data());
    switched.denoiseReference(slice.noisy.data(), 0.3, c.plainIterations, switchedTarget.data());

    TV2DDenoiser plain(rows, cols, &projection);
    std::vector<double> plainTarget(rows * cols, sentinel);
    plain.denoiseReference(slice.noisy.data(), 0.3, c.fastIterations + c.plainIterations,
                           plainTarget.data());

    EXPECT_TRUE(sameBits(switchedTarget, plainTarget));
    const TV2DDenoiserInspector::State state = TV2DDenoiserInspector::state(plain);
    EXPECT_TRUE(sameState(TV2DDenoiserInspector::state(switched), state));
    // This is what allows the switch: between calls the plain form's p and q hold nothing that
    // pPrev and qPrev lack, so they can be restored from those two.
    EXPECT_TRUE(sameBits(TV2DDenoiserInspector::referenceP(plain), state.pPrev));
    EXPECT_TRUE(sameBits(TV2DDenoiserInspector::referenceQ(plain), state.qPrev));
}

INSTANTIATE_TEST_SUITE_P(Table, PathSwitch, ::testing::ValuesIn(pathSwitchCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
