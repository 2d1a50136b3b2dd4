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

// An edge policy answers, for the last element along an axis:
//   crossesEdge          whether the dual component across the edge exists (it is
//                        formed from the difference below; otherwise it stays +0);
//   beyond(last)         the value its forward difference sees outside, so that the
//                        difference is last - beyond(last).
struct ZeroEdge {
    static constexpr TVBoundary code = TVBoundary::zero;
    static constexpr bool crossesEdge = true;
    template <class T>
    static T beyond(T) { return T(0); }
};

struct ReplicateEdge {
    static constexpr TVBoundary code = TVBoundary::replicate;
    // last - last is 0 (and NaN for an infinite last): the component is not formed.
    static constexpr bool crossesEdge = false;
    template <class T>
    static T beyond(T last) { return last; }
};

// Runs run(Edge{}) with the policy of `boundary`: the one place a code becomes a
// policy.
template <class Run>
decltype(auto) withEdge(TVBoundary boundary, Run&& run) {
    if (boundary == TVBoundary::replicate) return std::forward<Run>(run)(ReplicateEdge{});
    return std::forward<Run>(run)(ZeroEdge{});
}
