// The smoothen deliverable, called through the stand-in host as a host calls it:
// the denoiser's figures through the gateway, argument decoding (lower bound,
// iteration truncation, ignored extras), output shapes, bit-identity with the
// core, and the exact host calls of a successful call.
#include <cmath>
#include <limits>
#include <optional>

#include "constraint_projection.h"
#include "gateway_support.h"
#include "malloc_probe.h"
#include "overflow_cases.h"
#include "test_images.h"
#include "tv2d_on3d_denoiser.h"

using namespace gatewaytest;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Also serves, negated, as the lower bound that constrains nothing.
constexpr double kInf = std::numeric_limits<double>::infinity();

// smoothen(x, lambda, iterations[, lowerBound]) with scalar arguments.
Inputs smoothenInputs(const standin::Extents& extents, const std::vector<double>& x, double lambda,
                      double iterations, std::optional<double> lowerBound = std::nullopt) {
    Inputs list = inputs(standin::makeDoubles(extents, x), standin::makeScalar(lambda),
                         standin::makeScalar(iterations));
    // Left out of the list entirely when not given, not passed as 0.0, so that the gateway's own
    // default is what gets exercised.
    if (lowerBound) list.push_back(standin::makeScalar(*lowerBound));
    return list;
}

// For calls that must succeed with one output; tests that need the log or the error use call()
// directly.
Output runSmoothen(const Inputs& arguments, int nlhs = 1) {
    return onlyOutput(call(smoothenModule(), nlhs, arguments));
}

// The core on the same data, for bit-identity.
std::vector<double> coreDenoise(const std::vector<double>& x, std::int32_t rows, std::int32_t cols,
                                std::int32_t slices, double lambda, std::int32_t iterations,
                                double lowerBound) {
    // Declared before the denoiser, which is given its address, so it is destroyed after it.
    const ThresholdConstraintProjectionFunc projection(lowerBound);
    TV2DOn3DDenoiser denoiser(rows, cols, slices, &projection);
    // Prefilled with a value no case expects, so an element that the core failed to write would
    // show up as a mismatch.
    std::vector<double> y(x.size(), 12345.0);
    denoiser.denoise(x.data(), lambda, iterations, y.data());
    return y;
}

// The iterations are a double because the host passes them so, which lets a row hold 2.9, NaN or
// infinity. An empty lowerBound makes a three-input call. Both x and expected are listed column by
// column.
struct FigureCase {
    const char* name;
    standin::Extents extents;
    std::vector<double> x;
    double lambda;
    double iterations;
    std::optional<double> lowerBound;
    std::vector<double> expected;
};

void PrintTo(const FigureCase& c, std::ostream* out) { *out << c.name; }

const FigureCase kFigureCases[] = {
    {"OneByOneNoIteration", {1, 1}, {1.0}, 1.0, 0, {}, {1.0}},
    {"OneByOneOneIteration", {1, 1}, {1.0}, 1.0, 1, {}, {0.75}},
    {"OneByOneTwoIterations", {1, 1}, {1.0}, 1.0, 2, {}, {0.5096712140390023}},
    {"ThreeByThreeOnesLastRowAndColumnMove", {3, 3}, std::vector<double>(9, 1.0), 0.1, 1, {},
     {1.0, 1.0, 0.9, 1.0, 1.0, 0.9, 0.9, 0.9, 0.8585786437626906}},
    {"TwoByOne", {2, 1}, {1.0, 3.0}, 1.0, 1, {}, {1.125, 2.0}},
    {"OneByTwo", {1, 2}, {1.0, 3.0}, 1.0, 1, {}, {1.125, 2.0}},
    {"DefaultLowerBoundClampsToZero", {1, 1}, {-2.0}, 1.0, 3, {}, {0.0}},
    {"LowerBoundAppliedWithoutIterations", {1, 1}, {0.2}, 1.0, 0, 0.5, {0.5}},
    {"NegativeZeroStaysNegativeZero", {1, 1}, {-0.0}, 1.0, 0, {}, {-0.0}},
    {"IterationsTruncatedTowardZero", {1, 1}, {1.0}, 1.0, 2.9, {}, {0.5096712140390023}},
    {"NegativeFractionRunsNoIteration", {1, 1}, {1.0}, 1.0, -0.5, {}, {1.0}},
    // NaN and counts beyond 32 bits become -2^31: no iteration (never 2^31 - 1 of them).
    {"NaNIterationsRunNone", {1, 1}, {1.0}, 1.0, kNaN, {}, {1.0}},
    {"HugeIterationsRunNone", {1, 1}, {1.0}, 1.0, 1e10, {}, {1.0}},
    {"HugeNegativeIterationsRunNone", {1, 1}, {1.0}, 1.0, -1e10, {}, {1.0}},
    {"InfiniteIterationsRunNone", {1, 1}, {1.0}, 1.0, kInf, {}, {1.0}},
    {"LambdaZeroGivesNaN", {2, 1}, {1.0, 3.0}, 0.0, 1, {}, {kNaN, kNaN}},
    {"NegativeZeroLambdaGivesNaN", {2, 1}, {1.0, 3.0}, -0.0, 1, {}, {kNaN, kNaN}},
    {"NaNLambdaGivesNaN", {1, 1}, {1.0}, kNaN, 0, {}, {kNaN}},
    {"InfiniteLambdaGivesNaN", {1, 1}, {1.0}, kInf, 0, {}, {kNaN}},
};

class SmoothenFigures : public ::testing::TestWithParam<FigureCase> {};

// One call per row, checked for shape as well as content. The comparison tells -0.0 from 0.0,
// which the NegativeZeroStaysNegativeZero row depends on.
TEST_P(SmoothenFigures, GatewayGivesTheDenoisersExactResult) {
    const FigureCase& c = GetParam();
    const Output y = runSmoothen(smoothenInputs(c.extents, c.x, c.lambda, c.iterations, c.lowerBound));
    EXPECT_EQ(y.extents, c.extents);
    EXPECT_TRUE(sameBitsAnyNaN(y.values, c.expected));  // NaN payloads are not fixed
}

// The case name becomes part of the test name, so names must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Figures, SmoothenFigures, ::testing::ValuesIn(kFigureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Carries no expected values: the input is generated from the extents and the core supplies the
// reference. The iterations are whole numbers, because the test casts them to 32 bits for the
// core.
struct CoreCase {
    const char* name;
    standin::Extents extents;
    double lambda;
    double iterations;
    std::optional<double> lowerBound;
};

void PrintTo(const CoreCase& c, std::ostream* out) { *out << c.name; }

// The rows mix images and stacks, default and explicit bounds. With 1 x 1 x 4 a slice is a single
// element, and a bound of minus infinity makes the projection change nothing.
const CoreCase kCoreCases[] = {
    {"Image7x5", {7, 5}, 0.3, 10, {}},
    {"Stack4x6x3WithLowerBound", {4, 6, 3}, 0.05, 25, 0.1},
    {"Stack1x1x4", {1, 1, 4}, 0.5, 3, {}},
    {"NoConstraintWithMinusInfinity", {5, 4}, 0.2, 7, -kInf},
    {"NegativeLowerBound", {3, 3, 2}, 0.7, 4, -0.5},
};

class SmoothenMatchesCore : public ::testing::TestWithParam<CoreCase> {};

TEST_P(SmoothenMatchesCore, SameBitsAsTheCoreOnTheSameData) {
    const CoreCase& c = GetParam();
    const std::int32_t rows = static_cast<std::int32_t>(c.extents[0]);
    const std::int32_t cols = static_cast<std::int32_t>(c.extents[1]);
    // An image has two extents only, and the core takes it as a stack of one slice.
    const std::int32_t slices = c.extents.size() > 2 ? static_cast<std::int32_t>(c.extents[2]) : 1;
    const std::vector<double> x = seededValues(static_cast<std::size_t>(rows) * cols * slices, 7u);
    const Output y = runSmoothen(smoothenInputs(c.extents, x, c.lambda, c.iterations, c.lowerBound));
    EXPECT_EQ(y.extents, c.extents);
    // The core is handed 0.0 explicitly where the gateway was given no bound, so equal bits also
    // prove the gateway's default. No allowance is made for differing NaNs here.
    EXPECT_TRUE(sameBits(y.values, coreDenoise(x, rows, cols, slices, c.lambda,
                                               static_cast<std::int32_t>(c.iterations),
                                               c.lowerBound.value_or(0.0))));
    // Checked directly as well, so that a wrong default would not pass merely because both sides
    // shared it. A -0.0 satisfies v >= 0.0.
    if (!c.lowerBound) {  // three inputs: the bound is 0.0
        for (const double v : y.values) EXPECT_TRUE(std::isnan(v) || v >= 0.0) << v;
    }
}

INSTANTIATE_TEST_SUITE_P(Core, SmoothenMatchesCore, ::testing::ValuesIn(kCoreCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Dual steps that overflow, through the host as a user makes the call: the row's
// outcome (finite, x itself, or NaN for lambda = 0) and the core's bits.
class SmoothenOverflow : public ::testing::TestWithParam<OverflowCase> {};

// The bound is always passed, so these are four-input calls. Two checks complement each other:
// hasOutcome judges the values by the row's expectation, and the comparison with the core ties the
// gateway to it. NaNs may differ in their bits because the lambda = 0 rows produce them.
TEST_P(SmoothenOverflow, HasTheOutcomeAndTheCoresBits) {
    const OverflowCase& c = GetParam();
    const Output y = runSmoothen(smoothenInputs(
        {static_cast<std::uint64_t>(c.rows), static_cast<std::uint64_t>(c.cols)}, c.x, c.lambda,
        c.iterations, c.lowerBound));
    EXPECT_TRUE(hasOutcome(c, y.values));
    EXPECT_TRUE(sameBitsAnyNaN(y.values, coreDenoise(c.x, c.rows, c.cols, 1, c.lambda,
                                                     c.iterations, c.lowerBound)));
}

INSTANTIATE_TEST_SUITE_P(Overflow, SmoothenOverflow, ::testing::ValuesIn(overflowCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The two calls differ only in the fourth input. By default -2 is raised to 0; with minus infinity
// as the bound the result stays below zero, which shows that the clamp, not the smoothing,
// produced the 0.
TEST(Smoothen, MinusInfinityLowerBoundLetsValuesGoNegative) {
    const Output clamped = runSmoothen(smoothenInputs({1, 1}, {-2.0}, 1.0, 3));
    const Output free = runSmoothen(smoothenInputs({1, 1}, {-2.0}, 1.0, 3, -kInf));
    // Stops the test before values[0] is read from an empty vector.
    ASSERT_EQ(free.values.size(), 1u);
    EXPECT_EQ(clamped.values, std::vector<double>{0.0});
    EXPECT_LT(free.values[0], 0.0);
}

// Denoises three slices together and then one at a time. Any coupling between neighbouring slices,
// or state carried from one to the next, would change some bits.
TEST(Smoothen, EverySliceOfAStackIsDenoisedOnItsOwn) {
    const std::vector<double> stack = seededValues(4 * 3 * 3, 11u);
    const Output whole = runSmoothen(smoothenInputs({4, 3, 3}, stack, 0.25, 6));
    // The slices are cut out of this vector by position below, so its length has to be right
    // first.
    ASSERT_EQ(whole.values.size(), stack.size());
    for (std::size_t k = 0; k < 3; ++k) {
        // A 4 x 3 slice has 12 elements and slices lie one after another, so slice k = 1 is the
        // range from 12 up to, not including, 24.
        const std::vector<double> slice(stack.begin() + 12 * k, stack.begin() + 12 * (k + 1));
        const Output alone = runSmoothen(smoothenInputs({4, 3}, slice, 0.25, 6));
        const std::vector<double> part(whole.values.begin() + 12 * k,
                                       whole.values.begin() + 12 * (k + 1));
        EXPECT_TRUE(sameBits(part, alone.values)) << "slice " << k;
    }
}

// Only the first element of lambda, iterations and the bound counts. The surplus elements 99, 50,
// -7 and 8 differ from the real arguments, so reading the wrong one would alter the result. Inputs
// five and six are a cell array and an empty int8 array.
TEST(Smoothen, ExtraInputsAndExtraElementsChangeNothing) {
    const std::vector<double> x = seededValues(12, 3u);
    const Output plain = runSmoothen(smoothenInputs({3, 4}, x, 0.2, 5, 0.1));
    const Output extra = runSmoothen(inputs(
        standin::makeDoubles({3, 4}, x), standin::makeDoubles({1, 2}, {0.2, 99.0}),
        standin::makeDoubles({2, 1}, {5.0, 50.0}), standin::makeDoubles({1, 3}, {0.1, -7.0, 8.0}),
        standin::makeArray(mxCELL_CLASS, {2, 2}), standin::makeArray(mxINT8_CLASS, {0, 0})));
    EXPECT_TRUE(sameBits(extra.values, plain.values));
}

// As with ans in the host, the first output is set although none was requested. The figures are
// those of the TwoByOne row.
TEST(Smoothen, ANoOutputRequestStillAssignsSlotOne) {
    const standin::CallResult result = call(smoothenModule(), 0, smoothenInputs({2, 1}, {1.0, 3.0}, 1.0, 1));
    ASSERT_EQ(result.outputs.size(), 1u);
    EXPECT_TRUE(sameBits(onlyOutput(result).values, {1.125, 2.0}));
}

// A stack without elements needs no computation: the output has exactly the
// extents of x, also beyond the 32-bit range, and the deliverable asks for no memory.
class SmoothenEmpty : public ::testing::TestWithParam<standin::Extents> {};

TEST_P(SmoothenEmpty, OutputHasTheExtentsOfXAndNothingIsComputed) {
    mallocprobe::watchModule(smoothenModule().entryAddress());
    const Inputs arguments = inputs(standin::makeArray(mxDOUBLE_CLASS, GetParam()),
                                    standin::makeScalar(0.1), standin::makeScalar(5));
    mallocprobe::failRequest(0);
    const standin::CallResult result = call(smoothenModule(), 1, arguments);
    // The request count means something only when the counting malloc is in place; the shape
    // checks below hold either way.
    if (mallocprobe::available()) {
        EXPECT_EQ(mallocprobe::watchedRequests(), 0);
    }
    const Output y = onlyOutput(result);
    // Compared in full, so an extent that lost its upper bits on the way to the output would be
    // noticed.
    EXPECT_EQ(y.extents, GetParam());
    EXPECT_TRUE(y.values.empty());
}

// 2147483648 is 2^31 and would turn negative in a signed 32-bit integer; 4294967296 is 2^32 and
// would turn into 0. In the last row each extent fits in 32 bits, but the product of the first
// two, about 4.6e18, does not, and as a byte count of doubles it would exceed 64 bits too.
INSTANTIATE_TEST_SUITE_P(Extents, SmoothenEmpty,
                         ::testing::Values(standin::Extents{0, 0}, standin::Extents{3, 0},
                                           standin::Extents{0, 3}, standin::Extents{2, 3, 0},
                                           standin::Extents{0, 2147483648u},
                                           standin::Extents{4294967296u, 0, 2},
                                           standin::Extents{2147483647u, 2147483647u, 0}));

// Looks at the shape only: an image must come back with two extents and a stack with three, in the
// same order. The unequal extents 2 and 3 would expose swapped rows and columns.
TEST(Smoothen, OutputHasTheDimensionsOfX) {
    EXPECT_EQ(runSmoothen(smoothenInputs({2, 3}, seededValues(6, 1u), 0.1, 2)).extents,
              (standin::Extents{2, 3}));
    EXPECT_EQ(runSmoothen(smoothenInputs({2, 3, 2}, seededValues(12, 1u), 0.1, 2)).extents,
              (standin::Extents{2, 3, 2}));
}

// The gateway's host calls, in order: the checks' queries of every input first,
// then data pointers, dimensions, extents, the output and its data pointer.
TEST(Smoothen, HostCallsOfAThreeInputCallOnAnImage) {
    const standin::CallResult result = call(smoothenModule(), 1, smoothenInputs({2, 2}, {1, 2, 3, 4}, 0.1, 2));
    // The element count is asked for lambda and iterations but not for x, which may have any size.
    // No data pointer is fetched until all three inputs have been checked.
    const std::vector<std::string> expected = {
        "mxGetClassID(in1)", "mxIsComplex(in1)", "mxIsSparse(in1)",
        "mxGetClassID(in2)", "mxIsComplex(in2)", "mxIsSparse(in2)", "mxGetNumberOfElements(in2)",
        "mxGetClassID(in3)", "mxIsComplex(in3)", "mxIsSparse(in3)", "mxGetNumberOfElements(in3)",
        "mxGetPr(in1)", "mxGetPr(in2)", "mxGetPr(in3)", "mxGetNumberOfDimensions_730(in1)",
        "mxGetDimensions_730(in1)", "mxGetDimensions_730(in1)",
        "mxCreateNumericArray_730(2, [2 2], 6, 0) -> new1", "mxGetPr(new1)"};
    EXPECT_EQ(result.logText(), expected);
    // The one array created, new1, is the output, so nothing remains for the host to clean up.
    EXPECT_EQ(result.arraysLeftToHost, 0);
}

// The fourth input's checks join the others before any data is touched, but its data pointer is
// fetched only after the dimension count of x. The third extent adds one more mxGetDimensions
// call, and the output keeps the middle extent of 1: [2 1 2].
TEST(Smoothen, HostCallsOfAFourInputCallOnAStack) {
    const standin::CallResult result =
        call(smoothenModule(), 1, smoothenInputs({2, 1, 2}, {1, 2, 3, 4}, 0.1, 2, 0.5));
    const std::vector<std::string> expected = {
        "mxGetClassID(in1)", "mxIsComplex(in1)", "mxIsSparse(in1)",
        "mxGetClassID(in2)", "mxIsComplex(in2)", "mxIsSparse(in2)", "mxGetNumberOfElements(in2)",
        "mxGetClassID(in3)", "mxIsComplex(in3)", "mxIsSparse(in3)", "mxGetNumberOfElements(in3)",
        "mxGetClassID(in4)", "mxIsComplex(in4)", "mxIsSparse(in4)", "mxGetNumberOfElements(in4)",
        "mxGetPr(in1)", "mxGetPr(in2)", "mxGetPr(in3)", "mxGetNumberOfDimensions_730(in1)",
        "mxGetPr(in4)",
        "mxGetDimensions_730(in1)", "mxGetDimensions_730(in1)", "mxGetDimensions_730(in1)",
        "mxCreateNumericArray_730(3, [2 1 2], 6, 0) -> new1", "mxGetPr(new1)"};
    EXPECT_EQ(result.logText(), expected);
}

// The last extent is 2, not 1, so x really has four dimensions. All four inputs pass their own
// checks and their data pointers are fetched, the bound's included, before the count of dimensions
// is refused. The log ends with the error: no extents are read and no output is created.
TEST(Smoothen, HostCallsBeforeTheDimensionErrorAndNoneAfter) {
    const standin::CallResult result =
        call(smoothenModule(), 1,
             inputs(standin::makeArray(mxDOUBLE_CLASS, {1, 1, 1, 2}), standin::makeScalar(1),
                    standin::makeScalar(1), standin::makeScalar(0)));
    const std::vector<std::string> expected = {
        "mxGetClassID(in1)", "mxIsComplex(in1)", "mxIsSparse(in1)",
        "mxGetClassID(in2)", "mxIsComplex(in2)", "mxIsSparse(in2)", "mxGetNumberOfElements(in2)",
        "mxGetClassID(in3)", "mxIsComplex(in3)", "mxIsSparse(in3)", "mxGetNumberOfElements(in3)",
        "mxGetClassID(in4)", "mxIsComplex(in4)", "mxIsSparse(in4)", "mxGetNumberOfElements(in4)",
        "mxGetPr(in1)", "mxGetPr(in2)", "mxGetPr(in3)", "mxGetNumberOfDimensions_730(in1)",
        "mxGetPr(in4)", "mexErrMsgTxt()"};
    EXPECT_EQ(result.logText(), expected);
    // The text is compared literally, so rewording the message in the gateway means changing it
    // here too.
    EXPECT_EQ(result.errorMessage, "First input x must be either 2D or 3D.");
}

}  // namespace
