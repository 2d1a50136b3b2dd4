// The shared decoding and size checks at their boundaries, where a fault would
// mean a computation on a narrowed or wrong size:
// - the iterations input becomes a 32-bit count by truncation toward zero, and
//   -2^31 for NaN and every value whose truncation does not fit, without ever
//   converting an out-of-range value (which would be undefined);
// - `roughness` needs every extent and M·N within 2^31 - 1 (it steps between
//   slices with 64-bit offsets, so M·N·P may exceed that), `smoothen` also M·N·P;
//   a stack without elements passes whatever its extents.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "input_checks.h"

namespace {

struct Conversion {
    const char* name;
    double value;
    std::int32_t expected;
};

void PrintTo(const Conversion& c, std::ostream* out) { *out << c.name; }

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

const Conversion kConversions[] = {
    {"PositiveFractionTruncated", 2.9, 2},
    {"NegativeFractionTruncatedTowardZero", -2.9, -2},
    {"SmallNegativeIsZero", -0.5, 0},
    {"NegativeZeroIsZero", -0.0, 0},
    {"LargestCount", 2147483647.0, kMax},
    {"JustBelowTwoToThe31Truncates", 2147483647.75, kMax},
    {"TwoToThe31DoesNotFit", 2147483648.0, kMin},
    {"MostNegativeCount", -2147483648.0, kMin},
    {"JustAboveMinusTwoToThe31MinusOne", -2147483648.75, kMin},
    {"MinusTwoToThe31MinusOneDoesNotFit", -2147483649.0, kMin},
    {"HugePositive", 1e10, kMin},
    {"HugeNegative", -1e10, kMin},
    {"PositiveInfinity", std::numeric_limits<double>::infinity(), kMin},
    {"NegativeInfinity", -std::numeric_limits<double>::infinity(), kMin},
    {"NaN", std::numeric_limits<double>::quiet_NaN(), kMin},
    {"NegativeNaN", -std::numeric_limits<double>::quiet_NaN(), kMin},
};

class IterationCount : public ::testing::TestWithParam<Conversion> {};

TEST_P(IterationCount, TruncatesOrGivesTheMostNegativeCount) {
    EXPECT_EQ(truncateToInt32(GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, IterationCount, ::testing::ValuesIn(kConversions),
                         [](const auto& info) { return std::string(info.param.name); });

struct SizeCase {
    const char* name;
    StackExtents extents;
    bool sliceFits;
    bool stackFits;
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

const SizeCase kSizes[] = {
    {"LongestColumn", {2, 2147483647u, 1, 1}, true, true},
    {"ColumnOneTooLong", {2, 2147483648u, 1, 1}, false, false},
    {"ExtentThatWouldNarrowToOne", {2, 4294967297u, 1, 1}, false, false},
    {"LargestSquareSlice", {2, 46340, 46340, 1}, true, true},
    {"SquareSliceOneTooWide", {3, 46341, 46341, 1}, false, false},
    {"StackAtTheLimit", {3, 1, 1, 2147483647u}, true, true},
    {"StackAboveTheLimitOfSmallSlices", {3, 2, 2, 536870912u}, true, false},
    {"SliceCountAbove31Bits", {3, 1, 1, 2147483648u}, false, false},
    {"EmptyWithAHugeExtent", {2, 0, 4294967296u, 1}, true, true},
    {"EmptyStackOfHugeSlices", {3, 65536, 65536, 0}, true, true},
};

class SizeChecks : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeChecks, RefuseExactlyWhatCannotBeIndexed) {
    const SizeCase& c = GetParam();
    const GatewayError slice = checkSliceFits("roughness", c.extents);
    const GatewayError stack = checkStackFits("smoothen", c.extents);
    EXPECT_EQ(!slice.failed(), c.sliceFits) << slice.message();
    EXPECT_EQ(!stack.failed(), c.stackFits) << stack.message();
    EXPECT_STREQ(slice.identifier(), slice.failed() ? "roughness:tooLarge" : "");
    EXPECT_STREQ(stack.identifier(), stack.failed() ? "smoothen:tooLarge" : "");
}

INSTANTIATE_TEST_SUITE_P(Extents, SizeChecks, ::testing::ValuesIn(kSizes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
