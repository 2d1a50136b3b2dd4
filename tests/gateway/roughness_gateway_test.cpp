// The roughness deliverable, called through the stand-in host as a host calls it:
// the variation sum's figures through the gateway, the 1 x 1 output whatever x,
// stacks without elements, bit-identity with the core, and the exact host calls
// of a successful call.
#include <cmath>
#include <limits>

#include "gateway_support.h"
#include "malloc_probe.h"
#include "test_images.h"
#include "sum_variation.h"

using namespace gatewaytest;

namespace {

// Doubles as the marker for "expected NaN" in the figure table and as the fallback result of
// runRoughness.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Uses EXPECT, not ASSERT, because a fatal assertion cannot return from a function that yields a
// value. When the output does not hold exactly one element the result is NaN, so values[0] is
// never read out of bounds.
double runRoughness(const Inputs& arguments, int nlhs = 1) {
    const Output r = onlyOutput(call(roughnessModule(), nlhs, arguments));
    EXPECT_EQ(r.extents, (standin::Extents{1, 1}));
    return r.values.size() == 1 ? r.values[0] : kNaN;
}

double roughnessOf(const standin::Extents& extents, const std::vector<double>& x) {
    return runRoughness(inputs(standin::makeDoubles(extents, x)));
}

// One figure: x lists the elements column by column, so {1, 3, 2, 4} with extents {2, 2} is the
// matrix with rows 1 2 and 3 4.
struct FigureCase {
    const char* name;
    standin::Extents extents;
    std::vector<double> x;
    double expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FigureCase; failures then show the case's name.
void PrintTo(const FigureCase& c, std::ostream* out) { *out << c.name; }

// Differences wrap around at the edges: 1, 2, 3 in a row gives 1 + 1 + 2 = 4. In TwoByTwo each of
// the four elements contributes sqrt(2^2 + 1^2), together 4 * sqrt(5) = 8.944. The single 1 in the
// 3 x 3 image gives 1 + 1 + sqrt(2) = 3.414, where adding absolute differences would give 4. In
// the overflow row the difference 2e155 is finite, but its square, 4e310, exceeds the largest
// double.
const FigureCase kFigureCases[] = {
    {"TwoByTwo", {2, 2}, {1, 3, 2, 4}, 8.94427190999916},
    {"TwoSlicesContinueTheSum", {2, 2, 2}, {1, 3, 2, 4, 1, 3, 2, 4}, 17.88854381999832},
    {"OneByThree", {1, 3}, {1, 2, 3}, 4.0},
    {"ThreeByOne", {3, 1}, {1, 2, 3}, 4.0},
    {"IsotropicNotAnisotropic", {3, 3}, {0, 0, 0, 0, 1, 0, 0, 0, 0}, 3.414213562373095},
    {"Constant", {3, 2}, std::vector<double>(6, 5.0), 0.0},
    {"OneByOneFinite", {1, 1}, {7.5}, 0.0},
    {"OneByOneInfinityIsNaN", {1, 1}, {kInf}, kNaN},
    {"InfinityIsNaNNotInfinity", {2, 2}, {1, kInf, 2, 3}, kNaN},
    {"NaNElement", {2, 1, 2}, {1, 2, 3, kNaN}, kNaN},
    {"HugeFiniteDifferencesOverflow", {2, 1}, {1e155, -1e155}, kInf},
};

class RoughnessFigures : public ::testing::TestWithParam<FigureCase> {};

// NaN is tested by kind only, since its sign and payload are not part of the expectation. Other
// results must match to the last bit, so a zero has to be +0.0.
TEST_P(RoughnessFigures, GatewayGivesTheExactSum) {
    const FigureCase& c = GetParam();
    const double r = roughnessOf(c.extents, c.x);
    if (std::isnan(c.expected))
        EXPECT_TRUE(std::isnan(r)) << r;
    else
        EXPECT_EQ(bitsOf(r), bitsOf(c.expected)) << r;
}

INSTANTIATE_TEST_SUITE_P(Figures, RoughnessFigures, ::testing::ValuesIn(kFigureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The shapes cover an image, a stack, a single row and a single column, each with its own seed;
// the last two make one direction degenerate.
TEST(Roughness, SameBitsAsTheCoreOnTheSameData) {
    const struct {
        std::int32_t rows, cols, slices;
        std::uint32_t seed;
    } shapes[] = {{7, 5, 1, 1u}, {4, 6, 3, 2u}, {1, 9, 2, 3u}, {16, 1, 5, 4u}};
    for (const auto& shape : shapes) {
        // The cast comes first so that the whole product is computed in size_t, not in 32 bits.
        const std::vector<double> x = seededValues(
            static_cast<std::size_t>(shape.rows) * shape.cols * shape.slices, shape.seed, -2.0, 2.0);
        standin::Extents extents = {static_cast<mwSize>(shape.rows), static_cast<mwSize>(shape.cols)};
        // A single slice is passed as a two-dimensional array, the way the host represents an
        // image, while the core still receives slices = 1.
        if (shape.slices != 1) extents.push_back(static_cast<mwSize>(shape.slices));
        EXPECT_EQ(bitsOf(roughnessOf(extents, x)),
                  bitsOf(sumVariation(x.data(), shape.rows, shape.cols, shape.slices).value()))
            << shape.rows << "x" << shape.cols << "x" << shape.slices;
    }
}

// A stack without elements is measured as +0.0 whatever its other extents, also
// beyond the 32-bit range, and the deliverable asks for no memory.
class RoughnessEmpty : public ::testing::TestWithParam<standin::Extents> {};

TEST_P(RoughnessEmpty, MeasuresPositiveZeroWithoutComputing) {
    mallocprobe::watchModule(roughnessModule().entryAddress());
    const Inputs arguments = inputs(standin::makeArray(mxDOUBLE_CLASS, GetParam()));
    mallocprobe::failRequest(0);
    const double r = runRoughness(arguments);
    // Without the counting malloc there is no request count to rely on, so then only the value is
    // checked.
    if (mallocprobe::available()) {
        EXPECT_EQ(mallocprobe::watchedRequests(), 0);
    }
    // Compared as bits because -0.0 == 0.0 would hold in an ordinary comparison.
    EXPECT_EQ(bitsOf(r), bitsOf(0.0));
}

// The zero appears in each position. 2147483648 is 2^31, one more than a signed 32-bit integer
// holds, and 8589934592 is 2^33, whose low 32 bits are all zero.
INSTANTIATE_TEST_SUITE_P(Extents, RoughnessEmpty,
                         ::testing::Values(standin::Extents{0, 0}, standin::Extents{3, 0},
                                           standin::Extents{0, 3}, standin::Extents{2, 2, 0},
                                           standin::Extents{0, 2147483648u},
                                           standin::Extents{8589934592u, 0, 3}));

// The extras are a cell array and an empty int8 array, neither of which could pass for the real
// double image x.
TEST(Roughness, InputsAfterTheFirstChangeNothing) {
    const std::vector<double> x = {1, 3, 2, 4};
    const double alone = roughnessOf({2, 2}, x);
    const double withExtras = runRoughness(inputs(standin::makeDoubles({2, 2}, x),
                                                  standin::makeArray(mxCELL_CLASS, {1, 1}),
                                                  standin::makeArray(mxINT8_CLASS, {0, 0})));
    EXPECT_EQ(bitsOf(alone), bitsOf(withExtras));
}

// With nlhs = 0 a MEX function may still set its first output, which the host shows as ans. The
// size assertions guard the element access below.
TEST(Roughness, ANoOutputRequestStillAssignsSlotOne) {
    const standin::CallResult result = call(roughnessModule(), 0, inputs(standin::makeDoubles({2, 2}, {1, 3, 2, 4})));
    ASSERT_EQ(result.outputs.size(), 1u);
    const Output r = onlyOutput(result);
    ASSERT_EQ(r.values.size(), 1u);
    EXPECT_EQ(r.values[0], 8.94427190999916);
}

// The log is compared as a whole, so an added, dropped or reordered host call in the gateway fails
// here. The extents are fetched with one mxGetDimensions call each: two for the image, three for
// the stack. The output is created with two dimensions in both cases.
TEST(Roughness, HostCallsOfAnImageAndOfAStack) {
    const std::vector<std::string> image = {
        "mxGetClassID(in1)", "mxIsComplex(in1)", "mxIsSparse(in1)",
        "mxGetPr(in1)", "mxGetNumberOfDimensions_730(in1)",
        "mxGetDimensions_730(in1)", "mxGetDimensions_730(in1)",
        "mxCreateNumericArray_730(2, [1 1], 6, 0) -> new1", "mxGetPr(new1)"};
    EXPECT_EQ(call(roughnessModule(), 1, inputs(standin::makeDoubles({2, 1}, {1, 2}))).logText(), image);

    const std::vector<std::string> stack = {
        "mxGetClassID(in1)", "mxIsComplex(in1)", "mxIsSparse(in1)",
        "mxGetPr(in1)", "mxGetNumberOfDimensions_730(in1)",
        "mxGetDimensions_730(in1)", "mxGetDimensions_730(in1)", "mxGetDimensions_730(in1)",
        "mxCreateNumericArray_730(2, [1 1], 6, 0) -> new1", "mxGetPr(new1)"};
    EXPECT_EQ(call(roughnessModule(), 1, inputs(standin::makeDoubles({1, 1, 2}, {1, 2}))).logText(), stack);
}

// Four dimensions are refused right after the dimension count is known: no extent is read and no
// output array is created before the error.
TEST(Roughness, HostCallsBeforeTheDimensionError) {
    const standin::CallResult result =
        call(roughnessModule(), 1, inputs(standin::makeArray(mxDOUBLE_CLASS, {2, 2, 2, 2})));
    const std::vector<std::string> expected = {
        "mxGetClassID(in1)", "mxIsComplex(in1)", "mxIsSparse(in1)",
        "mxGetPr(in1)", "mxGetNumberOfDimensions_730(in1)", "mexErrMsgTxt()"};
    EXPECT_EQ(result.logText(), expected);
}

}  // namespace
