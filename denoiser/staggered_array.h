// Arrays placed at chosen offsets modulo 4 KiB: StaggeredLayoutOf places several
// arrays of one element type in one block.
//
// Arrays that are streamed together (the denoiser's working arrays) would otherwise
// all start at the same offset within a page: large blocks come from the system
// page-aligned. With a column of 512 or 2048 doubles every column of every array
// then maps to the same L1 cache sets, and loads wait on unrelated stores whose
// addresses match in their low 12 bits. Array a of a page or more starts
// (a + 1) * 320 bytes past a page boundary, so no two arrays, and none of them and a page-aligned array such
// as the host's, share an offset. The cost is a few hundred bytes per array.
#pragma once

#include <cstdint>

// StaggeredLayoutOf<T>: `arrayCount` arrays of `arrayElements` elements of type T
// each, one after the other in one block that starts at a page boundary. Where an
// array spans a page or more, array a starts (a + 1) * 320 bytes past a page
// boundary; smaller arrays are only packed 64-byte aligned, since their staggering
// would cost more than they hold. Offsets and sizes count elements.
template <class T>
class StaggeredLayoutOf {
public:
    static constexpr std::int64_t alignElements = 64 / sizeof(T);
    static constexpr std::int64_t staggerElements = 320 / sizeof(T);
    static constexpr std::int64_t pageElements = 4096 / sizeof(T);
    static_assert(320 % sizeof(T) == 0, "the stagger is a whole number of elements");

    StaggeredLayoutOf(std::int64_t arrayElements, std::int32_t arrayCount)
        : arrayElements_(arrayElements < 0 ? 0 : arrayElements), arrayCount_(arrayCount) {
        if (arrayElements_ >= pageElements) {
            first_ = staggerElements;
            stride_ = roundUp(arrayElements_, pageElements) + staggerElements;
        } else {
            stride_ = roundUp(arrayElements_, alignElements);
        }
    }

    // Where array a (0 <= a < arrayCount) starts, in elements from the block's start.
    std::int64_t offset(std::int32_t a) const { return first_ + a * stride_; }
    // Elements the block must hold (0 when there is nothing to hold).
    std::int64_t blockElements() const {
        return arrayCount_ > 0 && arrayElements_ > 0 ? offset(arrayCount_ - 1) + arrayElements_ : 0;
    }

private:
    static constexpr std::int64_t roundUp(std::int64_t value, std::int64_t step) {
        return (value + step - 1) / step * step;
    }

    std::int64_t arrayElements_;
    std::int32_t arrayCount_;
    std::int64_t first_ = 0;
    std::int64_t stride_ = 0;
};

using StaggeredLayout = StaggeredLayoutOf<double>;
