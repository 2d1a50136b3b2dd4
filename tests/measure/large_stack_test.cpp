// 64-bit slice stepping on a stack of more than 2^31 - 1 elements. The stack is
// 256 x 256 x 32769 doubles (2^31 + 2^16 elements, 16 GiB) of address space, but
// only two slices are ever written: every other page is read from the kernel's
// shared zero page, so the test needs about 1 MiB of memory. Slice 32768 starts at
// element 2^31, exactly where a 32-bit offset (M*N)*k would wrap to -2^31; its
// contribution is seen only if the offset is formed in 64 bits.
#include "sum_variation.h"

#include <cstddef>
#include <cstdint>

#include <gtest/gtest.h>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

#if defined(__linux__)

// Owns one read-write anonymous mapping; pages are provided on first touch.
class SparseStack {
public:
    explicit SparseStack(std::size_t elements) : bytes_(elements * sizeof(double)) {
        void* base = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED) return;
        data_ = static_cast<double*>(base);
        // Read faults on huge pages map the shared huge zero page: far fewer faults.
        madvise(base, bytes_, MADV_HUGEPAGE);
    }
    ~SparseStack() {
        if (data_ != nullptr) munmap(data_, bytes_);
    }
    SparseStack(const SparseStack&) = delete;
    SparseStack& operator=(const SparseStack&) = delete;
    double* data() const { return data_; }

private:
    std::size_t bytes_;
    double* data_ = nullptr;
};

TEST(SumVariationLargeStack, SliceBeyondTwoToThe31ElementsIsMeasured) {
    constexpr std::int32_t rows = 256, cols = 256, slices = 32769;
    constexpr std::int64_t sliceSize = std::int64_t{rows} * cols;
    static_assert(sliceSize * (slices - 1) == std::int64_t{1} << 31, "last slice at 2^31");
    SparseStack stack(static_cast<std::size_t>(sliceSize * slices));
    if (stack.data() == nullptr) GTEST_SKIP() << "16 GiB of address space not available";

    // Slice 0: row 0 holds 2. Each column has the differences +2 and -2 along the
    // first dimension and none along the second: 2 * 256 lengths of 2 = 1024.
    double* first = stack.data();
    for (std::int32_t j = 0; j < cols; ++j) first[rows * j] = 2.0;
    // Last slice: column 0 holds 1: 2 * 256 lengths of 1 = 512.
    double* last = stack.data() + sliceSize * (slices - 1);
    for (std::int32_t i = 0; i < rows; ++i) last[i] = 1.0;

    // Integers below 2^53 add exactly, whatever lies between: 1024 + 512.
    EXPECT_EQ(1536.0, sumVariation(stack.data(), rows, cols, slices).value());
}

#else

TEST(SumVariationLargeStack, NeedsLinuxSparseMapping) { GTEST_SKIP() << "needs mmap"; }

#endif

}  // namespace
