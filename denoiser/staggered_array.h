// Arrays placed at chosen offsets modulo 4 KiB: StaggeredLayout places several
// arrays in one block.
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

// StaggeredLayout: `arrayCount` arrays of `arrayDoubles` doubles each, one after
// the other in one block that starts at a page boundary. Where an array spans a
// page or more, array a starts (a + 1) * 320 bytes past a page boundary; smaller
// arrays are only packed 64-byte aligned, since their staggering would cost more
// than they hold.
class StaggeredLayout {
public:
    static constexpr std::int64_t alignDoubles = 8;     // 64 bytes
    static constexpr std::int64_t staggerDoubles = 40;  // 320 bytes
    static constexpr std::int64_t pageDoubles = 512;    // 4 KiB

    StaggeredLayout(std::int64_t arrayDoubles, std::int32_t arrayCount)
        : arrayDoubles_(arrayDoubles < 0 ? 0 : arrayDoubles), arrayCount_(arrayCount) {
        if (arrayDoubles_ >= pageDoubles) {
            first_ = staggerDoubles;
            stride_ = roundUp(arrayDoubles_, pageDoubles) + staggerDoubles;
        } else {
            stride_ = roundUp(arrayDoubles_, alignDoubles);
        }
    }

    // Where array a (0 <= a < arrayCount) starts, in doubles from the block's start.
    std::int64_t offset(std::int32_t a) const { return first_ + a * stride_; }
    // Doubles the block must hold (0 when there is nothing to hold).
    std::int64_t blockDoubles() const {
        return arrayCount_ > 0 && arrayDoubles_ > 0 ? offset(arrayCount_ - 1) + arrayDoubles_ : 0;
    }

private:
    static constexpr std::int64_t roundUp(std::int64_t value, std::int64_t step) {
        return (value + step - 1) / step * step;
    }

    std::int64_t arrayDoubles_;
    std::int32_t arrayCount_;
    std::int64_t first_ = 0;
    std::int64_t stride_ = 0;
};
