// TV3DDenoiserInspector: reads the whole iteration state of a TV3DDenoiser (the six
// dual arrays, t and tNext), so tests can compare state and not only the result.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "same_bits.h"
#include "tv3d_denoiser.h"

struct TV3DDenoiserInspector {
    struct State {
        std::vector<double> r, s, w, pPrev, qPrev, zPrev;
        double t;
        double tNext;
    };

    static State state(const TV3DDenoiser& denoiser) {
        const auto copy = [&](const double* array) {
            return std::vector<double>(array, array + denoiser.count);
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
