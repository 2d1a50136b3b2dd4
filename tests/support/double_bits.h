// The bits of a double, and whether two doubles are the same, for every test and
// tool that compares results (same_bits.h builds GoogleTest's messages on it):
//   NaNRule::exact   every bit, NaN payload and sign included, +0.0 unlike -0.0;
//   NaNRule::anyNaN  the same, except that any NaN matches any NaN: where two
//                    different NaNs meet in one operation, which one comes out is
//                    the processor's choice (and the operand order the compiler
//                    emits), not ours.
#pragma once

#include <cstdint>
#include <cstring>

inline std::uint64_t bitsOf(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline double doubleFromBits(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

enum class NaNRule { exact, anyNaN };

inline bool sameDouble(double actual, double expected, NaNRule rule) {
    if (rule == NaNRule::anyNaN && actual != actual && expected != expected) return true;
    return bitsOf(actual) == bitsOf(expected);
}

// The same for the floats of the single-precision path.
inline std::uint32_t bitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline bool sameFloat(float actual, float expected, NaNRule rule) {
    if (rule == NaNRule::anyNaN && actual != actual && expected != expected) return true;
    return bitsOf(actual) == bitsOf(expected);
}
