// Bit-level comparison of doubles for the denoiser tests: results are fixed to the
// bit, so equality means identical representations (NaN equal to the same NaN,
// -0.0 different from +0.0).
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

inline std::string describe(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g (%a)", value, value);
    return text;
}

// Succeeds when the first `count` elements of both arrays have identical bits;
// otherwise names the first element that differs.
inline ::testing::AssertionResult sameBits(const double* actual, const double* expected,
                                           std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) {
        if (bitsOf(actual[i]) != bitsOf(expected[i])) {
            return ::testing::AssertionFailure()
                   << "element " << i << " is " << describe(actual[i]) << ", expected "
                   << describe(expected[i]);
        }
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult sameBits(const std::vector<double>& actual,
                                           const std::vector<double>& expected) {
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure()
               << actual.size() << " elements, expected " << expected.size();
    }
    return sameBits(actual.data(), expected.data(), static_cast<std::int64_t>(actual.size()));
}

inline ::testing::AssertionResult sameBits(double actual, double expected) {
    return sameBits(&actual, &expected, 1);
}
