// Arrays placed at chosen offsets modulo 4 KiB: StaggeredLayout places several
// arrays in one block, StaggeredArray is one array in a block of its own.
//
// Arrays that are streamed together (the denoiser's working arrays) would otherwise
// all start at the same offset within a page: large blocks come from the system
// page-aligned. With a column of 512 or 2048 doubles every column of every array
// then maps to the same L1 cache sets, and loads wait on unrelated stores whose
// addresses match in their low 12 bits. Slot k starts 64-byte aligned plus
// (k + 1) * 320 bytes, so no two slots, and none of them and a page-aligned array
// such as the host's, share an offset. The cost is a few hundred bytes per array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "heap_array.h"

// StaggeredLayout: `arrayCount` arrays of `arrayDoubles` doubles each, one after
// the other in one block that starts at a page boundary. Where an array spans a
// page or more, array a starts (a + 1) * 320 bytes past a page boundary, as slot a
// of a StaggeredArray would; smaller arrays are only packed 64-byte aligned, since
// their staggering would cost more than they hold.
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

class StaggeredArray {
public:
    static constexpr std::int64_t alignDoubles = 8;     // 64 bytes
    static constexpr std::int64_t staggerDoubles = 40;  // 320 bytes

    // Doubles obtained beyond `count` for slot `slot`.
    static constexpr std::int64_t extraDoubles(std::int32_t slot) {
        return alignDoubles + (slot + 1) * staggerDoubles;
    }

    StaggeredArray() noexcept = default;

    // One block of count + extraDoubles(slot) doubles (contents indeterminate);
    // obtained() tells whether the heap gave it.
    StaggeredArray(std::int64_t count, std::int32_t slot) noexcept
        : block((count < 0 ? 0 : count) + extraDoubles(slot)) {
        if (!block.obtained()) return;
        const auto address = reinterpret_cast<std::uintptr_t>(block.get());
        const std::uintptr_t aligned = (address + 63) & ~std::uintptr_t{63};
        data_ = reinterpret_cast<double*>(aligned) + (slot + 1) * staggerDoubles;
    }

    bool obtained() const noexcept { return block.obtained(); }

    // Sets the first `count` elements to +0.0.
    void fillZero(std::int64_t count) noexcept {
        if (count > 0) std::memset(data_, 0, static_cast<std::size_t>(count) * sizeof(double));
    }

    double* get() const noexcept { return data_; }
    double& operator[](std::int64_t index) const noexcept { return data_[index]; }

private:
    HeapArray<double> block;
    double* data_ = nullptr;
};
