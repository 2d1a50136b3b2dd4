// Bit-level comparison of doubles for GoogleTest: results are fixed to the bit, so
// equality means identical representations (double_bits.h). Every comparison takes
// the value found first and the value expected second, and names the first element
// that differs.
//
//   sameBits        every bit, NaN payload and sign included (NaNRule::exact);
//   sameBitsAnyNaN  every bit, except that any NaN matches any NaN (NaNRule::anyNaN).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "double_bits.h"

// The value in decimal and in hexadecimal, which shows every bit.
inline std::string describe(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g (%a)", value, value);
    return text;
}

namespace samebits {

inline ::testing::AssertionResult compare(const double* actual, const double* expected,
                                          std::int64_t count, NaNRule rule) {
    for (std::int64_t i = 0; i < count; ++i) {
        if (!sameDouble(actual[i], expected[i], rule)) {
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
    return samebits::compare(actual, expected, count, NaNRule::exact);
}

inline ::testing::AssertionResult sameBits(const std::vector<double>& actual,
                                           const std::vector<double>& expected) {
    return samebits::compare(actual, expected, NaNRule::exact);
}

inline ::testing::AssertionResult sameBits(double actual, double expected) {
    return samebits::compare(&actual, &expected, 1, NaNRule::exact);
}

inline ::testing::AssertionResult sameBitsAnyNaN(const double* actual, const double* expected,
                                                 std::int64_t count) {
    return samebits::compare(actual, expected, count, NaNRule::anyNaN);
}

inline ::testing::AssertionResult sameBitsAnyNaN(const std::vector<double>& actual,
                                                 const std::vector<double>& expected) {
    return samebits::compare(actual, expected, NaNRule::anyNaN);
}

inline ::testing::AssertionResult sameBitsAnyNaN(double actual, double expected) {
    return samebits::compare(&actual, &expected, 1, NaNRule::anyNaN);
}

// Floats (the single-precision path), element by element as above.
inline ::testing::AssertionResult sameFloats(const std::vector<float>& actual,
                                             const std::vector<float>& expected,
                                             NaNRule rule = NaNRule::exact) {
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure()
               << actual.size() << " elements, expected " << expected.size();
    }
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (!sameFloat(actual[i], expected[i], rule)) {
            return ::testing::AssertionFailure()
                   << "element " << i << " is " << describe(actual[i]) << " (float), expected "
                   << describe(expected[i]);
        }
    }
    return ::testing::AssertionSuccess();
}

// Several named arrays, such as a solver's whole state, under one NaN rule; names
// the first array that differs and its first differing element.
struct NamedArrays {
    const char* name;
    const std::vector<double>& actual;
    const std::vector<double>& expected;
};

inline ::testing::AssertionResult sameArrays(std::initializer_list<NamedArrays> arrays,
                                             NaNRule rule) {
    for (const NamedArrays& array : arrays) {
        ::testing::AssertionResult result = samebits::compare(array.actual, array.expected, rule);
        if (!result) return ::testing::AssertionFailure() << array.name << ": " << result.message();
    }
    return ::testing::AssertionSuccess();
}
