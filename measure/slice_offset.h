// sliceOffset: the element offset at which slice k of an M x N x P stack starts.
// One slice holds at most 2^31 - 1 elements, but the stack may hold more, so the
// offset is formed in 64 bits: a 32-bit (M*N)*k would wrap and read another slice.
#pragma once

#include <cstdint>

inline std::int64_t sliceOffset(std::int32_t rows, std::int32_t cols, std::int32_t slice) {
    return std::int64_t{rows} * cols * slice;
}
