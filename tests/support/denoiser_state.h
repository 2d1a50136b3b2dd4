// What the denoiser inspectors share: a state type lists its dual arrays by name
// (a static arrays(): name and member) beside the momentum t and tNext, and
// sameState compares any such state, in double or in float.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "same_bits.h"

// One array's elements under a NaN rule (same_bits.h), doubles or floats.
inline ::testing::AssertionResult sameElements(const std::vector<double>& actual,
                                               const std::vector<double>& expected, NaNRule rule) {
    return samebits::compare(actual, expected, rule);
}
inline ::testing::AssertionResult sameElements(const std::vector<float>& actual,
                                               const std::vector<float>& expected, NaNRule rule) {
    return sameFloats(actual, expected, rule);
}

// The first `count` elements of a denoiser's array.
template <class T>
std::vector<T> copyOf(const T* array, std::int64_t count) {
    return std::vector<T>(array, array + count);
}

// Succeeds when every array and both momentum values have identical bits; with
// NaNRule::anyNaN a NaN in the arrays matches any NaN (never in t and tNext).
template <class State, class = decltype(State::arrays())>
::testing::AssertionResult sameState(const State& actual, const State& expected,
                                     NaNRule rule = NaNRule::exact) {
    for (const auto& [name, member] : State::arrays()) {
        ::testing::AssertionResult same = sameElements(actual.*member, expected.*member, rule);
        if (!same) return ::testing::AssertionFailure() << name << ": " << same.message();
    }
    using T = decltype(actual.t);
    ::testing::AssertionResult same = sameElements(std::vector<T>{actual.t, actual.tNext},
                                                   std::vector<T>{expected.t, expected.tNext},
                                                   NaNRule::exact);
    if (!same) return ::testing::AssertionFailure() << "t, tNext: " << same.message();
    return ::testing::AssertionSuccess();
}
