// The duality gap: the plain form (tvGapColumnSumsReference), and the entries to the
// fast form in lane groups (fgp_gap_body.h), which gives the same bits.
//
// In the plain form, the primal point x(p) of a column is formed once
// into a two-column window (this column and the next), so each element's x and
// its neighbours below and to the right cost one evaluation; the neighbour in the
// next slice of a volume is formed where it is needed. Every column's sums depend
// only on the inputs, so any split of the columns gives the same bits. The edge rule
// is a policy (tv_boundary.h); a rule the fused kernels have no pass for is summed
// in the plain form.
#include "tv_duality_gap.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

#include "fgp_kernels.h"

namespace {

// S: the element type of the arrays; every term is formed in double. Weight and
// Spacing: tv_weighting.h. On a spaced grid every difference (of y and of x(p), and
// the divergence's) is multiplied by its axis's 1/h; with element weights the dual
// is not scaled, x(p) = max(lowerBound, b - L p) and the lambda terms are
// (sigma lambda_e) |D y| and (sigma lambda_e) |D y| - sigma <D x, p>.
template <class Edge, class S, class Weight, class Spacing>
class GapTerms {
public:
    explicit GapTerms(const TVGapProblemOf<S>& g)
        : g(g), plane(std::int64_t{g.rows} * g.cols), h(tvAxisFactors(spacingOf(g))) {}

    // The dual field as the certificate takes it: a double run's own; a float run's
    // shrunk into the unit disc (tvFloatDualShrink).
    static double dual(S value) {
        if constexpr (std::is_same_v<S, double>) return value;
        else return double(value) * tvFloatDualShrink;
    }

    static TVSpacing spacingOf(const TVGapProblemOf<S>& g) {
        return {double(g.spacing.rows), double(g.spacing.cols), double(g.spacing.slices)};
    }

    std::int64_t indexOf(std::int32_t j, std::int32_t k) const {
        return g.rows * (j + std::int64_t{g.cols} * k);
    }

    // x(p) = max(lowerBound, b - lambda L p): the primal step's formula on p, the
    // component before the first element as the edge rule says.
    double primalOfDual(std::int32_t i, std::int32_t j, std::int32_t k, std::int64_t e) const {
        const double a = i > 0 ? dual(g.dualRows[e - 1]) : Edge::before(dual(g.dualRows[e + g.rows - 1]));
        const double b = j > 0 ? dual(g.dualCols[e - g.rows]) : Edge::before(dual(g.dualCols[e + plane - g.rows]));
        double d = Spacing::unit ? ((dual(g.dualRows[e]) - a) + dual(g.dualCols[e])) - b
                                 : (dual(g.dualRows[e]) - a) * h.rows + (dual(g.dualCols[e]) - b) * h.cols;
        if (g.dualSlices != nullptr) {
            const std::int64_t volume = plane * g.slices;
            const double c = k > 0 ? dual(g.dualSlices[e - plane]) : Edge::before(dual(g.dualSlices[e + volume - plane]));
            d = Spacing::unit ? (d + dual(g.dualSlices[e])) - c : d + (dual(g.dualSlices[e]) - c) * h.slices;
        }
        const double x = Weight::perElement ? double(g.source[e]) - d : double(g.source[e]) - d * g.lambda;
        return g.lowerBound > x ? g.lowerBound : x;
    }

    void primalColumn(std::int32_t j, std::int32_t k, double* x) const {
        const std::int64_t first = indexOf(j, k);
        for (std::int32_t i = 0; i < g.rows; ++i) x[i] = primalOfDual(i, j, k, first + i);
    }

    // Forward difference of value towards its next neighbour; at the edge towards
    // the value the edge rule has beyond it, or 0 where the rule has no component
    // across the edge (replicate: not value - value, which an infinite value makes NaN).
    double forward(double value, bool hasNext, double next, double first) const {
        if (hasNext) return value - next;
        return Edge::crossesEdge ? value - Edge::beyond(value, first) : 0.0;
    }

    // The difference on the grid: times 1/h of its axis where the spacing is not unit.
    static double spaced(double difference, double k) {
        return Spacing::unit ? difference : difference * k;
    }

    // The objective and gap sums of column (j, k), given x(p) of it and of the
    // column to its right (ignored at the last column): four partial sums by row
    // index modulo 4, each in ascending rows, then (s0 + s1) + (s2 + s3).
    void columnSums(std::int32_t j, std::int32_t k, const double* x, const double* xRight,
                    double& objectiveSum, double& gapSum) const {
        const std::int64_t first = indexOf(j, k);
        const bool right = j + 1 < g.cols;
        const bool front = k + 1 < g.slices;
        const double sc = g.scale;
        const double lambda = g.lambda * g.scale;
        double objectivePart[4] = {0.0, 0.0, 0.0, 0.0};
        double gapPart[4] = {0.0, 0.0, 0.0, 0.0};
        for (std::int32_t i = 0; i < g.rows; ++i) {
            double& objective = objectivePart[i % 4];
            double& gap = gapPart[i % 4];
            const std::int64_t e = first + i;
            const bool down = i + 1 < g.rows;
            const double y = g.estimate[e];
            const double b = g.source[e];
            const auto estimate = [&](std::int64_t at) { return double(g.estimate[at]); };
            // The first elements along the column, the row and the slice axis.
            const std::int64_t firstOfCol = first, firstOfRow = e - std::int64_t{g.rows} * j;
            const std::int64_t firstOfSlices = e - plane * k;
            const double dy1 = sc * spaced(forward(y, down, down ? estimate(e + 1) : 0.0, estimate(firstOfCol)), h.rows);
            const double dy2 = sc * spaced(forward(y, right, right ? estimate(e + g.rows) : 0.0, estimate(firstOfRow)), h.cols);
            const double dx1 = sc * spaced(forward(x[i], down, down ? x[i + 1] : 0.0, x[0]), h.rows);
            const double dx2 = sc * spaced(forward(x[i], right, right ? xRight[i] : 0.0,
                                                   right ? 0.0 : primalOfDual(i, 0, k, firstOfRow)), h.cols);
            double squares = dy1 * dy1 + dy2 * dy2;
            double inner = dx1 * dual(g.dualRows[e]) + dx2 * dual(g.dualCols[e]);
            if (g.dualSlices != nullptr) {
                const double dy3 = sc * spaced(forward(y, front, front ? estimate(e + plane) : 0.0,
                                                       estimate(firstOfSlices)), h.slices);
                const double dx3 =
                    sc * spaced(forward(x[i], front, front ? primalOfDual(i, j, k + 1, e + plane) : 0.0,
                                        front ? 0.0 : primalOfDual(i, j, 0, firstOfSlices)), h.slices);
                squares = squares + dy3 * dy3;
                inner = inner + dx3 * dual(g.dualSlices[e]);
            }
            const double variation = std::sqrt(squares);
            const double yb = sc * (y - b);
            if (Weight::perElement) {
                const double weighted = (sc * double(g.weights[e])) * variation;
                objective = objective + (0.5 * (yb * yb) + weighted);
                gap = gap + (0.5 * ((sc * (y - x[i])) * (yb + sc * (x[i] - b))) +
                             (weighted - sc * inner));
                continue;
            }
            objective = objective + (0.5 * (yb * yb) + lambda * variation);
            gap = gap + (0.5 * ((sc * (y - x[i])) * (yb + sc * (x[i] - b))) +
                         lambda * (variation - inner));
        }
        objectiveSum = (objectivePart[0] + objectivePart[1]) + (objectivePart[2] + objectivePart[3]);
        gapSum = (gapPart[0] + gapPart[1]) + (gapPart[2] + gapPart[3]);
    }

private:
    const TVGapProblemOf<S>& g;
    std::int64_t plane;
    TVAxisFactors h;
};

template <class Edge, class S, class Weight, class Spacing>
void gapColumnSumsReference(const TVGapProblemOf<S>& problem, std::int64_t begin, std::int64_t end,
                            double* objectiveSums, double* gapSums, double* columnScratch) {
    const GapTerms<Edge, S, Weight, Spacing> terms(problem);
    double* x = columnScratch;
    double* xRight = columnScratch + problem.rows;
    bool formed = false;  // x holds column c (formed as the right neighbour of c - 1)
    for (std::int64_t c = begin; c < end; ++c) {
        const auto j = static_cast<std::int32_t>(c % problem.cols);
        const auto k = static_cast<std::int32_t>(c / problem.cols);
        if (!formed) terms.primalColumn(j, k, x);
        const bool right = j + 1 < problem.cols;
        if (right) terms.primalColumn(j + 1, k, xRight);
        terms.columnSums(j, k, x, xRight, objectiveSums[c], gapSums[c]);
        std::swap(x, xRight);
        formed = right;
    }
}

}  // namespace

void tvGapColumnSumsOn(SimdPath path, const TVGapProblem& problem, std::int64_t begin,
                       std::int64_t end, double* objectiveSums, double* gapSums,
                       double* columnScratch) {
    if (!edgeHasFusedPass(problem.boundary)) {
        tvGapColumnSumsReference(problem, begin, end, objectiveSums, gapSums, columnScratch);
        return;
    }
    fgpGapColumnSums(path, problem, begin, end, objectiveSums, gapSums, columnScratch);
}

void tvGapColumnSums(const TVGapProblem& problem, std::int64_t begin, std::int64_t end,
                     double* objectiveSums, double* gapSums, double* columnScratch) {
    tvGapColumnSumsOn(bestSimdPath(), problem, begin, end, objectiveSums, gapSums, columnScratch);
}

void tvGapColumnSumsReference(const TVGapProblem& problem, std::int64_t begin, std::int64_t end,
                              double* objectiveSums, double* gapSums, double* columnScratch) {
    withEdge(problem.boundary, [&](auto edge) {
        withWeighting(problem.weights, problem.spacing, [&](auto weight, auto spacing) {
            gapColumnSumsReference<decltype(edge), double, decltype(weight), decltype(spacing)>(
                problem, begin, end, objectiveSums, gapSums, columnScratch);
        });
    });
}

void tvGapColumnSumsReference(const TVGapProblemOf<float>& problem, std::int64_t begin,
                              std::int64_t end, double* objectiveSums, double* gapSums,
                              double* columnScratch) {
    withEdge(problem.boundary, [&](auto edge) {
        gapColumnSumsReference<decltype(edge), float, ScalarWeight, UnitSpacing>(
            problem, begin, end, objectiveSums, gapSums, columnScratch);
    });
}

void tvGapColumnSumsOn(SimdPath path, const TVGapProblemOf<float>& problem, std::int64_t begin,
                       std::int64_t end, double* objectiveSums, double* gapSums,
                       double* columnScratch) {
    if (!edgeHasFusedPass(problem.boundary)) {
        tvGapColumnSumsReference(problem, begin, end, objectiveSums, gapSums, columnScratch);
        return;
    }
    fgpFloatGapColumnSums(path, problem, begin, end, objectiveSums, gapSums, columnScratch);
}

void tvGapColumnSums(const TVGapProblemOf<float>& problem, std::int64_t begin, std::int64_t end,
                     double* objectiveSums, double* gapSums, double* columnScratch) {
    tvGapColumnSumsOn(bestSimdPath(), problem, begin, end, objectiveSums, gapSums, columnScratch);
}

TVObjectiveAndGap tvGapTotal(std::int64_t columns, const double* objectiveSums,
                             const double* gapSums, double scale) {
    TVObjectiveAndGap total{0.0, 0.0, scale};
    for (std::int64_t c = 0; c < columns; ++c) {
        total.objective = total.objective + objectiveSums[c];
        total.gap = total.gap + gapSums[c];
    }
    return total;
}

namespace {

template <class S>
double largestMagnitude(const S* values, std::int64_t count) {
    S largest = 0;
    for (std::int64_t e = 0; e < count; ++e) {
        const S magnitude = std::fabs(values[e]);
        if (magnitude > largest) largest = magnitude;  // a NaN compares false
    }
    return largest;
}

}  // namespace

double tvLargestMagnitude(const double* values, std::int64_t count) {
    return largestMagnitude(values, count);
}

double tvLargestMagnitude(const float* values, std::int64_t count) {
    return largestMagnitude(values, count);
}

double tvGapScale(double sourceMagnitude, double lambda, double lowerBound) {
    double magnitude = sourceMagnitude > lambda ? sourceMagnitude : lambda;
    if (std::isfinite(lowerBound) && std::fabs(lowerBound) > magnitude) magnitude = std::fabs(lowerBound);
    // 2^-e with magnitude in [2^e, 2^(e+1)); the clamp keeps 2^-e a normal number
    // (an infinite magnitude comes only with infinite data, whose gap is NaN anyway).
    int e = std::ilogb(magnitude);
    if (!std::isfinite(magnitude)) e = 1022;
    e = std::min(std::max(e, -1022), 1022);
    return std::ldexp(1.0, -e);
}

double tvObjective(const TVObjectiveAndGap& sums) {
    return sums.objective / sums.scale / sums.scale;
}

double tvRelativeGap(const TVObjectiveAndGap& sums) {
    return sums.objective == 0.0 ? 0.0 : sums.gap / sums.objective;
}
