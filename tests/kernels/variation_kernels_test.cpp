// The direct-indexing variation kernel against the plain form (convolvePeriodic's
// difference arrays and the plain sum), on every instruction set the processor
// runs: the sum must have identical bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "test_images.h"
#include "simd_path.h"
#include "sum_variation.h"

namespace {

// One stack of slices, stored column after column. testImage knows only the row count and the
// total, so its column index runs on across slices: in a blocks stack of 3 x 5 x 4, slice 1 starts
// at column 5, in the dark band (5 / 4 = 1), while slice 0 starts in a bright one.
struct VariationCase {
    const char* name;  // what the row shows
    std::int32_t rows;
    std::int32_t cols;
    std::int32_t slices;
    TestData data;
};

// For specials the size decides which values appear: count / 7 + 1 are placed, taken in list
// order. The 3 x 5 image gets 15 / 7 + 1 = 3 (NaN, inf, -inf), whereas 17 x 31 gets 76 and goes
// through the list of 12 several times.
const VariationCase variationCases[] = {
    {"OnePixel", 1, 1, 1, TestData::uniform},
    {"OneRow", 1, 9, 1, TestData::uniform},
    {"OneColumn", 9, 1, 1, TestData::uniform},
    {"TwoByTwo", 2, 2, 1, TestData::uniform},
    {"TwoRowsWrapOntoEachOther", 2, 9, 1, TestData::uniform},
    {"ThreeByFive", 3, 5, 1, TestData::blocks},
    {"FiveByThree", 5, 3, 1, TestData::blocks},
    {"ShortestColumnWithAGroup", 6, 4, 1, TestData::uniform},
    {"OddSizeRandom", 17, 31, 1, TestData::uniform},
    {"OddSizeTransposed", 31, 17, 1, TestData::uniform},
    {"RowsNotAMultipleOfAnyWidth", 67, 5, 1, TestData::blocks},
    {"WideLanesWithoutTail", 66, 40, 1, TestData::uniform},
    {"NaNInfSignedZeroSubnormal", 17, 31, 1, TestData::specials},
    {"SpecialsSmallImage", 3, 5, 1, TestData::specials},
    {"MixedNaNPayloads", 17, 31, 1, TestData::nanPayloads},
    {"HugeMagnitudesOverflow", 17, 31, 1, TestData::huge},
    {"StackSumRunsOn", 17, 31, 3, TestData::uniform},
    {"StackOfSmallSlices", 3, 5, 4, TestData::blocks},
    {"StackOfRows", 1, 7, 5, TestData::uniform},
    {"StackWithSpecials", 9, 11, 3, TestData::specials},
};

void PrintTo(const VariationCase& c, std::ostream* out) { *out << c.name; }

using VariationParam = std::tuple<VariationCase, SimdPath>;

class VariationKernel : public ::testing::TestWithParam<VariationParam> {};

TEST_P(VariationKernel, MatchesThePlainFormBitForBit) {
    const VariationCase& c = std::get<0>(GetParam());
    const SimdPath path = std::get<1>(GetParam());
    // The skip returns from the test body, so instructions the processor lacks are never executed.
    if (!simdPathSupported(path)) GTEST_SKIP() << simdPathName(path) << " not on this processor";

    const std::int64_t count = std::int64_t{c.rows} * c.cols * c.slices;
    // The fixed seed gives a row the same data on every path, so results of different paths can be
    // compared.
    const std::vector<double> x = testImage(c.data, c.rows, count, 7321u);
    const double expected = sumVariationReference(x.data(), c.rows, c.cols, c.slices);
    const double actual = sumVariationOn(path, x.data(), c.rows, c.cols, c.slices).value();
    char text[96];
    std::snprintf(text, sizeof text, "%.17g (%a), expected %.17g (%a)", actual, actual,
                  expected, expected);
    if (c.data == TestData::nanPayloads) {
        EXPECT_TRUE(sameBitsAnyNaN(actual, expected)) << text;
    } else {
        // Bits are compared because == would accept -0.0 for +0.0 and reject a NaN that matches
        // exactly.
        EXPECT_EQ(bitsOf(actual), bitsOf(expected)) << text;
    }
}

std::string variationName(const ::testing::TestParamInfo<VariationParam>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + simdPathName(std::get<1>(info.param));
}

// 20 rows on 3 paths make 60 tests. A new SimdPath has to be added both here and in the loop of
// the empty-stack test.
INSTANTIATE_TEST_SUITE_P(Table, VariationKernel,
                         ::testing::Combine(::testing::ValuesIn(variationCases),
                                            ::testing::Values(SimdPath::scalar, SimdPath::sse2,
                                                              SimdPath::avx2)),
                         variationName);

// Empty stacks measure +0.0 on every path without reading the data.
TEST(VariationKernelEmpty, EveryPathGivesPositiveZero) {
    // Each shape has a different dimension zero. With 4 x 4 x 0 a slice would still have 16
    // elements, so a kernel checking only rows and cols would read through the null pointer.
    const struct { std::int32_t rows, cols, slices; } shapes[] = {{0, 5, 1}, {5, 0, 2}, {4, 4, 0}};
    for (SimdPath path : {SimdPath::scalar, SimdPath::sse2, SimdPath::avx2}) {
        // Unlike GTEST_SKIP, which would end the whole test, this goes on to the remaining paths.
        if (!simdPathSupported(path)) continue;
        for (const auto& s : shapes)
            EXPECT_EQ(bitsOf(+0.0), bitsOf(sumVariationOn(path, nullptr, s.rows, s.cols, s.slices).value()))
                << simdPathName(path) << " " << s.rows << "x" << s.cols << "x" << s.slices;
    }
}

}  // namespace
