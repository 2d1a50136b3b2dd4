// The duality gap of the bound-constrained TV problem: a certificate of how far a
// denoised estimate can be from the optimum.
//
// Primal: P(y) = 1/2 ||y - b||^2 + lambda TV(y) over the y >= lowerBound, where
// TV(y) = sum over elements of |D y|, D the forward differences (y - y(i+1),
// y - y(j+1) and, for a volume, y - y(k+1)) under the chosen boundary.
// For any dual field p with every |p| <= 1, with L = D^T the backward-difference
// divergence of the primal step and x(p) = max(lowerBound, b - lambda L p),
//   h(p) = 1/2 ||x(p) - b||^2 + lambda <x(p), L p>  <=  min P,
// so gap(y, p) = P(y) - h(p) >= P(y) - min P >= 0 bounds the suboptimality of y.
//
// The gap is summed element by element in the form
//   1/2 (y - x)((y - b) + (x - b)) + lambda (|D y| - <D x, p>),
// which equals P(y) - h(p) (<x, L p> = <D x, p>) but does not subtract two nearly
// equal totals: near the optimum every term is small, so the sum keeps its digits.
//
// Sums are formed per column (in a fixed order, below) and the column sums added in
// column order, so the totals do not depend on how columns are split over threads.
//
// Scale: every difference a term reads (of y, x(p) and b) is multiplied by a power
// of two sigma, and lambda by sigma, so the sums are sigma^2 times the objective and
// the gap. sigma (tvGapScale) brings the largest of |b|, lambda and a finite |bound|
// into [1, 2): the squares of data near 1e300 do not overflow nor those near 1e-300
// underflow, and since multiplying by a power of two is exact (away from subnormal
// results), data scaled by a power of two give the same sums and so the same
// relative gap to the bit; other scales give it within rounding.
#pragma once

#include <cstdint>
#include <type_traits>

#include "simd_path.h"
#include "tv_gap_problem.h"

struct TVObjectiveAndGap {
    double objective;  // sigma^2 P(y)
    double gap;        // sigma^2 (P(y) - h(p)), >= 0 up to rounding
    double scale;      // sigma
};

// Columns of the problem: column c = j + cols * k holds rows 0 .. rows - 1.
template <class S>
std::int64_t tvGapColumnCount(const TVGapProblemOf<S>& problem) {
    return std::int64_t{problem.cols} * problem.slices;
}

// Doubles of scratch the column sums need (two columns of x(p), one of +0.0), for
// either element type.
inline std::int64_t tvGapColumnScratchCount(std::int32_t rows) { return 3 * std::int64_t{rows}; }

// The objective and gap sums of columns [begin, end), into objectiveSums[c] and
// gapSums[c]: each column's terms in four partial sums by row index modulo 4, each
// in ascending rows, combined as (s0 + s1) + (s2 + s3). Columns are independent of
// one another: any split gives the same sums. On the widest instruction set the
// processor has; tvGapColumnSumsOn on a chosen one, tvGapColumnSumsReference the
// plain form. All give the same bits.
void tvGapColumnSums(const TVGapProblem& problem, std::int64_t begin, std::int64_t end,
                     double* objectiveSums, double* gapSums, double* columnScratch);
void tvGapColumnSumsOn(SimdPath path, const TVGapProblem& problem, std::int64_t begin,
                       std::int64_t end, double* objectiveSums, double* gapSums,
                       double* columnScratch);
void tvGapColumnSumsReference(const TVGapProblem& problem, std::int64_t begin, std::int64_t end,
                              double* objectiveSums, double* gapSums, double* columnScratch);

// The same sums for a single-precision run: every term formed in double from the
// float arrays (exactly representable there), in the order above. The float dual
// field enters shrunk by tvFloatDualShrink (tv_gap_problem.h), so the bound h(p)
// holds as it does for a double run.
// The fast form walks the columns as the double lane form does, widening each
// column of the arrays into double (the dual field shrunk) where the walk first
// reads it, and sums the widened columns in lane groups; the plain form
// (tvGapColumnSumsReference) widens every value where it reads it. Both give the
// same bits, those of the double sums of the widened arrays, for slices and
// volumes. The scratch holds tvGapColumnScratchCountOf<float>(rows, volume) doubles.
void tvGapColumnSums(const TVGapProblemOf<float>& problem, std::int64_t begin, std::int64_t end,
                     double* objectiveSums, double* gapSums, double* columnScratch);
void tvGapColumnSumsOn(SimdPath path, const TVGapProblemOf<float>& problem, std::int64_t begin,
                       std::int64_t end, double* objectiveSums, double* gapSums,
                       double* columnScratch);
void tvGapColumnSumsReference(const TVGapProblemOf<float>& problem, std::int64_t begin,
                              std::int64_t end, double* objectiveSums, double* gapSums,
                              double* columnScratch);

// Doubles of scratch the column sums of a run in S need, for slices or a volume
// (dualSlices given): a double run's three columns; a float run's columns of x(p)
// and of the widened arrays.
template <class S>
std::int64_t tvGapColumnScratchCountOf(std::int32_t rows, bool volume) {
    if constexpr (std::is_same_v<S, float>)
        return std::int64_t{volume ? tvFloatGapVolumeColumns : tvFloatGapSliceColumns} * rows;
    else
        return tvGapColumnScratchCount(rows);
}

// The column sums of all columns added in column order, for the problem's scale.
TVObjectiveAndGap tvGapTotal(std::int64_t columns, const double* objectiveSums,
                             const double* gapSums, double scale);

// The largest |value| of count values, NaN ignored (0 for none).
double tvLargestMagnitude(const double* values, std::int64_t count);
double tvLargestMagnitude(const float* values, std::int64_t count);

// sigma for data whose largest |b| is sourceMagnitude (tvLargestMagnitude).
double tvGapScale(double sourceMagnitude, double lambda, double lowerBound);

// P(y) from the scaled sum: Inf or 0 where it lies beyond the range of doubles.
double tvObjective(const TVObjectiveAndGap& sums);

// gap / objective; 0 where the objective is 0 (then y = b has no variation, which
// no feasible estimate improves on); NaN where either is NaN. Scale-free: the same
// for every sigma.
double tvRelativeGap(const TVObjectiveAndGap& sums);
