// TV2DDenoiserInspector: reads the whole iteration state of a TV2DDenoiser of either
// element type (the six dual arrays, t and tNext), so tests can compare state and not
// only the result (sameState, denoiser_state.h).
#pragma once

#include <array>
#include <utility>
#include <vector>

#include "denoiser_state.h"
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
        static constexpr auto arrays() {
            return std::array<std::pair<const char*, std::vector<T> StateOf::*>, 6>{
                {{"r", &StateOf::r},
                 {"s", &StateOf::s},
                 {"p", &StateOf::p},
                 {"q", &StateOf::q},
                 {"pPrev", &StateOf::pPrev},
                 {"qPrev", &StateOf::qPrev}}};
        }
    };
    using State = StateOf<double>;

    template <class T>
    static StateOf<T> state(const TV2DDenoiserOf<T>& denoiser) {
        const std::int64_t count = denoiser.count;
        return {copyOf(denoiser.r, count),
                copyOf(denoiser.s, count),
                copyOf(denoiser.projectedDualRows(), count),
                copyOf(denoiser.projectedDualCols(), count),
                copyOf(denoiser.pPrev, count),
                copyOf(denoiser.qPrev, count),
                denoiser.t,
                denoiser.tNext};
    }

    // The plain form's own p and q (meaningful after denoiseReference).
    static std::vector<double> referenceP(const TV2DDenoiser& denoiser) {
        return copyOf(denoiser.p, denoiser.count);
    }
    static std::vector<double> referenceQ(const TV2DDenoiser& denoiser) {
        return copyOf(denoiser.q, denoiser.count);
    }
};
