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
        const auto copy = [&](const auto& array) {
            return std::vector<double>(array.get(), array.get() + denoiser.count);
        };
        return {copy(denoiser.r),     copy(denoiser.s),     copy(denoiser.w),
                copy(denoiser.pPrev), copy(denoiser.qPrev), copy(denoiser.zPrev),
                denoiser.t,           denoiser.tNext};
    }
};

// Succeeds when every array and both momentum values have identical bits (with
// anyNaN, NaN equal to any NaN).
inline ::testing::AssertionResult sameState(const TV3DDenoiserInspector::State& actual,
                                            const TV3DDenoiserInspector::State& expected,
                                            bool anyNaN = false) {
    const struct {
        const char* name;
        const std::vector<double>& actual;
        const std::vector<double>& expected;
    } arrays[] = {{"r", actual.r, expected.r},           {"s", actual.s, expected.s},
                  {"w", actual.w, expected.w},           {"pPrev", actual.pPrev, expected.pPrev},
                  {"qPrev", actual.qPrev, expected.qPrev}, {"zPrev", actual.zPrev, expected.zPrev}};
    for (const auto& array : arrays) {
        const auto result = anyNaN ? sameBitsAnyNaN(array.actual, array.expected)
                                   : sameBits(array.actual, array.expected);
        if (!result) return ::testing::AssertionFailure() << array.name << ": " << result.message();
    }
    return sameBits(std::vector<double>{actual.t, actual.tNext},
                    std::vector<double>{expected.t, expected.tNext});
}
