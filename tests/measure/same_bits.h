// sameBits: exact comparison of doubles for the measure tests. Equal bit patterns,
// so +0.0 and -0.0 differ; any two NaNs count as equal, because which NaN payload
// 0 x inf produces is the processor's choice, not ours.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

inline std::uint64_t bitsOf(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline ::testing::AssertionResult sameBits(double expected, double actual) {
    if (std::isnan(expected) && std::isnan(actual)) return ::testing::AssertionSuccess();
    if (bitsOf(expected) == bitsOf(actual)) return ::testing::AssertionSuccess();
    char message[128];
    std::snprintf(message, sizeof message, "expected %.17g (%a), got %.17g (%a)", expected,
                  expected, actual, actual);
    return ::testing::AssertionFailure() << message;
}
