// Fast kernel of the isotropic variation sum: the production form of sumVariation,
// giving the same bits as convolvePeriodic's difference arrays and the plain sum.
//
// Each pixel's two periodic differences are formed by direct indexing, with every
// term of the convolution kept in its order: ((+0 + k2 * x(i-1)) + k1 * x(i)) +
// k0 * x(i+1) along the column and likewise along the row, the zero tap included
// (0 * inf is NaN). Lengths are formed one column at a time in lanes; the one
// running sum, the only serial part, adds the previous column's lengths in element
// order while the next column is being formed, so the two overlap.
#pragma once

#include <cstdint>

#include "simd_path.h"

// Doubles of scratch sumGradientLengths needs: the lengths of two columns.
inline std::int64_t variationColumnScratchCount(std::int32_t rows) {
    return 2 * std::int64_t{rows > 0 ? rows : 0};
}

// The variation sum of an M x N x P stack (rows, cols >= 1) with the three taps
// diffKernel = (k0, k1, k2) = (0, 1, -1) applied as convolvePeriodic applies them.
// The taps are passed in rather than written as constants, so that the compiler
// cannot fold -1 * x into a sign flip (which would flip a NaN's sign as the
// multiplication does not). `path` must be supported.
double sumGradientLengths(SimdPath path, const double* data, std::int32_t rows,
                          std::int32_t cols, std::int32_t slices, const double* diffKernel,
                          double* columnScratch);
