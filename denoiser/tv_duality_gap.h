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
#pragma once

#include <cstdint>

#include "simd_path.h"
#include "tv_gap_problem.h"

struct TVObjectiveAndGap {
    double objective;  // P(y)
    double gap;        // P(y) - h(p), >= 0 up to rounding
};

// Columns of the problem: column c = j + cols * k holds rows 0 .. rows - 1.
inline std::int64_t tvGapColumnCount(const TVGapProblem& problem) {
    return std::int64_t{problem.cols} * problem.slices;
}

// Doubles of scratch the column sums need (two columns of x(p), one of +0.0).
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

// The column sums of all columns added in column order.
TVObjectiveAndGap tvGapTotal(std::int64_t columns, const double* objectiveSums,
                             const double* gapSums);

// gap / objective; 0 where the objective is 0 (then y = b has no variation, which
// no feasible estimate improves on); NaN where either is NaN.
double tvRelativeGap(const TVObjectiveAndGap& sums);
