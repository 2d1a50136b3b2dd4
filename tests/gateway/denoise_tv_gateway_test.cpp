// The extension behind denoiseTV, called through the stand-in host as its front
// end calls it: [y, report] = denoiseTVNative(x, lambda, iterations, tolerance,
// lowerBound, boundary, coupling). Its figures against the core's on the same
// data and against smoothen where the two agree, the report's layout, which
// slots it assigns, empty stacks, the exact host calls, and every refusal with
// its identifier and message in both ways a host unwinds.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "gateway_support.h"
#include "malloc_probe.h"
#include "report_numbers.h"
#include "test_images.h"
#include "tv_denoise.h"

using namespace gatewaytest;

namespace {

// A quiet NaN. It compares unequal to everything, itself included, so the tests compare bits or
// use helpers that accept a NaN.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Its negative, as lowerBound, stands for no bound at all.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The seven inputs the front end passed before the extension took defaults (it now passes all nine).
struct Settings {
    // The fields stand in the order of inputs two to seven, and the tables fill them by position:
    // {0.3, 20, 0, -kInf, 1, 0} is lambda 0.3, 20 iterations, tolerance 0, no bound, replicate,
    // slices. Reordering them would silently change every such row.
    double lambda = 0.2;
    // A double although it counts, because that is how the host passes numbers; the helpers narrow
    // it to 32 bits for the core.
    double iterations = 12;
    // At 0 the tables expect the full number of iterations; a positive value lets a run stop
    // early.
    double tolerance = 0;
    double lowerBound = -kInf;
    double boundary = 1;  // replicate
    double coupling = 0;  // slices (1 volume, 2 channels)
};

// Puts x at index 0 and the settings at 1 to 6. Tests rely on these positions when they replace
// one input, for instance index 1 for lambda or 6 for coupling, and they append the eighth and
// later inputs behind.
Inputs denoiseInputs(const standin::Extents& extents, const std::vector<double>& x, const Settings& s) {
    return inputs(standin::makeDoubles(extents, x), standin::makeScalar(s.lambda),
                  standin::makeScalar(s.iterations), standin::makeScalar(s.tolerance),
                  standin::makeScalar(s.lowerBound), standin::makeScalar(s.boundary),
                  standin::makeScalar(s.coupling));
}

// The product of the extents: 105 for {7, 5, 3}, 0 as soon as one extent is 0.
std::size_t countOf(const standin::Extents& extents) {
    std::size_t count = 1;
    for (const mwSize e : extents) count *= e;
    return count;
}

// An extent that is not listed counts as 1, as for a host array, so {7, 5} has one slice. The
// narrowing to 32 bits suits the small extents it is used with.
std::int32_t extent(const standin::Extents& extents, std::size_t d) {
    return d < extents.size() ? static_cast<std::int32_t>(extents[d]) : 1;
}

// What the core gives on the same data: y, and the report as the gateway lays it
// out (a column of iterations, gap, objective, converged, distance per report).
struct CoreResult {
    // As long as x and, like x, in column-major order.
    std::vector<double> y;
    std::vector<double> report;
};

// Runs the numerical core directly, without a host, on the data and settings a gateway call gets.
// The tests then compare bits, so any rounding, reordering or lost setting on the gateway's side
// shows up.
CoreResult coreDenoise(const standin::Extents& extents, const std::vector<double>& x, const Settings& s) {
    // The codes are translated here independently of the gateway: boundary 0 is zero and 1
    // replicate, coupling 0 slices, 1 volume and 2 channels. The last value asks for one thread.
    TVDenoiseSettings settings{s.lambda,
                               static_cast<std::int32_t>(s.iterations),
                               s.tolerance,
                               s.lowerBound,
                               s.boundary == 0 ? TVBoundary::zero : TVBoundary::replicate,
                               s.coupling == 0   ? TVCoupling::slices
                               : s.coupling == 1 ? TVCoupling::volume
                                                 : TVCoupling::channels,
                               1};
    // The core knows only rows, columns and slices, so a third and a fourth extent are folded into
    // one slice count below.
    const std::int32_t rows = extent(extents, 0), cols = extent(extents, 1);
    // Coupling channels: the last extent is C, x(:, :, p, c) the slice p + P c.
    const std::int32_t slices = extent(extents, 2) * extent(extents, 3);
    // With four extents the channels are the last one, otherwise the third. {6, 5, 2, 3} gives 6
    // slices in 3 channels, {7, 5, 3} gives 3 slices in 3 channels, and the grey image {7, 5} has
    // one of each.
    if (s.coupling == 2) settings.channels = extents.size() == 4 ? extent(extents, 3) : extent(extents, 2);
    // y starts at a value the data does not contain, so an element the core failed to write would
    // differ from the gateway's output instead of agreeing as a zero.
    CoreResult result{std::vector<double>(x.size(), 12345.0), {}};
    // The core writes into the caller's reports, so their number has to be asked for beforehand;
    // it depends on the coupling and the channels as well as on the slices.
    std::vector<TVDenoiseReport> reports(
        static_cast<std::size_t>(tvReportCount(slices, settings.coupling, settings.channels)));
    // An expectation inside a helper marks the running test as failed but goes on, and the
    // comparison that follows then fails too.
    EXPECT_TRUE(tvDenoise(x.data(), rows, cols, slices, settings, result.y.data(), reports.data()).ok);
    result.report = reportNumbers(reports);
    return result;
}

struct CallOutputs {
    Output y;
    Output report;
};

// Calls with two outputs and copies both out of the host's arrays. Without a report the test is
// marked as failed and an empty one returned, so the caller's comparisons still run without
// touching a missing array.
CallOutputs runBoth(const Inputs& arguments) {
    const standin::CallResult result = call(denoiseTVModule(), 2, arguments);
    CallOutputs outputs{onlyOutput(result), {}};
    if (result.outputs.size() == 2 && result.outputs[1])
        outputs.report = {standin::extentsOf(*result.outputs[1]), standin::doublesOf(*result.outputs[1])};
    else
        ADD_FAILURE() << "no report in slot 2";
    return outputs;
}

// Steps of 7 from index 2 scatter the five values over the image. With 60 elements they land at 2,
// 9, 16, 23 and 30; with 30 elements the last one wraps round to 0.
std::vector<double> withSpecials(std::vector<double> values) {
    const double specials[] = {kNaN, kInf, -kInf, -0.0, 1e300};
    for (std::size_t k = 0; k < 5 && k < values.size(); ++k) values[(k * 7 + 2) % values.size()] = specials[k];
    return values;
}

// One row of the comparison with the core. The flag asks for NaN, infinities, a negative zero and
// a huge value to be mixed into the data.
struct CoreCase {
    const char* name;
    standin::Extents extents;
    Settings settings;
    bool specials;
};

void PrintTo(const CoreCase& c, std::ostream* out) { *out << c.name; }

// The rows cover both boundaries with each coupling, an early stop, no iteration at all, images of
// one row or column, and special values. Names with Channels use coupling 2, where the last of
// three or four extents counts channels.
const CoreCase kCoreCases[] = {
    {"ReplicateSlices", {7, 5}, {0.3, 20, 0, -kInf, 1, 0}, false},
    {"ZeroBoundaryWithBound", {6, 4, 3}, {0.1, 15, 0, 0.25, 0, 0}, false},
    {"ReplicateVolume", {5, 4, 3}, {0.2, 10, 0, -kInf, 1, 1}, false},
    {"ZeroBoundaryVolume", {3, 6, 2}, {0.2, 10, 0, -0.5, 0, 1}, false},
    {"ToleranceStopsEarly", {9, 8, 2}, {0.2, 500, 1e-3, -kInf, 1, 0}, false},
    {"ToleranceOnTheVolume", {6, 5, 3}, {0.2, 500, 1e-3, -kInf, 1, 1}, false},
    {"NoIteration", {4, 4}, {0.2, 0, 0, 0.5, 1, 0}, false},
    {"SpecialValues", {6, 5, 2}, {0.5, 9, 0, -kInf, 1, 0}, true},
    {"SpecialValuesWithTolerance", {6, 5}, {0.5, 100, 1e-4, -kInf, 0, 0}, true},
    {"Row1xN", {1, 11}, {0.2, 14, 0, -kInf, 1, 0}, false},
    {"ColumnNx1", {11, 1}, {0.2, 14, 0, -kInf, 0, 1}, false},
    {"ChannelsColourImage", {7, 5, 3}, {0.3, 20, 0, -kInf, 1, 2}, false},
    {"ChannelsGreyImage", {7, 5}, {0.3, 20, 0, 0.1, 0, 2}, false},
    {"ChannelsColourStack", {6, 5, 2, 3}, {0.2, 15, 0, -kInf, 1, 2}, false},
    {"ChannelsToleranceOnAStack", {9, 8, 3, 2}, {0.2, 500, 1e-3, 0.0, 0, 2}, false},
    {"ChannelsSpecialValues", {6, 5, 3}, {0.5, 9, 0, -kInf, 1, 2}, true},
};

// The parameter is one row of kCoreCases; the test itself stands further down, after the weighted
// cases.
class DenoiseTVMatchesCore : public ::testing::TestWithParam<CoreCase> {};

// A lambda per element and the spacing (the twelfth input) reach the core as given;
// with coupled channels a lambda per pixel (M x N or M x N x P), or one of the size
// of x whose channels repeat it, which the core gets as the lambda per pixel.
enum class Lambda { scalar, perElement, perPixel, perPixelInEveryChannel };

// Extends a core case by the two inputs that may be arrays, lambda and the spacing.
struct WeightedCase {
    const char* name;
    standin::Extents extents;
    Settings settings;
    std::vector<double> spacing;  // empty: the input left out
    // Chooses the shape in which lambda is passed. With scalar it stays settings.lambda and the
    // weights made by the test go unused.
    Lambda lambda;
};

void PrintTo(const WeightedCase& c, std::ostream* out) { *out << c.name; }

// Spacings of one, two and three entries appear, since each is expanded differently. The rows with
// spacing also show that lambda's shape and the spacing work together and apart.
const WeightedCase kWeightedCases[] = {
    {"WeightedSlices", {7, 5, 2}, {0.3, 20, 0, -kInf, 1, 0}, {}, Lambda::perElement},
    {"SpacedSlices", {7, 5, 2}, {0.3, 20, 1e-3, 0.1, 0, 0}, {0.5, 2.0}, Lambda::scalar},
    {"WeightedSpacedVolume", {5, 4, 3}, {0.2, 15, 0, -kInf, 1, 1}, {1.0, 1.5, 3.0}, Lambda::perElement},
    {"SpacedVolumeTwoEntries", {5, 4, 3}, {0.2, 15, 0, -kInf, 0, 1}, {2.0, 0.5}, Lambda::scalar},
    {"OneSpacingForEveryAxis", {5, 4, 3}, {0.2, 15, 0, -kInf, 1, 1}, {2.0}, Lambda::perElement},
    {"ChannelsWeightedPerPixel", {7, 5, 3}, {0.3, 20, 0, -kInf, 1, 2}, {}, Lambda::perPixel},
    {"ChannelsSpaced", {7, 5, 3}, {0.3, 20, 1e-3, 0.0, 0, 2}, {0.5, 2.0}, Lambda::scalar},
    {"ChannelsStackWeightedSpaced", {6, 5, 2, 3}, {0.2, 15, 0, -kInf, 0, 2}, {2.0, 0.5, 4.0}, Lambda::perPixel},
    {"ChannelsWeightsRepeatedInEveryChannel", {6, 5, 2, 3}, {0.2, 15, 0, -kInf, 1, 2}, {}, Lambda::perPixelInEveryChannel},
    {"ChannelsGreyImageWeighted", {7, 5}, {0.3, 20, 0, 0.1, 1, 2}, {1.5}, Lambda::perPixel},
};

class DenoiseTVWeighted : public ::testing::TestWithParam<WeightedCase> {};

// Passes weights and spacing through the gateway, gives the core the same values directly, and
// compares bits. A final run without either makes sure that they had an effect.
TEST_P(DenoiseTVWeighted, ReachesTheCoreAsGiven) {
    const WeightedCase& c = GetParam();
    const std::size_t count = countOf(c.extents);
    // The data and the weights come from different seeds, so a mix-up of the two inputs could not
    // go unnoticed.
    const std::vector<double> x = seededValues(count, 61u, 0.0, 1.0);
    const bool channels = c.settings.coupling == 2;
    // Coupled channels: the last extent of x (of 3 or 4) is theirs.
    standin::Extents pixels = c.extents;
    // {6, 5, 2, 3} becomes {6, 5, 2}, the shape of a lambda per pixel. A 2D image has no extent to
    // give up: it is one channel, and its pixels are all of its elements.
    if (channels && pixels.size() > 2) pixels.pop_back();
    const std::size_t pixelCount = channels ? countOf(pixels) : count;
    // The weights are as many as the core reads: one per pixel for coupled channels, one per
    // element otherwise.
    std::vector<double> weights = seededValues(pixelCount, 62u, 0.0, 0.4);
    // In an array a lambda of 0 is allowed, although a scalar 0 is refused, so one element takes
    // that value.
    weights[1] = 0.0;
    Inputs arguments = denoiseInputs(c.extents, x, c.settings);
    // Replaces the scalar at index 1. Both forms hand over the same weights and differ only in the
    // extents they are given.
    if (c.lambda == Lambda::perElement || c.lambda == Lambda::perPixel)
        arguments[1] = standin::makeDoubles(c.lambda == Lambda::perPixel ? pixels : c.extents, weights);
    // The channel is the last extent and storage is column-major, so copies laid end to end repeat
    // the weights in every channel. For {6, 5, 2, 3} there are 180 / 60 = 3 copies; the core still
    // gets the 60 weights once.
    if (c.lambda == Lambda::perPixelInEveryChannel) {
        std::vector<double> repeated;
        for (std::size_t k = 0; k < count / pixelCount; ++k) repeated.insert(repeated.end(), weights.begin(), weights.end());
        arguments[1] = standin::makeDoubles(c.extents, repeated);
    }
    // Spacing is the twelfth input, so the four before it have to be filled in: threads 1, then
    // display, precision and rmsTolerance 0. With no spacing these inputs are left out as well.
    if (!c.spacing.empty()) {
        arguments.push_back(standin::makeScalar(1));
        arguments.push_back(standin::makeScalar(0));
        arguments.push_back(standin::makeScalar(0));
        arguments.push_back(standin::makeScalar(0));
        arguments.push_back(standin::makeDoubles({1, c.spacing.size()}, c.spacing));
    }
    const CallOutputs outputs = runBoth(arguments);

    const Settings& s = c.settings;
    // Written out again because coreDenoise has no room for weights or spacing; the values have to
    // match those that denoiseInputs passed.
    TVDenoiseSettings settings{s.lambda, static_cast<std::int32_t>(s.iterations), s.tolerance,
                               s.lowerBound, s.boundary == 0 ? TVBoundary::zero : TVBoundary::replicate,
                               s.coupling == 0   ? TVCoupling::slices
                               : s.coupling == 1 ? TVCoupling::volume
                                                 : TVCoupling::channels,
                               1};
    // The core gets a pointer, so the weights have to live until tvDenoise returns. For a scalar
    // lambda the pointer stays unset and settings.lambda counts.
    if (c.lambda != Lambda::scalar) settings.weights = weights.data();
    // A single entry holds for all three axes: {2.0} becomes 2, 2, 2.
    if (c.spacing.size() == 1) settings.spacing = {c.spacing[0], c.spacing[0], c.spacing[0]};
    // With two entries the third axis has spacing 1: {2.0, 0.5} becomes 2, 0.5, 1. Three entries
    // are taken as they stand.
    if (c.spacing.size() > 1)
        settings.spacing = {c.spacing[0], c.spacing[1], c.spacing.size() == 3 ? c.spacing[2] : 1.0};
    const std::int32_t rows = extent(c.extents, 0), cols = extent(c.extents, 1);
    // Everything beyond rows and columns counts as slices, channels included: {6, 5, 2, 3} gives
    // 180 / 30 = 6. The product is formed as size_t to avoid 32-bit arithmetic.
    const auto slices = static_cast<std::int32_t>(count / (std::size_t(rows) * cols));
    // The last extent counts the channels once there are three or four; a 2D image has one.
    if (channels) settings.channels = c.extents.size() > 2 ? static_cast<std::int32_t>(c.extents.back()) : 1;
    std::vector<double> y(count);
    std::vector<TVDenoiseReport> reports(
        static_cast<std::size_t>(tvReportCount(slices, settings.coupling, settings.channels)));
    ASSERT_TRUE(tvDenoise(x.data(), rows, cols, slices, settings, y.data(), reports.data()).ok);
    EXPECT_TRUE(sameBits(outputs.y.values, y));
    EXPECT_TRUE(sameBits(outputs.report.values, reportNumbers(reports)));
    // And not the scalar, unit-spacing call's bits.
    const CoreResult plain = coreDenoise(c.extents, x, c.settings);
    // Without this check a gateway and a core that both ignored the weights or the spacing would
    // agree and pass.
    EXPECT_FALSE(sameBits(outputs.y.values, plain.y));
}

// The case's name is the whole suffix of the test name, as these cases run in the host's default
// raise mode only.
INSTANTIATE_TEST_SUITE_P(Table, DenoiseTVWeighted, ::testing::ValuesIn(kWeightedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks shape and bits of both outputs. The comparison accepts any NaN for a NaN, because with
// special values the bits of a NaN in y can depend on the order of the operands.
TEST_P(DenoiseTVMatchesCore, OutputAndReportHaveTheCoresBits) {
    const CoreCase& c = GetParam();
    std::vector<double> x = seededValues(countOf(c.extents), 5u);
    if (c.specials) x = withSpecials(x);
    const CallOutputs outputs = runBoth(denoiseInputs(c.extents, x, c.settings));
    const CoreResult expected = coreDenoise(c.extents, x, c.settings);
    EXPECT_EQ(outputs.y.extents, c.extents);
    EXPECT_TRUE(sameBitsAnyNaN(outputs.y.values, expected.y));
    // A report is five numbers, so the core's flat list gives the number of columns: 15 numbers
    // for three slices are a 5 x 3 array. A 2D x keeps two extents in y.
    const mwSize reports = expected.report.size() / 5;
    EXPECT_EQ(outputs.report.extents, (standin::Extents{5, reports}));
    EXPECT_TRUE(sameBitsAnyNaN(outputs.report.values, expected.report));
}

INSTANTIATE_TEST_SUITE_P(Core, DenoiseTVMatchesCore, ::testing::ValuesIn(kCoreCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A single x: y is single and has the bits of the core's single-precision run
// (computed in float for slices, widened to double for a volume), the report its
// numbers, on one thread or several.
struct SingleCase {
    // Single input on several thread counts; the expected bits come from the core on one thread,
    // so they must not depend on the threads.
    const char* name;
    standin::Extents extents;
    Settings settings;
    // Passed as the eighth input, a double like the other settings.
    double threads;
    double precision = 0;  // 1: computed in double
};

// The rows take turns with a bound, a tolerance, several threads, a volume and a run in double,
// because each of these leads through another combination of settings.
const SingleCase kSingleCases[] = {
    {"ReplicateSlices", {23, 17, 2}, {0.2, 25, 0, -kInf, 1, 0}, 1},
    {"ZeroBoundTolerance", {40, 31}, {0.1, 200, 1e-3, 0.25, 0, 0}, 1},
    {"BandsOnFourThreads", {128, 160}, {0.15, 30, 1e-4, -kInf, 1, 0}, 4},
    {"VolumeWidened", {9, 8, 3}, {0.2, 15, 0, -kInf, 1, 1}, 2},
    {"SlicesAskedInDouble", {23, 17, 2}, {0.2, 25, 0, -kInf, 1, 0}, 3, 1},
};

class DenoiseTVSingle : public ::testing::TestWithParam<SingleCase> {};

// Compares a single-precision call with the core's float overload, including the class and the
// extents of y.
TEST_P(DenoiseTVSingle, ReturnsSingleWithTheCoreBits) {
    const SingleCase& c = GetParam();
    const std::int32_t rows = extent(c.extents, 0), cols = extent(c.extents, 1),
                       slices = extent(c.extents, 2);
    const std::vector<double> noisy = noisyStack(rows, cols, slices, 71u);
    // The doubles are narrowed once, and both the host array and the core read this same float
    // data, so rounding cannot differ between them.
    const std::vector<float> x(noisy.begin(), noisy.end());
    // denoiseInputs makes x a double array; it is replaced by a single one below while the other
    // six inputs stay as they are.
    Inputs arguments = denoiseInputs(c.extents, noisy, c.settings);
    arguments[0] = standin::makeArray(mxSINGLE_CLASS, c.extents);
    // Copies bytes, which is valid because both sides hold the same number of floats: the array
    // was made with the extents noisyStack was given.
    std::memcpy(standin::realData(*arguments[0]), x.data(), x.size() * sizeof(float));
    arguments.push_back(standin::makeScalar(c.threads));
    arguments.push_back(standin::makeScalar(0));  // display
    arguments.push_back(standin::makeScalar(c.precision));
    const standin::CallResult result = call(denoiseTVModule(), 2, arguments);
    // Asserted, not expected: the lines below dereference the outputs, which a failed call would
    // not have.
    ASSERT_FALSE(result.failed) << result.errorMessage;
    ASSERT_EQ(standin::classOf(*result.outputs[0]), mxSINGLE_CLASS);
    EXPECT_EQ(standin::extentsOf(*result.outputs[0]), c.extents);
    const auto* y = static_cast<const float*>(standin::realData(*result.outputs[0]));

    const Settings& s = c.settings;
    // One thread whatever the case passes to the gateway. The last value selects the computation
    // in double for the row that asks for precision 1.
    const TVDenoiseSettings settings{s.lambda, static_cast<std::int32_t>(s.iterations), s.tolerance,
                                     s.lowerBound, s.boundary == 0 ? TVBoundary::zero : TVBoundary::replicate,
                                     s.coupling == 0 ? TVCoupling::slices : TVCoupling::volume, 1,
                                     false, c.precision == 1};
    // A vector of float, like x, selects the single-precision form of tvDenoise and rounds nothing
    // on this side.
    std::vector<float> expected(x.size());
    std::vector<TVDenoiseReport> reports(static_cast<std::size_t>(tvReportCount(slices, settings.coupling)));
    ASSERT_TRUE(tvDenoise(x.data(), rows, cols, slices, settings, expected.data(), reports.data()).ok);
    EXPECT_TRUE(sameFloats(std::vector<float>(y, y + x.size()), expected));
    EXPECT_TRUE(sameBitsAnyNaN(standin::doublesOf(*result.outputs[1]), reportNumbers(reports)));
}

INSTANTIATE_TEST_SUITE_P(Core, DenoiseTVSingle, ::testing::ValuesIn(kSingleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Inputs left out take the defaults of denoiseTV's help (the core's constants), and
// a fourth output states every value the call used, in the order of the inputs:
// a call that gives only some of them has the bits of the call that gives all.
TEST(DenoiseTV, InputsLeftOutTakeTheDefaultsAndTheFourthOutputStatesThem) {
    const standin::Extents extents{9, 7, 2};
    const std::vector<double> x = seededValues(countOf(extents), 11u);
    // The expected values of inputs two to twelve: lambda, the core's two default constants, no
    // bound, replicate, slices, then 0 for threads, display, precision and rmsTolerance, and
    // spacing 1. Only lambda has no default.
    const std::vector<double> used = {0.2, tvDefaultIterations, tvDefaultTolerance, -kInf, 1, 0, 0, 0, 0, 0, 1};
    // The count includes x, so it runs from 2, which is x and lambda, to 12, where nothing is left
    // out and both calls are the same.
    for (std::size_t given = 2; given <= used.size() + 1; ++given) {
        Inputs full = inputs(standin::makeDoubles(extents, x));
        for (const double value : used) full.push_back(standin::makeScalar(value));
        Inputs some = inputs(standin::makeDoubles(extents, x));
        // x is already in the list, so one value fewer than the count is added: for 4 inputs
        // lambda, iterations and tolerance.
        for (std::size_t k = 0; k + 1 < given; ++k) some.push_back(standin::makeScalar(used[k]));
        const standin::CallResult all = call(denoiseTVModule(), 4, full);
        const standin::CallResult part = call(denoiseTVModule(), 4, some);
        // Guards the indexed outputs below against a call that failed or returned too few.
        ASSERT_EQ(part.outputs.size(), 4u) << given << " inputs";
        ASSERT_EQ(all.outputs.size(), 4u);
        EXPECT_TRUE(sameBitsAnyNaN(standin::doublesOf(*part.outputs[0]), standin::doublesOf(*all.outputs[0])))
            << given << " inputs";
        EXPECT_TRUE(sameBitsAnyNaN(standin::doublesOf(*part.outputs[1]), standin::doublesOf(*all.outputs[1])));
        // The values used come as one column of eleven. lambda and the spacing take one entry each
        // here, both being scalars.
        EXPECT_EQ(standin::extentsOf(*part.outputs[3]), (standin::Extents{used.size(), 1}));
        EXPECT_TRUE(sameBitsAnyNaN(standin::doublesOf(*part.outputs[3]), used)) << given << " inputs";
    }
}

// Boundary zero, coupling slices, tolerance 0: smoothen's bits, through both gateways.
struct SmoothenCase {
    // Holds the data itself, not a seed, so that single pixels and special values can be written
    // down.
    const char* name;
    standin::Extents extents;
    std::vector<double> x;
    double lambda;
    double iterations;
    double lowerBound;
};

void PrintTo(const SmoothenCase& c, std::ostream* out) { *out << c.name; }

// Among the special values are the smallest subnormal, 5e-324, and both zeros. They appear once
// with bound 0 and once without, since clipping at 0 hides what happens to negative values. A row
// with no iteration shows the bound applied to x alone.
const SmoothenCase kSmoothenCases[] = {
    {"Pixel", {1, 1}, {1.0}, 1.0, 2, 0.0},
    {"Specials", {3, 3}, {kNaN, kInf, -kInf, -0.0, 0.0, 1e300, 5e-324, -1e-300, 2.0}, 0.5, 7, 0.0},
    {"SpecialsNoBound", {3, 3}, {kNaN, kInf, -kInf, -0.0, 0.0, 1e300, 5e-324, -1e-300, 2.0}, 0.5, 7, -kInf},
    {"NegativeZeroNoIteration", {1, 3}, {-0.0, 0.0, -1.0}, 1.0, 0, 0.0},
    {"Row", {1, 9}, seededValues(9, 3u), 0.2, 12, -kInf},
    {"Column", {9, 1}, seededValues(9, 4u), 0.2, 12, 0.3},
    {"Stack", {7, 5, 3}, seededValues(105, 6u), 0.15, 25, -0.5},
    {"StackOfPixels", {1, 1, 4}, {3.0, -1.0, 2.0, 0.0}, 0.5, 3, -kInf},
};

class DenoiseTVAsSmoothen : public ::testing::TestWithParam<SmoothenCase> {};

// Runs the same problem through two separately loaded modules. sameBits is the strict comparison,
// so even the NaNs and the signs of zeros have to agree.
TEST_P(DenoiseTVAsSmoothen, SameBitsAsSmoothen) {
    const SmoothenCase& c = GetParam();
    const Output smoothened = onlyOutput(call(
        smoothenModule(), 1,
        inputs(standin::makeDoubles(c.extents, c.x), standin::makeScalar(c.lambda),
               standin::makeScalar(c.iterations), standin::makeScalar(c.lowerBound))));
    // The settings read lambda, iterations, tolerance 0, bound, boundary 0 and coupling 0. These
    // are the choices smoothen offers no input for, and another boundary or coupling would solve a
    // different problem.
    const Output denoised = onlyOutput(call(
        denoiseTVModule(), 1, denoiseInputs(c.extents, c.x, {c.lambda, c.iterations, 0, c.lowerBound, 0, 0})));
    EXPECT_EQ(denoised.extents, smoothened.extents);
    EXPECT_TRUE(sameBits(denoised.values, smoothened.values));
}

INSTANTIATE_TEST_SUITE_P(Smoothen, DenoiseTVAsSmoothen, ::testing::ValuesIn(kSmoothenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With the replicate boundary a constant image has no differences, not even at its edges, so its
// variation is 0 and the minimiser is x itself. The bits must survive even a lambda of 1000 and 50
// iterations.
TEST(DenoiseTV, AConstantImageComesBackUnchangedWithReplicate) {
    // 0.8 has no exact binary form and 1e300 is close to the range's end, so an average or a sum
    // that is scaled back would be likely to show a changed bit.
    for (const double value : {0.8, -3.5, 1e300}) {
        const std::vector<double> x(4 * 5 * 3, value);
        // With coupling 2 the three slices of {4, 5, 3} are three channels of one image.
        for (const double coupling : {0.0, 1.0, 2.0}) {
            const Output y = onlyOutput(call(denoiseTVModule(), 1,
                                             denoiseInputs({4, 5, 3}, x, {1e3, 50, 0, -kInf, 1, coupling})));
            EXPECT_TRUE(sameBits(y.values, x)) << value << ", coupling " << coupling;
        }
    }
}

// A NaN in the report is always the processor's default NaN, whichever NaN the
// data held (a quiet NaN of either sign, or one made from +Inf - Inf).
TEST(DenoiseTV, ReportNaNsAreTheDefaultNaN) {
    // The sign bit is set and the payload is empty, the very pattern the report is expected to
    // hold.
    const double negativeNaN = doubleFromBits(0xFFF8000000000000u);
    // A quiet NaN with a positive sign and some payload bits, which arithmetic on it could carry
    // along into the report.
    const double payloadNaN = doubleFromBits(0x7FF8000000000123u);
    for (const double nan : {kNaN, negativeNaN, payloadNaN}) {
        std::vector<double> x = seededValues(5 * 4, 9u);
        // One NaN and one infinity in the same slice, so that the gap, the objective and the
        // distance all become NaN.
        x[3] = nan;
        x[11] = kInf;
        const CallOutputs outputs = runBoth(denoiseInputs({5, 4}, x, {0.2, 30, 1e-3, -kInf, 1, 0}));
        ASSERT_EQ(outputs.report.values.size(), 5u);
        // Indices 1, 2 and 4 are the gap, the objective and the distance of the only report. Bits
        // are compared because two NaNs never compare equal as numbers.
        EXPECT_EQ(bitsOf(outputs.report.values[1]), 0xFFF8000000000000u) << describe(nan);
        EXPECT_EQ(bitsOf(outputs.report.values[2]), 0xFFF8000000000000u) << describe(nan);
        EXPECT_EQ(bitsOf(outputs.report.values[4]), 0xFFF8000000000000u) << describe(nan);
        // Index 3 is the converged flag, a plain 0 or 1, so it can be compared as a number.
        EXPECT_EQ(outputs.report.values[3], 0.0) << "a NaN gap never converges";
    }
}

// Slot 1 is assigned whatever is requested (the host's ans), slot 2 only when asked.
TEST(DenoiseTV, AssignsTheReportOnlyWhenTwoOutputsAreRequested) {
    // With 0 and 1 outputs requested the host provides one slot, with 2 it provides two.
    for (const int nlhs : {0, 1, 2}) {
        const standin::CallResult result =
            call(denoiseTVModule(), nlhs, denoiseInputs({2, 1}, {1.0, 3.0}, {}));
        // The default settings are used, as only the assignment of the slots matters here.
        EXPECT_FALSE(result.failed) << result.errorMessage;
        const std::vector<bool> expected = nlhs == 2 ? std::vector<bool>{true, true} : std::vector<bool>{true};
        EXPECT_EQ(result.slotsAssigned, expected) << nlhs << " outputs requested";
        EXPECT_EQ(result.arraysLeftToHost, 0);
    }
}

// A stack without elements costs nothing, whatever its extents: y has exactly the
// extents of x, also beyond 32 bits, 'slices' reports nothing (no slice holds
// anything) and 'volume' that nothing ran; the only memory asked for is the room
// for that one report.
struct EmptyCase {
    // One x without elements. The last field is the number of columns the report must have: 0 for
    // slices and channels, 1 for a volume.
    const char* name;
    standin::Extents extents;
    double coupling;
    mwSize reports;
};

void PrintTo(const EmptyCase& c, std::ostream* out) { *out << c.name; }

// The large rows contain a 0, so they hold nothing, but a product formed in 32 bits would go
// wrong: 2147483648 is 2^31 and 4294967296 is 2^32. In the last row P * C is 2^64, which does not
// even fit 64 bits.
const EmptyCase kEmptyCases[] = {
    {"ZeroByZero", {0, 0}, 0, 0},
    {"RowsButNoColumns", {3, 0}, 0, 0},
    {"NoSlices", {2, 3, 0}, 0, 0},
    {"NoSlicesAsVolume", {2, 3, 0}, 1, 1},
    {"EmptySlices", {3, 0, 2}, 0, 0},
    {"EmptySlicesAsVolume", {3, 0, 2}, 1, 1},
    {"ColumnsBeyond32Bits", {0, 2147483648u}, 0, 0},
    {"HundredMillionEmptySlices", {0, 1, 100000000u}, 0, 0},
    {"SlicesAt32Bits", {0, 1, 2147483647u}, 0, 0},
    {"SlicesBeyond32Bits", {0, 1, 2147483648u}, 0, 0},
    {"SlicesBeyond32BitsAsVolume", {0, 1, 4294967296u}, 1, 1},
    {"NoColumnsOfAColourStack", {3, 0, 2, 3}, 2, 0},
    {"NoChannels", {3, 4, 2, 0}, 2, 0},
    {"ChannelsBeyond32Bits", {0, 1, 4294967296u, 4294967296u}, 2, 0},
};

class DenoiseTVEmpty : public ::testing::TestWithParam<EmptyCase> {};

// Calls with a tolerance and all seven inputs, then checks the extents of both outputs and the
// bytes the extension asked for.
TEST_P(DenoiseTVEmpty, OutputHasTheExtentsOfXAndEveryReportIsEmpty) {
    const EmptyCase& c = GetParam();
    mallocprobe::watchModule(denoiseTVModule().entryAddress());
    // Lets every request succeed; the call is made only to have its requests counted.
    mallocprobe::failRequest(0);
    const standin::CallResult result =
        call(denoiseTVModule(), 2,
             inputs(standin::makeArray(mxDOUBLE_CLASS, c.extents), standin::makeScalar(0.1),
                    standin::makeScalar(5), standin::makeScalar(1e-3), standin::makeScalar(-kInf),
                    standin::makeScalar(1), standin::makeScalar(c.coupling)));
    if (mallocprobe::available()) {
        // The bytes depend on the number of reports alone, so a hundred million empty slices must
        // not cost a table of their own. Without the counting malloc just this check is left out.
        EXPECT_EQ(mallocprobe::watchedBytes(), c.reports * sizeof(TVDenoiseReport));
    }
    const Output y = onlyOutput(result);
    // y has to keep extents beyond 32 bits, so they may not pass through the core's 32-bit sizes
    // on their way.
    EXPECT_EQ(y.extents, c.extents);
    EXPECT_TRUE(y.values.empty());
    ASSERT_EQ(result.outputs.size(), 2u);
    ASSERT_TRUE(result.outputs[1]);
    EXPECT_EQ(standin::extentsOf(*result.outputs[1]), (standin::Extents{5, c.reports}));
    std::vector<double> expected;
    // A report of a run that had nothing to do: 0 iterations, gap 0, objective 0, converged 1 and
    // distance 0.
    for (mwSize k = 0; k < c.reports; ++k) expected.insert(expected.end(), {0.0, 0.0, 0.0, 1.0, 0.0});
    EXPECT_TRUE(sameBits(standin::doublesOf(*result.outputs[1]), expected));
}

INSTANTIATE_TEST_SUITE_P(Extents, DenoiseTVEmpty, ::testing::ValuesIn(kEmptyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The host calls, in order: the checks' queries of every input, the data
// pointers and values, the dimensions and extents, then y and the report.
TEST(DenoiseTV, HostCallsOfATwoOutputCallOnAStack) {
    // x is a stack of two slices of 2 x 1, the smallest input that gives a third extent and two
    // reports.
    const standin::CallResult result =
        call(denoiseTVModule(), 2, denoiseInputs({2, 1, 2}, {1, 2, 3, 4}, {}));
    // lambda's count first: one number, or an array of the size of x.
    std::vector<std::string> expected = {"mxGetClassID(in1)", "mxIsComplex(in1)", "mxIsSparse(in1)",
                                         "mxGetNumberOfElements(in2)"};
    // The settings are checked in the order of the inputs, each by class, complexity, sparsity and
    // count. lambda's count is therefore asked a second time.
    for (int k = 2; k <= 7; ++k) {
        const std::string in = "(in" + std::to_string(k) + ")";
        expected.insert(expected.end(), {"mxGetClassID" + in, "mxIsComplex" + in, "mxIsSparse" + in,
                                         "mxGetNumberOfElements" + in});
    }
    // The class of x is asked again because it decides how its data pointer is read: single or
    // double.
    expected.insert(expected.end(), {"mxGetClassID(in1)", "mxGetData(in1)"});
    // Only lambda has its count queried before its pointer is taken, since it may be one value or
    // many; the other settings are read as scalars.
    for (int k = 2; k <= 7; ++k) {
        if (k == 2) expected.push_back("mxGetNumberOfElements(in2)");
        expected.push_back("mxGetPr(in" + std::to_string(k) + ")");
    }
    // y is created with the three extents of x and the report as 5 x 2, one column per slice. In
    // both calls 6 is the double class and 0 stands for real. No output is created before all
    // inputs have been read.
    expected.insert(expected.end(),
                    {"mxGetNumberOfDimensions_730(in1)", "mxGetDimensions_730(in1)",
                     "mxGetDimensions_730(in1)", "mxGetDimensions_730(in1)",
                     "mxCreateNumericArray_730(3, [2 1 2], 6, 0) -> new1", "mxGetData(new1)",
                     "mxCreateNumericArray_730(2, [5 2], 6, 0) -> new2", "mxGetPr(new2)"});
    // Compares the whole list, so an additional, missing or reordered host call fails the test
    // even if the results are right.
    EXPECT_EQ(result.logText(), expected);
    EXPECT_EQ(result.arraysLeftToHost, 0);
}

// The third output: per report, the iterations, gap, seconds and certified distance
// of every check in turn (NaN after its last), the last the report's own; with display 1 a line per
// check is printed, and y and the report keep their bits.
TEST(DenoiseTV, TheHistoryHoldsEveryCheckAndTheDisplayPrintsIt) {
    // Three slices, each with its own series of checks, so that the layout along the third extent
    // is tested too.
    const standin::Extents extents{9, 8, 3};
    std::vector<double> x = noisyStack(9, 8, 3, 61u);
    // 130 is no multiple of 20, so a slice that runs to the end has a last check after only 10
    // more iterations.
    const Settings settings{0.2, 130, 1e-4, -kInf, 1, 0};
    // The core runs without history or display, which makes it the reference for the claim that
    // neither changes a result.
    const CoreResult core = coreDenoise(extents, x, settings);
    Inputs arguments = denoiseInputs(extents, x, settings);
    arguments.push_back(standin::makeScalar(1));  // threads
    arguments.push_back(standin::makeScalar(1));  // display
    ::testing::internal::CaptureStdout();
    const standin::CallResult result = call(denoiseTVModule(), 3, arguments);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(result.failed) << result.errorMessage;
    ASSERT_EQ(result.outputs.size(), 3u);
    EXPECT_TRUE(sameBits(standin::doublesOf(*result.outputs[0]), core.y));
    EXPECT_TRUE(sameBitsAnyNaN(standin::doublesOf(*result.outputs[1]), core.report));
    // At most ceil(130 / 20) = 7 checks per slice.
    EXPECT_EQ(standin::extentsOf(*result.outputs[2]), (standin::Extents{4, 7, 3}));
    const std::vector<double> history = standin::doublesOf(*result.outputs[2]);
    // Adds up the checks of all slices, to be compared with the number of printed lines.
    std::size_t lines = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        const double iterations = core.report[5 * k];
        // The checks follow from the iterations the report counts: 130 gives ceil(6.5) = 7, and a
        // slice that met its tolerance at 60 gives 3.
        const std::size_t checks = static_cast<std::size_t>(std::ceil(iterations / 20));
        lines += checks;
        for (std::size_t c = 0; c < 7; ++c) {
            // Column-major position of check c of slice k: check 2 of slice 1 starts at 4 * (7 +
            // 2) = 36.
            const double* row = &history[4 * (7 * k + c)];
            // Unused columns are NaN in all four rows, so they cannot be taken for a check with
            // gap 0.
            if (c >= checks) {
                EXPECT_TRUE(std::isnan(row[0]) && std::isnan(row[1]) && std::isnan(row[2]) &&
                            std::isnan(row[3]));
                continue;
            }
            // Checks come after 20, 40, 60 iterations and so on; only the last one may come
            // earlier, at the number of iterations the slice ended with.
            EXPECT_EQ(row[0], c + 1 == checks ? iterations : 20.0 * (c + 1));
            // Times differ from run to run, so no more than their sign can be checked.
            EXPECT_GE(row[2], 0.0);
        }
        // Row 1 of the last check is the gap, which the report holds at index 1. The distance is
        // at index 3 here but at 4 in the report, because there the objective and the converged
        // flag lie between.
        EXPECT_TRUE(sameBits(history[4 * (7 * k + checks - 1) + 1], core.report[5 * k + 1]));
        EXPECT_TRUE(sameBits(history[4 * (7 * k + checks - 1) + 3], core.report[5 * k + 4]));
    }
    // Counting line ends shows that nothing else was printed either, neither a heading nor a
    // summary.
    EXPECT_EQ(static_cast<std::size_t>(std::count(printed.begin(), printed.end(), '\n')), lines) << printed;
    // Looks for the columns 1 and 20 at their printed widths, so a changed format string needs a
    // change here.
    EXPECT_NE(printed.find("       1          20 "), std::string::npos) << printed;
}

// Looks only at the end of the log: after y has been created and its data fetched, no further
// array may be asked for.
TEST(DenoiseTV, HostCallsOfAOneOutputCallCreateNoReport) {
    const standin::CallResult result = call(denoiseTVModule(), 1, denoiseInputs({2, 2}, {1, 2, 3, 4}, {}));
    const std::vector<std::string> log = result.logText();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "mxCreateNumericArray_730(2, [2 2], 6, 0) -> new1");
    EXPECT_EQ(log.back(), "mxGetData(new1)");
}

// The state: a call of 13 iterations and one of 14 from the state it handed back
// give y and the state of one call of 27, for both couplings and boundaries.
struct StateCase {
    // The coupling decides the shape of the state and the boundary its values, so both are varied.
    const char* name;
    double boundary;
    double coupling;
};

void PrintTo(const StateCase& c, std::ostream* out) { *out << c.name; }

const StateCase kStateCases[] = {
    {"ZeroSlices", 0, 0}, {"ReplicateSlices", 1, 0}, {"ZeroVolume", 0, 1}, {"ReplicateVolume", 1, 1}};

class DenoiseTVState : public ::testing::TestWithParam<StateCase> {};

// Copies all outputs out of the host's arrays. It returns a shorter list when one is missing, so
// callers assert the size before they index.
std::vector<Output> allOutputs(const standin::CallResult& result) {
    std::vector<Output> outputs;
    EXPECT_FALSE(result.failed) << result.errorMessage;
    for (const ArrayPtr& output : result.outputs) {
        if (!output) {
            ADD_FAILURE() << "an output is missing";
            return outputs;
        }
        outputs.push_back({standin::extentsOf(*output), standin::doublesOf(*output)});
    }
    return outputs;
}

// Stopping after 13 iterations and going on for 14 must be invisible: y, both fields and the
// progress need the bits of 27 iterations in one call.
TEST_P(DenoiseTVState, TwoPiecesGiveTheBitsOfOneCall) {
    const StateCase& c = GetParam();
    const standin::Extents extents{6, 5, 3};
    const std::vector<double> x = seededValues(countOf(extents), 9u);
    // Makes a complete list of twelve inputs that differs only in the iterations. The state has to
    // follow as inputs 13 to 15, so the optional inputs before it cannot be left out.
    const auto settings = [&](double iterations) {
        Inputs list = denoiseInputs(extents, x, {0.2, iterations, 0, -kInf, c.boundary, c.coupling});
        list.push_back(standin::makeScalar(2));  // threads
        list.push_back(standin::makeScalar(0));  // display
        list.push_back(standin::makeScalar(0));  // precision
        list.push_back(standin::makeScalar(0));  // rmsTolerance
        list.push_back(standin::makeScalar(1));  // spacing
        return list;
    };
    // y, report, history, used, then the state: dual, extrapolated, progress.
    constexpr std::size_t kState = 4;
    // Seven outputs are the full set: four results and the three arrays of the state.
    const std::vector<Output> whole = allOutputs(call(denoiseTVModule(), 7, settings(27)));
    const std::vector<Output> first = allOutputs(call(denoiseTVModule(), 7, settings(13)));
    ASSERT_EQ(whole.size(), 7u);
    ASSERT_EQ(first.size(), 7u);
    // The dual field has one component per direction in which differences are taken: two within
    // slices, three in a volume.
    const mwSize components = c.coupling == 0 ? 2 : 3;
    // Slices run independently, each with its own progress; a volume is a single run with a single
    // column.
    const mwSize entries = c.coupling == 0 ? 3 : 1;
    EXPECT_EQ(whole[kState].extents, (standin::Extents{6, 5, 3, components}));
    EXPECT_EQ(whole[kState + 1].extents, (standin::Extents{6, 5, 3, components}));
    EXPECT_EQ(whole[kState + 2].extents, (standin::Extents{3, entries}));
    Inputs resumed = settings(14);
    // Outputs 5 to 7 of the first call become inputs 13 to 15 of the next in the same order,
    // copied bit for bit with their extents.
    for (std::size_t k = kState; k < kState + 3; ++k)
        resumed.push_back(standin::makeDoubles(first[k].extents, first[k].values));
    const std::vector<Output> second = allOutputs(call(denoiseTVModule(), 7, resumed));
    ASSERT_EQ(second.size(), 7u);
    EXPECT_TRUE(sameBits(second[0].values, whole[0].values)) << "y";
    // The end state is compared as well, since equal images alone would not show that a third
    // piece could follow.
    for (std::size_t k = kState; k < kState + 3; ++k)
        EXPECT_TRUE(sameBits(second[k].values, whole[k].values)) << "output " << k + 1;
    // The report counts the call's own iterations; the progress all of them.
    for (mwSize e = 0; e < entries; ++e) {
        // Iterations are the first of the five numbers in a report but the second of the three in
        // a progress column, hence the two different offsets.
        EXPECT_EQ(second[1].values[second[1].extents[0] * e], 14.0);
        EXPECT_EQ(second[kState + 2].values[3 * e + 1], 27.0);
    }
}

// A warm call that hands its state back (threads 1: the same requests every time):
// whichever of the extension's own memory requests fails, the call raises
// outOfMemory, assigns nothing and leaves no block or array behind.
TEST_P(DenoiseTVState, AFailingRequestOfAWarmCallLeavesNothing) {
    // The test counts on failing chosen requests, which only the counting malloc can do.
    if (!mallocprobe::available()) GTEST_SKIP() << "malloc is not the counting one here";
    const StateCase& c = GetParam();
    const standin::Extents extents{6, 5, 3};
    const std::vector<double> x = seededValues(countOf(extents), 9u);
    const auto settings = [&] {
        // A positive tolerance makes the call check its gap, so the memory needed for checks is
        // among the requests.
        Inputs list = denoiseInputs(extents, x, {0.2, 7, 1e-3, -kInf, c.boundary, c.coupling});
        list.push_back(standin::makeScalar(1));  // threads
        list.push_back(standin::makeScalar(0));  // display
        list.push_back(standin::makeScalar(0));  // precision
        list.push_back(standin::makeScalar(0));  // rmsTolerance
        list.push_back(standin::makeScalar(1));  // spacing
        return list;
    };
    const std::vector<Output> first = allOutputs(call(denoiseTVModule(), 7, settings()));
    ASSERT_EQ(first.size(), 7u);
    // Starts from the state that the first call handed back, which brings the reading of a state
    // into the failing calls too.
    const auto warm = [&] {
        Inputs list = settings();
        for (std::size_t k = 4; k < 7; ++k) list.push_back(standin::makeDoubles(first[k].extents, first[k].values));
        return list;
    };
    // The inputs are built once, outside the watched part, and shared by all calls of the loop.
    const Inputs arguments = warm();
    const standin::MexModule& module = denoiseTVModule();
    mallocprobe::watchModule(module.entryAddress());
    mallocprobe::failRequest(0);
    // The undisturbed call has to succeed, otherwise its number of requests would describe an
    // error path.
    ASSERT_FALSE(call(module, 7, arguments).failed);
    const std::int64_t requests = mallocprobe::watchedRequests();
    ASSERT_GT(requests, 0);
    for (std::int64_t k = 1; k <= requests; ++k) {
        SCOPED_TRACE("request " + std::to_string(k) + " of " + std::to_string(requests) + " fails");
        mallocprobe::failRequest(k);
        const standin::CallResult result = call(module, 7, arguments);
        EXPECT_TRUE(result.failed);
        EXPECT_EQ(result.errorIdentifier, "denoiseTV:outOfMemory");
        // None of the seven slots may be assigned, including those whose arrays had been created
        // before the request failed.
        EXPECT_EQ(result.slotsAssigned, std::vector<bool>(7, false));
        EXPECT_EQ(result.arraysLeftToHost, 0);
        // Sets the same failure for the call that leftoversOf makes.
        mallocprobe::failRequest(k);
        const Leftovers left = leftoversOf(module, 7, arguments);
        EXPECT_EQ(left.blocks, 0);
        EXPECT_EQ(left.arrays, 0);
    }
    // Back to no failure, for the tests that run after this one.
    mallocprobe::failRequest(0);
}

INSTANTIATE_TEST_SUITE_P(Couplings, DenoiseTVState, ::testing::ValuesIn(kStateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The state comes back in arrays the host does not clear (its uninitialised create,
// which fills the stand-in's with the fresh pattern): on every way the core splits
// the work and every start, each element of the state is written before the call
// returns, and y and the state have the bits of the core's run on one thread into
// arrays of its own.
enum class StateStart { none, goOn, warm };

// One way to split the work, with one way to start it. The threads are the number asked for by the
// call.
struct HandBackCase {
    const char* name;
    standin::Extents extents;
    double coupling;
    double boundary;
    double threads;
    double iterations;
    double tolerance;
    StateStart start;
};

void PrintTo(const HandBackCase& c, std::ostream* out) { *out << c.name; }

// Small slices on three threads and 128 x 128 slices on four take different splits. Further rows
// cover a run without iterations, where the state must still be filled, a slice that stops on its
// tolerance, and an x without elements.
const HandBackCase kHandBackCases[] = {
    {"OneSlice", {6, 5}, 0, 1, 1, 9, 0, StateStart::none},
    {"SlicesSideBySide", {6, 5, 3}, 0, 0, 3, 9, 0, StateStart::none},
    {"SlicesSideBySideGoingOn", {6, 5, 3}, 0, 1, 3, 9, 0, StateStart::goOn},
    {"BandsOfOneSlice", {128, 128}, 0, 1, 4, 9, 0, StateStart::none},
    {"BandsOfOneSliceZeroEdge", {128, 128}, 0, 0, 4, 9, 0, StateStart::none},
    {"BandsGoingOn", {128, 128, 2}, 0, 1, 4, 9, 0, StateStart::goOn},
    {"BandsWarm", {128, 128, 2}, 0, 0, 4, 9, 0, StateStart::warm},
    {"BandsNoIteration", {128, 128}, 0, 1, 4, 0, 0, StateStart::goOn},
    {"SliceWhoseGapIsMet", {6, 5, 2}, 0, 1, 1, 9, 0.5, StateStart::goOn},
    {"Volume", {6, 5, 3}, 1, 1, 1, 9, 0, StateStart::none},
    {"VolumeWarm", {6, 5, 3}, 1, 0, 1, 9, 0, StateStart::warm},
    {"VolumeOnTeam", {128, 128, 2}, 1, 1, 4, 9, 0, StateStart::goOn},
    {"Empty", {0, 4}, 0, 1, 1, 9, 0, StateStart::none},
};

class DenoiseTVHandBack : public ::testing::TestWithParam<HandBackCase> {};

// Prepares the start state for the gateway and the core alike, runs both, and then looks for
// elements that nobody wrote before it compares bits.
TEST_P(DenoiseTVHandBack, EveryElementOfTheStateIsWritten) {
    const HandBackCase& c = GetParam();
    const std::vector<double> x = seededValues(countOf(c.extents), 21u);
    // The iterations are a parameter because the call that makes the start state runs 7 of them,
    // whatever the case asks for.
    const auto settings = [&](double iterations) {
        Inputs list = denoiseInputs(c.extents, x, {0.2, iterations, c.tolerance, -kInf, c.boundary, c.coupling});
        for (const double v : {c.threads, 0.0, 0.0, 0.0, 1.0})  // threads, display, precision, rmsTolerance, spacing
            list.push_back(standin::makeScalar(v));
        return list;
    };
    Inputs arguments = settings(c.iterations);
    const std::int32_t rows = extent(c.extents, 0), cols = extent(c.extents, 1), slices = extent(c.extents, 2);
    // One thread, although the gateway uses the case's number, so the comparison also shows that
    // the split does not change a bit.
    TVDenoiseSettings core{0.2, static_cast<std::int32_t>(c.iterations), c.tolerance, -kInf,
                           c.boundary == 0 ? TVBoundary::zero : TVBoundary::replicate,
                           c.coupling == 0 ? TVCoupling::slices : TVCoupling::volume, 1};
    // The size of the progress arrays: one entry per slice, or one for a volume.
    const std::size_t entries = static_cast<std::size_t>(tvReportCount(slices, core.coupling, 1));
    // Each field holds as many numbers per element of x as the coupling has components; for {6, 5,
    // 3} as slices that is 90 * 2 = 180.
    const std::size_t field = x.size() * static_cast<std::size_t>(tvStateComponents(core.coupling));
    std::vector<double> startDual, startExtrapolated;
    std::vector<TVDenoiseProgress> startProgress(entries), endProgress(entries);
    if (c.start != StateStart::none) {
        const std::vector<Output> first = allOutputs(call(denoiseTVModule(), 7, settings(7)));
        ASSERT_EQ(first.size(), 7u);
        const bool warm = c.start == StateStart::warm;
        std::vector<double> progress = first[6].values;
        // A warm start keeps the dual but begins the method anew: momentum 1, no iterations done,
        // and infinity as the third entry of each column.
        if (warm)
            for (std::size_t e = 0; e < progress.size(); e += 3) progress[e] = 1, progress[e + 1] = 0, progress[e + 2] = kInf;
        startDual = first[4].values;
        // Without momentum the extrapolated field equals the dual, so a warm start passes the dual
        // twice.
        startExtrapolated = (warm ? first[4] : first[5]).values;
        // The host's progress is a 3 x n array of doubles and the core's a struct, so the columns
        // are unpacked and the iterations turned into an integer.
        for (std::size_t e = 0; e < entries; ++e)
            startProgress[e] = {progress[3 * e], static_cast<std::int64_t>(progress[3 * e + 1]), progress[3 * e + 2]};
        arguments.push_back(standin::makeDoubles(first[4].extents, startDual));
        arguments.push_back(standin::makeDoubles(first[5].extents, startExtrapolated));
        arguments.push_back(standin::makeDoubles(first[6].extents, progress));
    }
    // The core's arrays start at 12345 instead of the host's fresh pattern; an element that both
    // sides left unwritten would therefore differ.
    std::vector<double> y(x.size()), endDual(field, 12345.0), endExtrapolated(field, 12345.0);
    std::vector<TVDenoiseReport> reports(entries);
    TVDenoiseCarry carry;
    // The carry only borrows its pointers, so the vectors must stay alive and keep their size
    // until the core returns. With no start state those members keep their initial values, and the
    // three end pointers are set in every case.
    if (c.start != StateStart::none)
        carry = {startDual.data(), startExtrapolated.data(), startProgress.data(), nullptr, nullptr, nullptr};
    carry.endDual = endDual.data();
    carry.endExtrapolated = endExtrapolated.data();
    carry.endProgress = endProgress.data();
    // The history is left out with a null pointer, since only y and the state are compared.
    ASSERT_TRUE(tvDenoise(x.data(), rows, cols, slices, core, y.data(), reports.data(), nullptr, &carry).ok);
    const standin::CallResult result = call(denoiseTVModule(), 7, arguments);
    EXPECT_TRUE(result.faults.empty()) << result.faults.front();
    // Searches the log for the uninitialised create. If the gateway switched to the clearing one,
    // unwritten elements would read 0 and the check below would no longer find them.
    bool uninitialised = false;
    for (const standin::HostCall& hostCall : result.log)
        uninitialised = uninitialised || hostCall.function == "mxCreateUninitNumericArray_730";
    EXPECT_TRUE(uninitialised) << "the state is made by the uninitialised create";
    const std::vector<Output> outputs = allOutputs(result);
    ASSERT_EQ(outputs.size(), 7u);
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        // Elements that still hold the host's fill pattern were never written. All seven outputs
        // are searched, not only the state.
        const auto unwritten = std::count_if(outputs[k].values.begin(), outputs[k].values.end(),
                                             [](double v) { return standin::isFreshPattern(v); });
        EXPECT_EQ(unwritten, 0) << "output " << k + 1 << " of " << outputs[k].values.size() << " elements";
    }
    EXPECT_TRUE(sameBits(outputs[0].values, y)) << "y";
    EXPECT_TRUE(sameBits(outputs[4].values, endDual)) << "dual";
    EXPECT_TRUE(sameBits(outputs[5].values, endExtrapolated)) << "extrapolated";
    // Bounded by both counts, so neither the gateway's progress nor the core's is read past its
    // end when x has no elements.
    for (std::size_t e = 0; e < outputs[6].values.size() / 3 && e < entries; ++e) {
        EXPECT_EQ(outputs[6].values[3 * e], endProgress[e].momentum) << "entry " << e;
        EXPECT_EQ(outputs[6].values[3 * e + 1], static_cast<double>(endProgress[e].iterations)) << "entry " << e;
    }
}

INSTANTIATE_TEST_SUITE_P(Splits, DenoiseTVHandBack, ::testing::ValuesIn(kHandBackCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Refusals: identifier, exact message, no output, nothing created or left behind.
struct Refusal {
    // One refused call. The inputs are made by a function, so building the table creates no host
    // arrays.
    std::string name;
    std::function<Inputs()> make;
    std::string identifier;
    std::string message;
    // Two suffices for refusals of inputs. Only the rows about a state handed back in part ask for
    // five or six.
    int outputs = 2;  // asked for
};

void PrintTo(const Refusal& c, std::ostream* out) { *out << c.name; }

// A 2 x 2 image with the default settings, seven inputs in all. Each refusal starts from this list
// and spoils one thing.
Inputs validInputs() { return denoiseInputs({2, 2}, {1, 2, 3, 4}, {}); }

// Builds the table. The order within it does not matter, but the names become test names and must
// differ.
std::vector<Refusal> refusals() {
    std::vector<Refusal> cases;
    // Without inputs and with x alone; from two on, the rest has defaults.
    for (int given = 0; given < 2; ++given)
        cases.push_back({std::to_string(given) + "Inputs",
                         [given] {
                             Inputs list = validInputs();
                             list.resize(static_cast<std::size_t>(given));
                             return list;
                         },
                         "denoiseTV:notEnoughInputs",
                         "Expected at least two inputs (x and lambda); the call gave " +
                             std::to_string(given) + "."});

    // Makes a factory that swaps one input of the valid list. Everything is captured by value,
    // because the factories outlive this function.
    const auto replacing = [](std::size_t position, std::function<ArrayPtr()> make) {
        return [position, make] {
            Inputs list = validInputs();
            list[position] = make();
            return list;
        };
    };
    // Unlike the other gateways this one accepts single as well, so the message names both classes
    // while the identifier still says xNotRealDouble.
    const std::string real = "First input x must be a full, real double or single array; it is ";
    cases.push_back({"XInt16", replacing(0, [] { return standin::makeArray(mxINT16_CLASS, {2, 2}); }),
                     "denoiseTV:xNotRealDouble", real + "an int16 array. Convert it with double(x)."});
    cases.push_back({"XComplex", replacing(0, [] { return standin::makeArray(mxDOUBLE_CLASS, {2, 2}, mxCOMPLEX); }),
                     "denoiseTV:xNotRealDouble", real + "a complex double array."});
    cases.push_back({"XSparse", replacing(0, [] { return standin::makeSparse(3, 3, 2); }),
                     "denoiseTV:xNotRealDouble", real + "a sparse double array. Convert it with full(x)."});
    // Coupling is 0 here, and with it a fourth extent is refused; the message therefore does not
    // mention 4D.
    cases.push_back({"XFourDimensional", replacing(0, [] { return standin::makeArray(mxDOUBLE_CLASS, {1, 1, 1, 2}); }),
                     "", "First input x must be either 2D or 3D."});
    // 2^31 elements, one beyond the limit, in an array that has no data; the refusal has to come
    // from the extents alone.
    cases.push_back({"XTooLarge", replacing(0, [] { return standin::makeUnbacked({1024, 1024, 2048}); }),
                     "denoiseTV:tooLarge",
                     "First input x, of size 1024x1024x2048, is too large: every extent and the element "
                     "count (M*N*P) must be at most 2147483647."});

    // The index into the input list next to the ordinal the message uses, one-based and written as
    // a word.
    const struct {
        std::size_t position;
        const char* word;
        const char* name;
    } settings[] = {{1, "Second", "lambda"},    {2, "Third", "iterations"}, {3, "Fourth", "tolerance"},
                    {4, "Fifth", "lowerBound"}, {5, "Sixth", "boundary"},   {6, "Seventh", "coupling"}};
    const std::string value = " must be a full, real double array with at least one element; it is ";
    // Each setting is tried once without elements and once in a wrong class. These two rows also
    // fix the order of the identifier: the input's name, then the condition.
    for (const auto& s : settings) {
        const std::string input = std::string(s.word) + " input " + s.name;
        cases.push_back({std::string(s.name) + "Empty",
                         replacing(s.position, [] { return standin::makeArray(mxDOUBLE_CLASS, {0, 1}); }),
                         std::string("denoiseTV:") + s.name + "Empty", input + value + "an empty double array."});
        cases.push_back({std::string(s.name) + "Int32",
                         replacing(s.position, [] { return standin::makeArray(mxINT32_CLASS, {1, 1}); }),
                         std::string("denoiseTV:") + s.name + "NotRealDouble",
                         input + value + "an int32 array. Convert it with double(" + s.name + ")."});
    }

    // Values of the right class and size but out of range. The expected text includes how the
    // number is printed: -0 keeps its sign, infinities read Inf and -Inf, and 2147483648 is
    // written without an exponent.
    const struct {
        const char* name;
        std::size_t position;
        double value;
        const char* condition;
        const char* message;
    } outOfRange[] = {
        {"LambdaZero", 1, 0.0, "lambda", "Second input lambda must be positive and finite; it is 0."},
        {"LambdaNegativeZero", 1, -0.0, "lambda", "Second input lambda must be positive and finite; it is -0."},
        {"LambdaNegative", 1, -0.25, "lambda", "Second input lambda must be positive and finite; it is -0.25."},
        {"LambdaInfinite", 1, kInf, "lambda", "Second input lambda must be positive and finite; it is Inf."},
        {"LambdaNaN", 1, kNaN, "lambda", "Second input lambda must be positive and finite; it is NaN."},
        {"IterationsNegative", 2, -1.0, "iterations",
         "Third input iterations must be a whole number from 0 to 2147483647; it is -1."},
        {"IterationsFraction", 2, 2.5, "iterations",
         "Third input iterations must be a whole number from 0 to 2147483647; it is 2.5."},
        {"IterationsBeyond31Bits", 2, 2147483648.0, "iterations",
         "Third input iterations must be a whole number from 0 to 2147483647; it is 2147483648."},
        {"IterationsNaN", 2, kNaN, "iterations",
         "Third input iterations must be a whole number from 0 to 2147483647; it is NaN."},
        {"ToleranceNegative", 3, -1e-3, "tolerance",
         "Fourth input tolerance must be a finite real scalar >= 0; it is -0.001."},
        {"ToleranceInfinite", 3, kInf, "tolerance",
         "Fourth input tolerance must be a finite real scalar >= 0; it is Inf."},
        {"LowerBoundNaN", 4, kNaN, "lowerBound", "Fifth input lowerBound must be a real scalar below Inf (-Inf: no bound); it is NaN."},
        {"LowerBoundInfinite", 4, kInf, "lowerBound", "Fifth input lowerBound must be a real scalar below Inf (-Inf: no bound); it is Inf."},
        {"BoundaryTwo", 5, 2.0, "boundary", "Sixth input boundary must be 0 (zero) or 1 (replicate); it is 2."},
        {"BoundaryHalf", 5, 0.5, "boundary", "Sixth input boundary must be 0 (zero) or 1 (replicate); it is 0.5."},
        {"BoundaryMinusInfinity", 5, -kInf, "boundary",
         "Sixth input boundary must be 0 (zero) or 1 (replicate); it is -Inf."},
        {"CouplingMinusOne", 6, -1.0, "coupling",
         "Seventh input coupling must be 0 (slices), 1 (volume) or 2 (channels); it is -1."},
        {"CouplingTiny", 6, 1e-300, "coupling",
         "Seventh input coupling must be 0 (slices), 1 (volume) or 2 (channels); it is 1e-300."},
        {"CouplingThree", 6, 3.0, "coupling",
         "Seventh input coupling must be 0 (slices), 1 (volume) or 2 (channels); it is 3."},
    };
    // The value is copied out of the row into the factory, and the identifier is the input's name
    // with "Invalid" after it.
    for (const auto& r : outOfRange)
        cases.push_back({r.name, replacing(r.position, [value = r.value] { return standin::makeScalar(value); }),
                         std::string("denoiseTV:") + r.condition + "Invalid", r.message});

    // Every setting is one number: the extension once read the first of several and
    // went on, and took inputs beyond the eighth without a word.
    const auto appending = [](std::vector<double> values) {
        // Adds scalars behind the seven valid inputs, so the first is threads. {1, 0, 2} gives
        // threads 1, display 0 and the invalid precision 2.
        return [values] {
            Inputs list = validInputs();
            for (const double v : values) list.push_back(standin::makeScalar(v));
            return list;
        };
    };
    const std::string many = " must be a real double scalar; it has ";
    // lambda is one number or an array of the size of x, every element >= 0 and finite.
    const std::string sized = "Second input lambda must be one number or an array of the size of x; it has ";
    // Three elements fit neither one number nor the four elements of x.
    cases.push_back({"LambdaVector", replacing(1, [] { return standin::makeDoubles({1, 3}, {0.1, 0.2, 0.3}); }),
                     "denoiseTV:lambdaSizeMismatch", sized + "3 elements, x 4."});
    // The count agrees with x but the shape does not, 4 x 1 against 2 x 2, which is why the
    // message can say 4 elements on both sides.
    cases.push_back({"LambdaOfAnotherShape", replacing(1, [] { return standin::makeDoubles({4, 1}, {0.1, 0.2, 0.3, 0.4}); }),
                     "denoiseTV:lambdaSizeMismatch", sized + "4 elements, x 4."});
    // An array gets a wording of its own: unlike for a scalar, there is no "with at least one
    // element".
    cases.push_back({"LambdaArrayInt32", replacing(1, [] { return standin::makeArray(mxINT32_CLASS, {2, 2}); }),
                     "denoiseTV:lambdaNotRealDouble",
                     "Second input lambda must be a full, real double array; it is an int32 array. "
                     "Convert it with double(lambda)."});
    const std::string elements = "Second input lambda must be at least 0 and finite in every element; it is ";
    const struct {
        const char* name;
        double value;
        const char* shown;
    } badWeights[] = {{"LambdaArrayNegative", -0.5, "-0.5"}, {"LambdaArrayNaN", kNaN, "NaN"},
                      {"LambdaArrayInfinite", kInf, "Inf"}};
    // The bad value is the third element, behind a valid 0.0, so the check must go on past the
    // first element and accept a zero on its way.
    for (const auto& w : badWeights)
        cases.push_back({w.name, replacing(1, [value = w.value] { return standin::makeDoubles({2, 2}, {0.1, 0.0, value, 0.2}); }),
                         "denoiseTV:lambdaInvalid", elements + w.shown + "."});
    // A lambda per pixel (x's size without its last extent) is coupled channels'
    // alone, and with them an array of the size of x must repeat it in every channel.
    const auto colour = [](standin::Extents lambdaExtents, std::vector<double> lambda, double coupling) {
        // Uses a 2 x 2 x 2 x, for which a lambda per pixel is 2 x 2 and one of the size of x has 8
        // elements; the coupling decides which of them is allowed.
        return [lambdaExtents, lambda, coupling] {
            Inputs list = denoiseInputs({2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}, {});
            list[1] = standin::makeDoubles(lambdaExtents, lambda);
            list[6] = standin::makeScalar(coupling);
            return list;
        };
    };
    const std::string withPixels =
        "Second input lambda must be one number, an array of the size of x or, with coupling 2 "
        "(channels), one of the size of x without its last extent (a lambda per pixel); it has ";
    // Fits neither size, and as x has a third extent the message offers the lambda per pixel too.
    // The 2D cases above get the shorter text.
    cases.push_back({"LambdaOfNeitherSizeBesideAStack", colour({2, 1}, {0.1, 0.2}, 2),
                     "denoiseTV:lambdaSizeMismatch", withPixels + "2 elements, x 8."});
    cases.push_back({"LambdaPerPixelWithSlices", colour({2, 2}, {0.1, 0.2, 0.0, 0.3}, 0),
                     "denoiseTV:lambdaSizeMismatch",
                     "Second input lambda must be an array of the size of x with coupling 0 (slices) "
                     "and 1 (volume) (one of the size of x without its last extent, a lambda per "
                     "pixel, is for coupling 2 (channels)); it has 4 elements, x 8."});
    cases.push_back({"LambdaPerPixelWithVolume", colour({2, 2}, {0.1, 0.2, 0.0, 0.3}, 1),
                     "denoiseTV:lambdaSizeMismatch",
                     "Second input lambda must be an array of the size of x with coupling 0 (slices) "
                     "and 1 (volume) (one of the size of x without its last extent, a lambda per "
                     "pixel, is for coupling 2 (channels)); it has 4 elements, x 8."});
    // The two channels agree in three pixels and differ in the last, 0.3 against 0.31. A check of
    // the size or of the first elements alone would let it through.
    cases.push_back({"LambdaOfTheSizeOfXDifferingAcrossChannels",
                     colour({2, 2, 2}, {0.1, 0.2, 0.0, 0.3, 0.1, 0.2, 0.0, 0.31}, 2),
                     "denoiseTV:lambdaSizeMismatch",
                     "Second input lambda must be one lambda per pixel with coupling 2 (channels), "
                     "whose channels share the norm of a pixel: an array of the size of x without "
                     "its last extent, or of the size of x with the same lambda in every channel; "
                     "it has 8 elements, x 8."});
    // spacing: [h], [hy hx] or [hy hx hz], positive and finite, the twelfth input.
    const auto spaced = [](std::function<ArrayPtr()> make) {
        // Fills inputs eight to eleven with valid values to bring spacing to the twelfth place.
        return [make] {
            Inputs list = validInputs();
            list.push_back(standin::makeScalar(1));
            list.push_back(standin::makeScalar(0));
            list.push_back(standin::makeScalar(0));
            list.push_back(standin::makeScalar(0));
            list.push_back(make());
            return list;
        };
    };
    const std::string spacing = "Twelfth input spacing must be positive and finite in every element; it is ";
    const struct {
        const char* name;
        std::vector<double> values;
        const char* shown;
    } badSpacings[] = {{"SpacingZero", {1.0, 0.0}, "0"}, {"SpacingNegative", {-2.0, 1.0, 1.0}, "-2"},
                       {"SpacingNaN", {1.0, 1.0, kNaN}, "NaN"}, {"SpacingInfinite", {kInf, 1.0}, "Inf"}};
    // The bad entry stands first, second or third, so each position has to be checked; the message
    // shows the first value that fails.
    for (const auto& h : badSpacings)
        cases.push_back({h.name, spaced([values = h.values] { return standin::makeDoubles({1, values.size()}, values); }),
                         "denoiseTV:spacingInvalid", spacing + h.shown + "."});
    // One number is worded without "in every element", which is why this row does not share the
    // text of the arrays.
    cases.push_back({"SpacingScalarZero", spaced([] { return standin::makeScalar(0.0); }), "denoiseTV:spacingInvalid",
                     "Twelfth input spacing must be positive and finite; it is 0."});
    cases.push_back({"SpacingEmpty", spaced([] { return standin::makeArray(mxDOUBLE_CLASS, {1, 0}); }),
                     "denoiseTV:spacingInvalid",
                     "Twelfth input spacing must be [h], [hy hx] or [hy hx hz]; it is an array of 0 elements."});
    // Four ones are valid as values, so only the count can be the reason for the refusal.
    cases.push_back({"SpacingFourElements", spaced([] { return standin::makeDoubles({4, 1}, {1, 1, 1, 1}); }),
                     "denoiseTV:spacingInvalid",
                     "Twelfth input spacing must be [h], [hy hx] or [hy hx hz]; it is an array of 4 elements."});
    cases.push_back({"SpacingInt32", spaced([] { return standin::makeArray(mxINT32_CLASS, {1, 2}); }),
                     "denoiseTV:spacingNotRealDouble",
                     "Twelfth input spacing must be a full, real double array; it is an int32 array. "
                     "Convert it with double(spacing)."});
    // Four equal values are still refused: a setting must be one number, whatever its elements
    // hold.
    cases.push_back({"IterationsMatrix", replacing(2, [] { return standin::makeDoubles({2, 2}, {5, 5, 5, 5}); }),
                     "denoiseTV:iterationsNotScalar", "Third input iterations" + many + "4 elements."});
    // The valid list ends before threads, so this input is appended, not replaced.
    cases.push_back({"ThreadsVector",
                     [] {
                         Inputs list = validInputs();
                         list.push_back(standin::makeDoubles({2, 1}, {1, 2}));
                         return list;
                     },
                     "denoiseTV:threadsNotScalar", "Eighth input threads" + many + "2 elements."});
    // Four extents only with coupling channels (x(:, :, p, c)), never five; P * C
    // counts against the limit as one extent, formed without overflow.
    const auto colourStack = [](standin::Extents extents, double coupling) {
        // x has no data behind it, so these calls can end well only if the extents are refused
        // before an element is read.
        return [extents, coupling] {
            Inputs list = validInputs();
            list[0] = standin::makeUnbacked(extents);
            list[6] = standin::makeScalar(coupling);
            return list;
        };
    };
    // With coupling 0 and 1 a fourth extent has no meaning, however small the array is.
    cases.push_back({"FourExtentsWithoutChannels", colourStack({2, 2, 2, 2}, 0.0), "",
                     "First input x must be either 2D or 3D."});
    cases.push_back({"FourExtentsAsVolume", colourStack({2, 2, 2, 2}, 1.0), "",
                     "First input x must be either 2D or 3D."});
    // With channels the message allows 4D, so its text differs from that of the two rows above.
    cases.push_back({"FiveExtentsWithChannels", colourStack({2, 2, 1, 2, 2}, 2.0), "",
                     "First input x must be 2D, 3D or 4D."});
    const std::string tooLarge = "First input x, of size ";
    // P * C is 2 * 1073741824 = 2^31, one beyond the limit. The message shows the product as the
    // third extent, not the four extents of x.
    cases.push_back({"ColourStackBeyond32Bits", colourStack({1, 1, 2, 1073741824}, 2.0),
                     "denoiseTV:tooLarge",
                     tooLarge + "1x1x2147483648, is too large: every extent and the element count "
                                "(M*N*P) must be at most 2147483647."});
    // P * C would be 3 * 2^32, yet the message shows 2147483648: a product beyond the limit is
    // stated as the limit plus one.
    cases.push_back({"ColourImagesBeyond32Bits", colourStack({1, 1, 4294967296u, 3}, 2.0),
                     "denoiseTV:tooLarge",
                     tooLarge + "1x1x2147483648, is too large: every extent and the element count "
                                "(M*N*P) must be at most 2147483647."});
    cases.push_back({"DisplayTwo", appending({1, 2}), "denoiseTV:displayInvalid",
                     "Ninth input display must be 0 (print nothing) or 1 (every check); it is 2."});
    cases.push_back({"PrecisionTwo", appending({1, 0, 2}), "denoiseTV:precisionInvalid",
                     "Tenth input precision must be 0 (in the class of x) or 1 (in double); it is 2."});
    cases.push_back({"RMSToleranceNegative", appending({1, 0, 0, -1}), "denoiseTV:rmsToleranceInvalid",
                     "Eleventh input rmsTolerance must be a finite real scalar >= 0; it is -1."});
    cases.push_back({"RMSToleranceNaN", appending({1, 0, 0, kNaN}), "denoiseTV:rmsToleranceInvalid",
                     "Eleventh input rmsTolerance must be a finite real scalar >= 0; it is NaN."});
    const std::string most = "Expected at most fifteen inputs (x, lambda, iterations, tolerance, lowerBound, "
                             "boundary, coupling, threads, display, precision, rmsTolerance, spacing and the "
                             "state's dual, extrapolated and progress); the call gave ";
    // Seven valid inputs and nine more make sixteen. The sevens stand where a state would be, so
    // the count has to be refused before the state is looked at.
    cases.push_back({"SixteenInputs", appending({1, 0, 0, 0, 1, 7, 7, 7, 7}), "denoiseTV:tooManyInputs",
                     most + "16."});

    // The state, after threads, display, precision, rmsTolerance and spacing: all three arrays or none, each
    // fitting x (2 x 2, 'slices': a field
    // of 2 x 2 x 1 x 2 and a progress of 3 x 1) and holding what a call could leave.
    const std::string partial = "A state takes three inputs (dual, extrapolated and progress); the call gave ";
    // The valid seven, then threads to spacing, make twelve; the thirteenth input is a state with
    // one of its three arrays.
    cases.push_back({"StateOneInput", appending({1, 0, 0, 0, 1, 0}), "denoiseTV:stateInvalid", partial + "1."});
    cases.push_back({"StateTwoInputs", appending({1, 0, 0, 0, 1, 0, 0}), "denoiseTV:stateInvalid", partial + "2."});
    // Appends valid inputs eight to twelve and then a state of the given shapes. Only the dual
    // takes the class that is passed; the extrapolated field is a double array of the same
    // extents.
    const auto withState = [](standin::Extents dual, standin::Extents progress, std::vector<double> columns,
                              mxClassID dualClass = mxDOUBLE_CLASS) {
        // Copies the extents, the columns and the class, since the factory runs long after the
        // arguments are gone.
        return [=] {
            Inputs list = validInputs();
            list.push_back(standin::makeScalar(1));
            list.push_back(standin::makeScalar(0));
            list.push_back(standin::makeScalar(0));
            list.push_back(standin::makeScalar(0));
            list.push_back(standin::makeScalar(1));
            list.push_back(dualClass == mxDOUBLE_CLASS
                               ? standin::makeDoubles(dual, std::vector<double>(countOf(dual), 0.0))
                               : standin::makeArray(dualClass, dual));
            list.push_back(standin::makeDoubles(dual, std::vector<double>(countOf(dual), 0.0)));
            list.push_back(standin::makeDoubles(progress, columns));
            return list;
        };
    };
    const std::string field = "The state's dual field does not fit this call: it needs 2-by-2-by-1-by-2 "
                              "(x's size, 2 components for 'slices').";
    // Three scalars are a complete state by count, but none fits. The dual is the one reported, so
    // it is checked first.
    cases.push_back({"StateScalars", appending({1, 0, 0, 0, 1, 7, 7, 7}), "denoiseTV:stateMismatch", field});
    // Three components are the field of a volume, while the call couples slices and needs two.
    cases.push_back({"StateOfAVolume", withState({2, 2, 1, 3}, {3, 1}, {1, 0, kInf}), "denoiseTV:stateMismatch",
                     field});
    cases.push_back({"StateOfAnotherSize", withState({2, 3, 1, 2}, {3, 1}, {1, 0, kInf}),
                     "denoiseTV:stateMismatch", field});
    // 2 x 2 has the size of x but lacks the components, so it holds 4 numbers where 8 are needed.
    cases.push_back({"StateWithoutComponents", withState({2, 2}, {3, 1}, {1, 0, kInf}),
                     "denoiseTV:stateMismatch", field});
    // The fields fit and the progress has a column too many: x is one slice, so one column is
    // expected.
    cases.push_back({"StateOfTwoSlices", withState({2, 2, 1, 2}, {3, 2}, {1, 0, kInf, 1, 0, kInf}),
                     "denoiseTV:stateMismatch",
                     "The state's progress does not fit this call: it needs 3-by-1 (one column per slice)."});
    // The class is refused under the input's own name, stateDual, before its fit to the call is
    // judged.
    cases.push_back({"StateSingle", withState({2, 2, 1, 2}, {3, 1}, {1, 0, kInf}, mxSINGLE_CLASS),
                     "denoiseTV:stateDualNotRealDouble",
                     "Thirteenth input stateDual must be a full, real double array; it is a single array. "
                     "Convert it with double(stateDual)."});
    const std::string progress = "The state's progress must hold a momentum >= 1 and a whole number of "
                                 "iterations from 0 to 2^53 in each column; column 1 holds ";
    // Momentum 0.5 is below 1, where a fresh run begins. The message shows both numbers of the
    // column, whichever of them is wrong.
    cases.push_back({"StateMomentumBelowOne", withState({2, 2, 1, 2}, {3, 1}, {0.5, 0, kInf}),
                     "denoiseTV:stateInvalid", progress + "0.5 and 0."});
    // A NaN is neither below 1 nor at least 1, so the check has to be written to accept good
    // values, not to reject small ones.
    cases.push_back({"StateMomentumNaN", withState({2, 2, 1, 2}, {3, 1}, {kNaN, 0, kInf}),
                     "denoiseTV:stateInvalid", progress + "NaN and 0."});
    cases.push_back({"StateIterationsFraction", withState({2, 2, 1, 2}, {3, 1}, {1, 2.5, kInf}),
                     "denoiseTV:stateInvalid", progress + "1 and 2.5."});
    cases.push_back({"StateOfASingleXInSingle",
                     [withState] {
                         Inputs list = withState({2, 2, 1, 2}, {3, 1}, {1, 0, kInf})();
                         // The state itself is valid, but x is single and precision 0 keeps the
                         // computation in single, while the state's arrays hold doubles.
                         list[0] = standin::makeArray(mxSINGLE_CLASS, {2, 2});
                         return list;
                     },
                     "denoiseTV:stateInvalid",
                     "A single x computed in single carries no state: compute it in double (precision 1, "
                     "'Precision','double') to take or hand back one."});
    cases.push_back({"StateOfCoupledChannels",
                     [withState] {
                         Inputs list = withState({2, 2, 1, 2}, {3, 1}, {1, 0, kInf})();
                         // The state has the shape for slices; the coupling is refused before that
                         // shape could matter.
                         list[6] = standin::makeScalar(2);  // coupling channels
                         return list;
                     },
                     "denoiseTV:stateInvalid", "Coupled channels carry no state: a state is for slices or a volume."});
    cases.push_back({"StateIterationsNegative", withState({2, 2, 1, 2}, {3, 1}, {1, -1, kInf}),
                     "denoiseTV:stateInvalid", progress + "1 and -1."});
    // The state goes back as all three outputs or none: five or six outputs have
    // slots for part of it only (the host gives a call as many slots as it asks for).
    const std::string handedBack =
        "A state is handed back as three outputs (dual, extrapolated and progress); the call asked for ";
    // Outputs five to seven are the state, so five requested outputs ask for one of its arrays.
    // This is refused although no state was passed in.
    cases.push_back({"StateOneOutput", validInputs, "denoiseTV:stateInvalid", handedBack + "1 of them.", 5});
    // Six outputs ask for two of the three arrays. The state passed in is complete and valid, so
    // it cannot be what is refused.
    cases.push_back({"StateTwoOutputs", withState({2, 2, 1, 2}, {3, 1}, {1, 0, kInf}), "denoiseTV:stateInvalid",
                     handedBack + "2 of them.", 6});
    return cases;
}

// The parameter pairs a refusal with the way the host unwinds from it.
class DenoiseTVRefusal : public ::testing::TestWithParam<std::tuple<Refusal, RaiseMode>> {};

// Works like the test of the other two gateways, but asks for as many outputs as the case says and
// expects all of those slots to stay empty.
TEST_P(DenoiseTVRefusal, RaisesItsErrorAndLeavesNothing) {
    const auto& [c, mode] = GetParam();
    const Inputs arguments = c.make();
    const standin::CallResult result = call(denoiseTVModule(), c.outputs, arguments, mode);
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.errorIdentifier, c.identifier);
    EXPECT_EQ(result.errorMessage, c.message);
    EXPECT_EQ(result.slotsAssigned, std::vector<bool>(static_cast<std::size_t>(c.outputs), false));
    // Searching backwards from position 0 can only match at the start of the name, so 0 means that
    // a function beginning with mxCreate was called. The prefix covers the uninitialised create as
    // well.
    for (const standin::HostCall& hostCall : result.log)
        EXPECT_NE(hostCall.function.rfind("mxCreate", 0), 0u) << "an output was created before the error";
    EXPECT_EQ(result.arraysLeftToHost, 0);
    EXPECT_TRUE(result.faults.empty()) << result.faults.front();
    // The call must end with the raised error. Rows without an identifier use the function that
    // takes a message only.
    EXPECT_EQ(result.log.back().function, c.identifier.empty() ? "mexErrMsgTxt" : "mexErrMsgIdAndTxt");
    // A second run of the same call, to count the heap blocks and host arrays that remain after
    // the unwinding.
    const Leftovers left = leftoversOf(denoiseTVModule(), c.outputs, arguments, mode);
    EXPECT_EQ(left.blocks, 0);
    EXPECT_EQ(left.arrays, 0);
}

// The table runs once per raise mode, since an error that leaves by longjmp runs no destructors
// where a C++ exception would.
INSTANTIATE_TEST_SUITE_P(Table, DenoiseTVRefusal,
                         ::testing::Combine(::testing::ValuesIn(refusals()), ::testing::ValuesIn(kRaiseModes)),
                         [](const auto& info) {
                             return std::get<0>(info.param).name + "_" + modeName(std::get<1>(info.param));
                         });

}  // namespace
