// Debug-build check for the 32-bit signed element counts and slice offsets of the
// denoiser core. Sizes whose products do not fit are the caller's to reject; the
// core only asserts them, because a wrapped count would silently address the wrong
// elements.
#pragma once

#include <cstdint>
#include <limits>

// True when a * b and (a * b) * c, each formed as a 32-bit signed product, do not
// overflow.
inline bool int32ProductsFit(std::int32_t a, std::int32_t b, std::int32_t c = 1) {
    constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int32_t>::max();
    const std::int64_t ab = std::int64_t{a} * b;
    if (ab < lowest || ab > highest) return false;
    const std::int64_t abc = ab * c;  // |ab| <= 2^31 and |c| <= 2^31: no 64-bit overflow
    return abc >= lowest && abc <= highest;
}
