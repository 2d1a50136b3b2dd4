// TV3DDenoiserInspector: reads the whole iteration state of a volume denoiser of
// either element type (the six dual arrays, t and tNext), so tests can compare state
// and not only the result.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "same_bits.h"
#include "tv3d_denoiser.h"

struct TV3DDenoiserInspector {
    template <class T>
    struct StateOf {
        std::vector<T> r, s, w, pPrev, qPrev, zPrev;
        T t;
        T tNext;
    };
    using State = StateOf<double>;

    template <class T>
    static StateOf<T> state(const TV3DDenoiserOf<T>& denoiser) {
        const auto copy = [&](const T* array) {
            return std::vector<T>(array, array + denoiser.count);
        };
        return {copy(denoiser.r),     copy(denoiser.s),     copy(denoiser.w),
                copy(denoiser.pPrev), copy(denoiser.qPrev), copy(denoiser.zPrev),
                denoiser.t,           denoiser.tNext};
    }
};

// Succeeds when every array and both momentum values have identical bits; with
// NaNRule::anyNaN a NaN in the arrays matches any NaN.
inline ::testing::AssertionResult sameState(const TV3DDenoiserInspector::State& actual,
                                            const TV3DDenoiserInspector::State& expected,
                                            NaNRule rule = NaNRule::exact) {
    ::testing::AssertionResult arrays = sameArrays({{"r", actual.r, expected.r},
                                                    {"s", actual.s, expected.s},
                                                    {"w", actual.w, expected.w},
                                                    {"pPrev", actual.pPrev, expected.pPrev},
                                                    {"qPrev", actual.qPrev, expected.qPrev},
                                                    {"zPrev", actual.zPrev, expected.zPrev}},
                                                   rule);
    if (!arrays) return arrays;
    return sameArrays({{"t, tNext", {actual.t, actual.tNext}, {expected.t, expected.tNext}}},
                      NaNRule::exact);
}

// The same for a single-precision denoiser's state.
inline ::testing::AssertionResult sameState(const TV3DDenoiserInspector::StateOf<float>& actual,
                                            const TV3DDenoiserInspector::StateOf<float>& expected,
                                            NaNRule rule = NaNRule::exact) {
    using State = TV3DDenoiserInspector::StateOf<float>;
    const std::pair<const char*, const std::vector<float> State::*> arrays[] = {
        {"r", &State::r},         {"s", &State::s},         {"w", &State::w},
        {"pPrev", &State::pPrev}, {"qPrev", &State::qPrev}, {"zPrev", &State::zPrev}};
    for (const auto& array : arrays) {
        ::testing::AssertionResult same = sameFloats(actual.*array.second, expected.*array.second, rule);
        if (!same) return ::testing::AssertionFailure() << array.first << ": " << same.message();
    }
    return sameFloats({actual.t, actual.tNext}, {expected.t, expected.tNext});
}
