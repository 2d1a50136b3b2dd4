// The conversion of the iterations input to a 32-bit count: truncation toward
// zero, and -2^31 for NaN and for every value whose truncation does not fit,
// without ever converting an out-of-range value (which would be undefined).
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

}  // namespace
