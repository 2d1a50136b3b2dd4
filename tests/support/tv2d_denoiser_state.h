// TV2DDenoiserInspector: reads the whole iteration state of a TV2DDenoiser (the six
// dual arrays, t and tNext), so tests can compare state and not only the result.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "same_bits.h"
#include "tv2d_denoiser.h"

struct TV2DDenoiserInspector {
    // p and q are the projected dual field as the denoiser gives it out
    // (projectedDualRows/Cols): between calls the plain form's p and q equal pPrev
    // and qPrev, and the fast path, which never reads them, does not keep them.
    struct State {
        std::vector<double> r, s, p, q, pPrev, qPrev;
        double t;
        double tNext;
    };

    static State state(const TV2DDenoiser& denoiser) {
        const auto copy = [&](const double* array) {
            return std::vector<double>(array, array + denoiser.count);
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
