// TV2DOn3DDenoiser: every slice of a stack comes out as if denoised alone, at its
// own offset, and empty stacks or slices write nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "same_bits.h"
#include "table_rows.h"
#include "constraint_projection.h"
#include "counting_projection.h"
#include "test_images.h"
#include "tv2d_denoiser.h"
#include "tv2d_on3d_denoiser.h"

namespace {

using tableRows::operator<<;

// Buffers are filled with this before a run, so an element that nothing wrote keeps these exact
// bits and can be told from a result.
constexpr double sentinel = -12345.678;

struct StackCase {
    const char* name;
    std::int32_t rows, cols, slices;
};

const StackCase stackCases[] = {
    {"SingleSlice", 5, 2, 1},
    {"ThreeSlices", 3, 4, 3},
    {"OneByOneSlices", 1, 1, 4},
    {"WideSlices", 2, 5, 2},
};

class StackSlices : public ::testing::TestWithParam<StackCase> {};

TEST_P(StackSlices, EachSliceHasTheBitsOfItsLoneDenoising) {
    const StackCase& c = GetParam();
    const std::int32_t sliceSize = c.rows * c.cols;
    std::vector<double> stack;
    for (std::int32_t k = 0; k < c.slices; ++k) {
        // The third argument changes with k (100, 101, 102 for three slices), so a slice read from
        // the wrong offset should not pass for the right one.
        const TestSlice slice = noisyBlocks(c.rows, c.cols, 100u + static_cast<std::uint32_t>(k), 0.4);
        stack.insert(stack.end(), slice.noisy.begin(), slice.noisy.end());
    }
    const ThresholdConstraintProjectionFunc projection(0.3);
    const double lambda = 0.2;
    const std::int32_t iterations = 6;

    std::vector<double> target(stack.size() + 2, sentinel);  // two guard elements at the end
    // The denoiser is given the address of the projection, so the projection is declared first and
    // outlives it.
    TV2DOn3DDenoiser volume(c.rows, c.cols, c.slices, &projection);
    volume.denoise(stack.data(), lambda, iterations, target.data());

    for (std::int32_t k = 0; k < c.slices; ++k) {
        // A new denoiser for each slice starts with no state from the slice before. If the volume
        // carried anything over from slice k - 1, its bits for slice k would differ from these.
        TV2DDenoiser alone(c.rows, c.cols, &projection);
        std::vector<double> expected(sliceSize, sentinel);
        // Slice k starts k * sliceSize elements in: with 3 x 4 slices, slice 2 starts at element
        // 24, in the source and in the target alike.
        alone.denoise(stack.data() + k * sliceSize, lambda, iterations, expected.data());
        EXPECT_TRUE(sameBits(target.data() + k * sliceSize, expected.data(), sliceSize))
            << "slice " << k;
    }
    EXPECT_TRUE(sameBits(target.data() + stack.size(), std::vector<double>(2, sentinel).data(), 2))
        << "written past the stack";
}

INSTANTIATE_TEST_SUITE_P(Table, StackSlices, ::testing::ValuesIn(stackCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The order and offsets are read from the output pointers that the counting projection records,
// not from the values, which is why a constant source will do.
TEST(StackOffsets, SlicesAreDenoisedInOrderEachAtItsOwnOffset) {
    constexpr std::int32_t rows = 3, cols = 2, slices = 3, iterations = 2;
    const CountingProjection projection;
    TV2DOn3DDenoiser volume(rows, cols, slices, &projection);
    const std::vector<double> source(rows * cols * slices, 1.0);
    std::vector<double> target(rows * cols * slices, sentinel);
    volume.denoise(source.data(), 0.5, iterations, target.data());

    // A slice projects once more than it has iterations, here 3 times, so three slices make 9
    // calls. The count is asserted first because the loop below derives the slice from the call's
    // index.
    ASSERT_EQ(projection.calls.size(), static_cast<std::size_t>(slices * (iterations + 1)));
    for (std::size_t call = 0; call < projection.calls.size(); ++call) {
        // Integer division groups the calls by slice: call 4 gives 4 / 3 = 1, whose output must be
        // target + 1 * 3 * 2, element 6.
        const auto slice = static_cast<std::int32_t>(call) / (iterations + 1);
        EXPECT_EQ(projection.calls[call].output, target.data() + slice * rows * cols) << "call " << call;
    }
}

// Each case has exactly one extent of 0, so the stack holds no elements whichever extent it is.
const StackCase emptyCases[] = {
    {"NoSlices", 3, 2, 0},
    {"NoRows", 0, 4, 3},
    {"NoColumns", 4, 0, 2},
};

class EmptyStack : public ::testing::TestWithParam<StackCase> {};

TEST_P(EmptyStack, WritesNothingAndProjectsOncePerPrimalStepOfEachSlice) {
    const StackCase& c = GetParam();
    constexpr std::int32_t iterations = 3;
    const CountingProjection projection;
    // Both buffers hold four elements although the stack has none, so the pointers are valid and a
    // stray write at the front would change a sentinel.
    const std::vector<double> source(4, 1.0);
    std::vector<double> target(4, sentinel);
    {
        // The inner scope destroys the denoiser before the checks, so that a write during its
        // destruction would be seen too.
        TV2DOn3DDenoiser volume(c.rows, c.cols, c.slices, &projection);
        volume.denoise(source.data(), 1.0, iterations, target.data());
    }
    EXPECT_TRUE(sameBits(target, std::vector<double>(4, sentinel)));
    // An empty slice still goes through its projections: NoRows expects 3 * (3 + 1) = 12 calls,
    // while NoSlices expects 0.
    EXPECT_EQ(projection.calls.size(), static_cast<std::size_t>(c.slices * (iterations + 1)));
}

INSTANTIATE_TEST_SUITE_P(Table, EmptyStack, ::testing::ValuesIn(emptyCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
