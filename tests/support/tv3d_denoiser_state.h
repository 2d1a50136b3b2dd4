// TV3DDenoiserInspector: reads the whole iteration state of a volume denoiser of
// either element type (the six dual arrays, t and tNext), so tests can compare state
// and not only the result (sameState, denoiser_state.h).
#pragma once

#include <array>
#include <utility>
#include <vector>

#include "denoiser_state.h"
#include "tv3d_denoiser.h"

struct TV3DDenoiserInspector {
    template <class T>
    struct StateOf {
        std::vector<T> r, s, w, pPrev, qPrev, zPrev;
        T t;
        T tNext;
        static constexpr auto arrays() {
            return std::array<std::pair<const char*, std::vector<T> StateOf::*>, 6>{
                {{"r", &StateOf::r},
                 {"s", &StateOf::s},
                 {"w", &StateOf::w},
                 {"pPrev", &StateOf::pPrev},
                 {"qPrev", &StateOf::qPrev},
                 {"zPrev", &StateOf::zPrev}}};
        }
    };
    using State = StateOf<double>;

    template <class T>
    static StateOf<T> state(const TV3DDenoiserOf<T>& denoiser) {
        const std::int64_t count = denoiser.count;
        return {copyOf(denoiser.r, count),     copyOf(denoiser.s, count),
                copyOf(denoiser.w, count),     copyOf(denoiser.pPrev, count),
                copyOf(denoiser.qPrev, count), copyOf(denoiser.zPrev, count),
                denoiser.t,                    denoiser.tNext};
    }
};
