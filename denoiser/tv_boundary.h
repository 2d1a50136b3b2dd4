// TVBoundary: what the forward differences of the denoisers see beyond the last row,
// column or slice, as a code (what callers pass) and as an edge policy (what the
// formulas ask).
//
// zero:      the value outside counts as 0, so the last element's difference is the
//            element itself (the convention of `smoothen`);
// replicate: the value outside repeats the last one, so that difference is 0 and the
//            dual component across the edge does not exist (it stays +0.0). A constant
//            image then has no variation at all and comes back unchanged.
// In both, the divergence of the primal step is the adjoint of these differences:
// the component before the first element counts as 0.
#pragma once

#include <cstdint>
#include <utility>

enum class TVBoundary : std::int32_t { zero, replicate };

// An edge policy answers, along one axis:
//   crossesEdge           whether the dual component of the last element across the
//                         edge exists (formed from its difference; otherwise +0);
//   beyond(last, first)   the value the last element's forward difference sees
//                         outside, so that difference is last - beyond(last, first);
//   before(lastDual)      the dual component the divergence at the first element
//                         sees before it (the adjoint of beyond), given the dual
//                         component of the last element.
// The fused kernels (fgp_kernel_body.h, fgp_volume_body.h) serve the rules whose
// values outside are constants (fusedPass).
struct ZeroEdge {
    static constexpr TVBoundary code = TVBoundary::zero;
    static constexpr bool crossesEdge = true;
    static constexpr bool fusedPass = true;
    template <class T>
    static T beyond(T, T) { return T(0); }
    template <class T>
    static T before(T) { return T(0); }
};

struct ReplicateEdge {
    static constexpr TVBoundary code = TVBoundary::replicate;
    // last - last is 0 (and NaN for an infinite last): the component is not formed.
    static constexpr bool crossesEdge = false;
    static constexpr bool fusedPass = true;
    template <class T>
    static T beyond(T last, T) { return last; }
    template <class T>
    static T before(T) { return T(0); }
};

// Runs run(Edge{}) with the policy of `boundary`: the one place a code becomes a
// policy.
template <class Run>
decltype(auto) withEdge(TVBoundary boundary, Run&& run) {
    if (boundary == TVBoundary::replicate) return std::forward<Run>(run)(ReplicateEdge{});
    return std::forward<Run>(run)(ZeroEdge{});
}

// withEdge for the fused kernels: compiles run only for the rules they have a pass
// for, and runs nothing for the others (their callers take the plain form).
template <class Run>
void withFusedEdge(TVBoundary boundary, Run&& run) {
    withEdge(boundary, [&](auto edge) {
        if constexpr (decltype(edge)::fusedPass) run(edge);
    });
}

// Whether the fused kernels have a pass for the rule of `boundary`.
inline bool edgeHasFusedPass(TVBoundary boundary) {
    return withEdge(boundary, [](auto edge) { return decltype(edge)::fusedPass; });
}
