// TVBoundary: what the forward differences of the denoisers see beyond the last row,
// column or slice.
//
// zero:      the value outside counts as 0, so the last element's difference is the
//            element itself (the convention of `smoothen`);
// replicate: the value outside repeats the last one, so that difference is 0 and the
//            dual component across the edge does not exist (it stays +0.0). A constant
//            image then has no variation at all and comes back unchanged.
// In both, the divergence of the primal step is the adjoint of these differences.
#pragma once

#include <cstdint>

enum class TVBoundary : std::int32_t { zero, replicate };
