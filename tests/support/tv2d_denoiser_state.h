// TV2DDenoiserInspector: reads the whole iteration state of a TV2DDenoiser (the six
// dual arrays, t and tNext), so tests can compare state and not only the result.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "same_bits.h"
#include "tv2d_denoiser.h"

struct TV2DDenoiserInspector {
    // p and q are the projected dual field as the denoiser gives it out
    // (projectedDualRows/Cols): between calls the plain form's p and q equal pPrev
    // and qPrev, and the fast path, which never reads them, does not keep them.
    template <class T>
    struct StateOf {
        std::vector<T> r, s, p, q, pPrev, qPrev;
        T t;
        T tNext;
    };
    using State = StateOf<double>;

    template <class T>
    static StateOf<T> state(const TV2DDenoiserOf<T>& denoiser) {
        const auto copy = [&](const T* array) {
            return std::vector<T>(array, array + denoiser.count);
        };
        return {copy(denoiser.r),
                copy(denoiser.s),
                copy(denoiser.projectedDualRows()),
                copy(denoiser.projectedDualCols()),
                copy(denoiser.pPrev),
                copy(denoiser.qPrev),
                denoiser.t,
                denoiser.tNext};
    }

    // The plain form's own p and q (meaningful after denoiseReference).
    static std::vector<double> referenceP(const TV2DDenoiser& denoiser) {
        return std::vector<double>(denoiser.p, denoiser.p + denoiser.count);
    }
    static std::vector<double> referenceQ(const TV2DDenoiser& denoiser) {
        return std::vector<double>(denoiser.q, denoiser.q + denoiser.count);
    }
};

// Succeeds when every array and both momentum values have identical bits; with
// NaNRule::anyNaN a NaN in the arrays matches any NaN.
inline ::testing::AssertionResult sameState(const TV2DDenoiserInspector::State& actual,
                                            const TV2DDenoiserInspector::State& expected,
                                            NaNRule rule = NaNRule::exact) {
    ::testing::AssertionResult arrays = sameArrays({{"r", actual.r, expected.r},
                                                    {"s", actual.s, expected.s},
                                                    {"p", actual.p, expected.p},
                                                    {"q", actual.q, expected.q},
                                                    {"pPrev", actual.pPrev, expected.pPrev},
                                                    {"qPrev", actual.qPrev, expected.qPrev}},
                                                   rule);
    if (!arrays) return arrays;
    return sameArrays({{"t, tNext", {actual.t, actual.tNext}, {expected.t, expected.tNext}}},
                      NaNRule::exact);
}

// The same for a single-precision denoiser's state.
inline ::testing::AssertionResult sameState(const TV2DDenoiserInspector::StateOf<float>& actual,
                                            const TV2DDenoiserInspector::StateOf<float>& expected,
                                            NaNRule rule = NaNRule::exact) {
    const std::pair<const char*, const std::vector<float> TV2DDenoiserInspector::StateOf<float>::*>
        arrays[] = {{"r", &TV2DDenoiserInspector::StateOf<float>::r},
                    {"s", &TV2DDenoiserInspector::StateOf<float>::s},
                    {"p", &TV2DDenoiserInspector::StateOf<float>::p},
                    {"q", &TV2DDenoiserInspector::StateOf<float>::q},
                    {"pPrev", &TV2DDenoiserInspector::StateOf<float>::pPrev},
                    {"qPrev", &TV2DDenoiserInspector::StateOf<float>::qPrev}};
    for (const auto& array : arrays) {
        ::testing::AssertionResult same = sameFloats(actual.*array.second, expected.*array.second, rule);
        if (!same) return ::testing::AssertionFailure() << array.first << ": " << same.message();
    }
    return sameFloats({actual.t, actual.tNext}, {expected.t, expected.tNext});
}
