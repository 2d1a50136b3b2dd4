// The duality gap: the plain form (tvGapColumnSumsReference), and the entries to the
// fast form in lane groups (fgp_gap_body.h), which gives the same bits.
//
// In the plain form, the primal point x(p) of a column is formed once
// into a two-column window (this column and the next), so each element's x and
// its neighbours below and to the right cost one evaluation; the neighbour in the
// next slice of a volume is formed where it is needed. Every column's sums depend
// only on the inputs, so any split of the columns gives the same bits.
#include "tv_duality_gap.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "fgp_kernels.h"

namespace {

class GapTerms {
public:
    explicit GapTerms(const TVGapProblem& g)
        : g(g), plane(std::int64_t{g.rows} * g.cols), replicate(g.boundary == TVBoundary::replicate) {}

    std::int64_t indexOf(std::int32_t j, std::int32_t k) const {
        return g.rows * (j + std::int64_t{g.cols} * k);
    }

    // x(p) = max(lowerBound, b - lambda L p): the primal step's formula on p.
    double primalOfDual(std::int32_t i, std::int32_t j, std::int32_t k, std::int64_t e) const {
        const double a = i > 0 ? g.dualRows[e - 1] : 0.0;
        const double b = j > 0 ? g.dualCols[e - g.rows] : 0.0;
        double d = ((g.dualRows[e] - a) + g.dualCols[e]) - b;
        if (g.dualSlices != nullptr) {
            const double c = k > 0 ? g.dualSlices[e - plane] : 0.0;
            d = (d + g.dualSlices[e]) - c;
        }
        const double x = g.source[e] - d * g.lambda;
        return g.lowerBound > x ? g.lowerBound : x;
    }

    void primalColumn(std::int32_t j, std::int32_t k, double* x) const {
        const std::int64_t first = indexOf(j, k);
        for (std::int32_t i = 0; i < g.rows; ++i) x[i] = primalOfDual(i, j, k, first + i);
    }

    // Forward difference of value towards its next neighbour; at the edge the
    // neighbour is 0 (zero) or the value itself (replicate, difference 0).
    double forward(double value, bool hasNext, double next) const {
        if (hasNext) return value - next;
        return replicate ? 0.0 : value;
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
            const double dy1 = sc * forward(y, down, down ? g.estimate[e + 1] : 0.0);
            const double dy2 = sc * forward(y, right, right ? g.estimate[e + g.rows] : 0.0);
            const double dx1 = sc * forward(x[i], down, down ? x[i + 1] : 0.0);
            const double dx2 = sc * forward(x[i], right, right ? xRight[i] : 0.0);
            double squares = dy1 * dy1 + dy2 * dy2;
            double inner = dx1 * g.dualRows[e] + dx2 * g.dualCols[e];
            if (g.dualSlices != nullptr) {
                const double dy3 = sc * forward(y, front, front ? g.estimate[e + plane] : 0.0);
                const double dx3 =
                    sc * forward(x[i], front, front ? primalOfDual(i, j, k + 1, e + plane) : 0.0);
                squares = squares + dy3 * dy3;
                inner = inner + dx3 * g.dualSlices[e];
            }
            const double variation = std::sqrt(squares);
            const double yb = sc * (y - b);
            objective = objective + (0.5 * (yb * yb) + lambda * variation);
            gap = gap + (0.5 * ((sc * (y - x[i])) * (yb + sc * (x[i] - b))) +
                         lambda * (variation - inner));
        }
        objectiveSum = (objectivePart[0] + objectivePart[1]) + (objectivePart[2] + objectivePart[3]);
        gapSum = (gapPart[0] + gapPart[1]) + (gapPart[2] + gapPart[3]);
    }

private:
    const TVGapProblem& g;
    std::int64_t plane;
    bool replicate;
};

}  // namespace

void tvGapColumnSumsOn(SimdPath path, const TVGapProblem& problem, std::int64_t begin,
                       std::int64_t end, double* objectiveSums, double* gapSums,
                       double* columnScratch) {
    fgpGapColumnSums(path, problem, begin, end, objectiveSums, gapSums, columnScratch);
}

void tvGapColumnSums(const TVGapProblem& problem, std::int64_t begin, std::int64_t end,
                     double* objectiveSums, double* gapSums, double* columnScratch) {
    tvGapColumnSumsOn(bestSimdPath(), problem, begin, end, objectiveSums, gapSums, columnScratch);
}

void tvGapColumnSumsReference(const TVGapProblem& problem, std::int64_t begin, std::int64_t end,
                              double* objectiveSums, double* gapSums, double* columnScratch) {
    const GapTerms terms(problem);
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

TVObjectiveAndGap tvGapTotal(std::int64_t columns, const double* objectiveSums,
                             const double* gapSums, double scale) {
    TVObjectiveAndGap total{0.0, 0.0, scale};
    for (std::int64_t c = 0; c < columns; ++c) {
        total.objective = total.objective + objectiveSums[c];
        total.gap = total.gap + gapSums[c];
    }
    return total;
}

double tvLargestMagnitude(const double* values, std::int64_t count) {
    double largest = 0.0;
    for (std::int64_t e = 0; e < count; ++e) {
        const double magnitude = std::fabs(values[e]);
        if (magnitude > largest) largest = magnitude;  // a NaN compares false
    }
    return largest;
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
