// Bit-level comparison of doubles: results are fixed to the bit, so equality means
// identical representations, +0.0 different from -0.0. Every comparison takes the
// value found first and the value expected second, and names the first element
// that differs.
//
//   sameBits        every bit, NaN payload and sign included;
//   sameBitsAnyNaN  every bit, except that any NaN matches any NaN: where two
//                   different NaNs meet in one operation, which one comes out is
//                   the processor's choice (and the operand order the compiler
//                   emits), not ours.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

// The value in decimal and in hexadecimal, which shows every bit.
inline std::string describe(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g (%a)", value, value);
    return text;
}

namespace samebits {

enum class NaNRule { exact, anyNaN };

inline bool match(double actual, double expected, NaNRule rule) {
    if (rule == NaNRule::anyNaN && actual != actual && expected != expected) return true;
    return bitsOf(actual) == bitsOf(expected);
}

inline ::testing::AssertionResult compare(const double* actual, const double* expected,
                                          std::int64_t count, NaNRule rule) {
    for (std::int64_t i = 0; i < count; ++i) {
        if (!match(actual[i], expected[i], rule)) {
            return ::testing::AssertionFailure()
                   << "element " << i << " is " << describe(actual[i]) << ", expected "
                   << describe(expected[i]);
        }
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult compare(const std::vector<double>& actual,
                                          const std::vector<double>& expected, NaNRule rule) {
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure()
               << actual.size() << " elements, expected " << expected.size();
    }
    return compare(actual.data(), expected.data(), static_cast<std::int64_t>(actual.size()), rule);
}

}  // namespace samebits

// The first `count` elements of both arrays.
inline ::testing::AssertionResult sameBits(const double* actual, const double* expected,
                                           std::int64_t count) {
    return samebits::compare(actual, expected, count, samebits::NaNRule::exact);
}

inline ::testing::AssertionResult sameBits(const std::vector<double>& actual,
                                           const std::vector<double>& expected) {
    return samebits::compare(actual, expected, samebits::NaNRule::exact);
}

inline ::testing::AssertionResult sameBits(double actual, double expected) {
    return samebits::compare(&actual, &expected, 1, samebits::NaNRule::exact);
}

inline ::testing::AssertionResult sameBitsAnyNaN(const double* actual, const double* expected,
                                                 std::int64_t count) {
    return samebits::compare(actual, expected, count, samebits::NaNRule::anyNaN);
}

inline ::testing::AssertionResult sameBitsAnyNaN(const std::vector<double>& actual,
                                                 const std::vector<double>& expected) {
    return samebits::compare(actual, expected, samebits::NaNRule::anyNaN);
}

inline ::testing::AssertionResult sameBitsAnyNaN(double actual, double expected) {
    return samebits::compare(&actual, &expected, 1, samebits::NaNRule::anyNaN);
}
