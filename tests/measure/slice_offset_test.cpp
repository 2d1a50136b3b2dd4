// sliceOffset: slice starts of stacks whose element count exceeds 2^31 - 1. A stack
// that large (16 GiB and more) is too big to measure in a unit test, so the offset
// that the plain reference sum steps by is checked here where a 32-bit product
// would wrap; large_stack_test measures such a stack end to end through
// sumVariation (opt-in, it runs for tens of seconds).
#include "slice_offset.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace {

TEST(SliceOffset, IsFormedIn64Bits) {
    struct Case { const char* shows; std::int32_t rows, cols, slice; std::int64_t offset; };
    const Case cases[] = {
        {"first slice", 256, 256, 0, 0},
        {"small stack", 2, 3, 4, 24},
        {"exactly 2^31, where 32 bits wrap to -2^31", 256, 256, 32768, std::int64_t{1} << 31},
        {"largest slice, third slice: 2^32 - 2 wraps to -2", 2147483647, 1, 2, 4294967294},
        {"1 x 1 slices, 2^31 - 1 of them", 1, 1, 2147483647, 2147483647},
        {"largest stack of largest slices", 46340, 46340, 2147483647,
         std::int64_t{46340} * 46340 * 2147483647},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.offset, sliceOffset(c.rows, c.cols, c.slice)) << c.shows;
}

}  // namespace
