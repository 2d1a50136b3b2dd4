// TVChannelDenoiserInspector: reads the whole iteration state of a
// TVChannelDenoiser (its four dual arrays, t and tNext), so tests can compare state
// and not only the result.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "same_bits.h"
#include "tv_channel_denoiser.h"

struct TVChannelDenoiserInspector {
    struct State {
        std::vector<double> r, s, pPrev, qPrev;
        double t;
        double tNext;
    };

    static State state(const TVChannelDenoiser& denoiser) {
        const auto copy = [&](const double* array) {
            return std::vector<double>(array, array + denoiser.count);
        };
        return {copy(denoiser.r), copy(denoiser.s), copy(denoiser.pPrev), copy(denoiser.qPrev),
                denoiser.t, denoiser.tNext};
    }
};

inline ::testing::AssertionResult sameState(const TVChannelDenoiserInspector::State& actual,
                                            const TVChannelDenoiserInspector::State& expected,
                                            NaNRule rule = NaNRule::exact) {
    ::testing::AssertionResult arrays = sameArrays({{"r", actual.r, expected.r},
                                                    {"s", actual.s, expected.s},
                                                    {"pPrev", actual.pPrev, expected.pPrev},
                                                    {"qPrev", actual.qPrev, expected.qPrev}},
                                                   rule);
    if (!arrays) return arrays;
    return sameArrays({{"t, tNext", {actual.t, actual.tNext}, {expected.t, expected.tNext}}},
                      NaNRule::exact);
}
