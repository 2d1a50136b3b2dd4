// ThresholdConstraintProjectionFunc: the lower bound element by element, with the
// bits of every element that is not raised passed on unchanged.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "same_bits.h"
#include "table_rows.h"
#include "constraint_projection.h"

namespace {

using tableRows::operator<<;

constexpr double inf = std::numeric_limits<double>::infinity();
// Output buffers are filled with this before a call. No case expects it as a result, so an element
// that was wrongly skipped or wrongly written shows up as a mismatch.
constexpr double sentinel = -12345.678;

// Two NaNs with distinct payloads and signs: a projection that rebuilds NaN instead
// of passing it on changes these bits.
const double nanA = doubleFromBits(0x7ff8000000000123u);
const double nanB = doubleFromBits(0xfff8000000000001u);

// One row of the value table. input and expected must have the same length, since the output is
// sized from input and sameBits fails on unequal sizes.
struct ValueCase {
    const char* name;
    double threshold;
    std::vector<double> input;
    std::vector<double> expected;
};

// An element is replaced only when it compares less than the threshold, and it then takes the
// threshold's own bits: with -0.0 as threshold, -1.0 becomes -0.0 while +0.0 compares equal and
// stays. The neighbours of 0.5 are the adjacent doubles, so the lower one is raised and the upper
// one kept. Comparisons with NaN are false, so a NaN element or a NaN threshold changes nothing.
const ValueCase valueCases[] = {
    {"ZeroThresholdOnMixedValues", 0.0, {-1.5, 2.0, nanA, -0.0, +0.0}, {+0.0, 2.0, nanA, -0.0, +0.0}},
    {"NegativeZeroThresholdKeepsEitherZero", -0.0, {+0.0, -0.0, -1.0}, {+0.0, -0.0, -0.0}},
    {"EqualElementKeepsItsBitsAndNeighboursSplit", 0.5,
     {0.5, 0.49999999999999994, 0.50000000000000011}, {0.5, 0.5, 0.50000000000000011}},
    {"NaNThresholdIsACopy", nanA, {-1.5, 2.0, nanB, -0.0, +0.0, -inf, inf},
     {-1.5, 2.0, nanB, -0.0, +0.0, -inf, inf}},
    {"MinusInfinityChangesNothing", -inf, {-1.5, nanB, -0.0, -inf, -1e308},
     {-1.5, nanB, -0.0, -inf, -1e308}},
    {"PlusInfinityRaisesAllButNaN", inf, {-1.5, 2.0, nanB, -0.0, inf}, {inf, inf, nanB, inf, inf}},
};

class ProjectionValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ProjectionValues, OutOfPlaceAndInPlaceGiveTheExpectedBits) {
    const ValueCase& c = GetParam();
    const ThresholdConstraintProjectionFunc projection(c.threshold);
    // The values are passed as a single column: count rows, one column, one slice.
    const auto count = static_cast<std::int32_t>(c.input.size());

    std::vector<double> separate(c.input.size(), sentinel);
    projection.project(c.input.data(), count, 1, 1, separate.data());
    EXPECT_TRUE(sameBits(separate, c.expected)) << "out of place";

    // A copy, because the table row is const; the same pointer then serves as source and
    // destination.
    std::vector<double> inPlace = c.input;
    projection.project(inPlace.data(), count, 1, 1, inPlace.data());
    EXPECT_TRUE(sameBits(inPlace, c.expected)) << "in place";
}

INSTANTIATE_TEST_SUITE_P(Table, ProjectionValues, ::testing::ValuesIn(valueCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ExtentCase {
    const char* name;
    std::int32_t m, n, k;
    // m * n * k when all three are positive, otherwise 0.
    std::int32_t written;  // elements the extents give; none beyond may change
};

const ExtentCase extentCases[] = {
    {"Count1", 1, 1, 1, 1},        {"Count2", 2, 1, 1, 2},      {"Count3AsColumns", 1, 3, 1, 3},
    {"Count4", 2, 2, 1, 4},        {"Count5", 5, 1, 1, 5},      {"Count6", 3, 2, 1, 6},
    {"Count7", 7, 1, 1, 7},        {"Count9", 3, 3, 1, 9},      {"Count13", 1, 13, 1, 13},
    {"Count18AsSlices", 2, 3, 3, 18}, {"Count35", 5, 7, 1, 35},
    {"RowsZero", 0, 5, 1, 0},      {"ColumnsZero", 5, 0, 1, 0}, {"SlicesZero", 3, 3, 0, 0},
    {"RowsNegative", -1, 2, 1, 0}, {"ColumnsNegative", 2, -3, 1, 0},
    {"SlicesNegative", 2, 2, -1, 0},
};

class ProjectionExtents : public ::testing::TestWithParam<ExtentCase> {};

TEST_P(ProjectionExtents, WritesExactlyTheElementsTheExtentsGive) {
    const ExtentCase& c = GetParam();
    // Must stay above the largest written count, 35, so that sentinels remain behind the output.
    constexpr std::int32_t capacity = 40;
    std::vector<double> input(capacity);
    std::vector<double> expected(capacity, sentinel);
    for (std::int32_t i = 0; i < capacity; ++i) {
        // Filled to capacity, so an overrun would also show: i = 0 gives -1, raised to 0.25; i = 1
        // gives 2, kept; i = 35 would put 36 over a sentinel.
        input[i] = (i % 2 == 0) ? -1.0 - i : 1.0 + i;  // alternately raised and kept
        if (i < c.written) expected[i] = (i % 2 == 0) ? 0.25 : input[i];
    }
    const ThresholdConstraintProjectionFunc projection(0.25);

    std::vector<double> output(capacity, sentinel);
    projection.project(input.data(), c.m, c.n, c.k, output.data());
    // Compares the whole buffer, including the tail beyond written.
    EXPECT_TRUE(sameBits(output, expected));
}

INSTANTIATE_TEST_SUITE_P(Table, ProjectionExtents, ::testing::ValuesIn(extentCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
