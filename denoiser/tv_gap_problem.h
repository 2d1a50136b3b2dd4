// TVGapProblem: what the duality gap (tv_duality_gap.h) certifies, in a header of
// its own so that the kernels that sum the gap's columns (fgp_kernel_paths.h) need
// nothing of the gap's interface. The arrays hold the element type S of the run
// (double, or float for the single-precision path); the gap is formed in double
// either way.
#pragma once

#include <cstdint>

#include "tv_boundary.h"
#include "tv_weighting.h"

template <class S>
struct TVGapProblemOf {
    const S* source;      // b
    const S* estimate;    // y, the estimate being certified (feasible)
    const S* dualRows;    // p along the row index i
    const S* dualCols;    // along the column index j
    const S* dualSlices;  // along the slice index k; nullptr: slices not coupled
    std::int32_t rows;
    std::int32_t cols;
    std::int32_t slices;  // 1 unless dualSlices is given
    double lambda;
    double lowerBound;
    TVBoundary boundary;
    double scale = 1.0;   // sigma, a power of two (tvGapScale, tv_duality_gap.h)
    // lambda per element (then the dual field is not scaled: |p_e| <= lambda_e, and
    // lambda above is unused), or nullptr; the grid spacing (tv_weighting.h).
    const S* weights = nullptr;
    TVSpacingOf<S> spacing{};
};

using TVGapProblem = TVGapProblemOf<double>;

// A float run's dual field enters the gap shrunk by this factor (exact in double):
// float's rounding of the projection can leave |p| up to 1 + 2^-22, and the shrunk
// field lies inside the unit disc.
constexpr double tvFloatDualShrink = 1.0 - 0x1p-21;

// Columns of rows doubles the lane form of a float run's sums works in: the two of
// x(p) and the widened columns of its walk (fgp_gap_body.h), for slices and for a
// volume.
constexpr std::int32_t tvFloatGapSliceColumns = 10;
constexpr std::int32_t tvFloatGapVolumeColumns = 20;
