// TVChannelDenoiserInspector: reads the whole iteration state of a
// TVChannelDenoiser (its four dual arrays, t and tNext), so tests can compare state
// and not only the result (sameState, denoiser_state.h).
#pragma once

#include <array>
#include <utility>
#include <vector>

#include "denoiser_state.h"
#include "tv_channel_denoiser.h"

struct TVChannelDenoiserInspector {
    struct State {
        std::vector<double> r, s, pPrev, qPrev;
        double t;
        double tNext;
        static constexpr auto arrays() {
            return std::array<std::pair<const char*, std::vector<double> State::*>, 4>{
                {{"r", &State::r}, {"s", &State::s}, {"pPrev", &State::pPrev}, {"qPrev", &State::qPrev}}};
        }
    };

    static State state(const TVChannelDenoiser& denoiser) {
        const std::int64_t count = denoiser.count;
        return {copyOf(denoiser.r, count), copyOf(denoiser.s, count), copyOf(denoiser.pPrev, count),
                copyOf(denoiser.qPrev, count), denoiser.t, denoiser.tNext};
    }
};
