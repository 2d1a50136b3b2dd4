// The duality gap, written plainly: every element's primal point x(p) and its
// forward differences are formed where they are needed, so the evaluation needs no
// scratch beyond the two column sums and no column depends on another's results.
#include "tv_duality_gap.h"

#include <cmath>

namespace {

class GapTerms {
public:
    explicit GapTerms(const TVGapProblem& g)
        : g(g), plane(std::int64_t{g.rows} * g.cols), replicate(g.boundary == TVBoundary::replicate) {}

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

    // Forward difference of value towards its next neighbour; at the edge the
    // neighbour is 0 (zero) or the value itself (replicate, difference 0).
    double forward(double value, bool hasNext, double next) const {
        if (hasNext) return value - next;
        return replicate ? 0.0 : value;
    }

    // Adds element (i, j, k)'s objective and gap terms.
    void add(std::int32_t i, std::int32_t j, std::int32_t k, double& objective, double& gap) const {
        const std::int64_t e = i + g.rows * (j + std::int64_t{g.cols} * k);
        const bool down = i + 1 < g.rows;
        const bool right = j + 1 < g.cols;
        const bool front = k + 1 < g.slices;
        const double y = g.estimate[e];
        const double b = g.source[e];
        const double x = primalOfDual(i, j, k, e);

        const double dy1 = forward(y, down, down ? g.estimate[e + 1] : 0.0);
        const double dy2 = forward(y, right, right ? g.estimate[e + g.rows] : 0.0);
        const double dx1 = forward(x, down, down ? primalOfDual(i + 1, j, k, e + 1) : 0.0);
        const double dx2 = forward(x, right, right ? primalOfDual(i, j + 1, k, e + g.rows) : 0.0);
        double squares = dy1 * dy1 + dy2 * dy2;
        double inner = dx1 * g.dualRows[e] + dx2 * g.dualCols[e];
        if (g.dualSlices != nullptr) {
            const double dy3 = forward(y, front, front ? g.estimate[e + plane] : 0.0);
            const double dx3 = forward(x, front, front ? primalOfDual(i, j, k + 1, e + plane) : 0.0);
            squares = squares + dy3 * dy3;
            inner = inner + dx3 * g.dualSlices[e];
        }
        const double variation = std::sqrt(squares);
        objective = objective + (0.5 * ((y - b) * (y - b)) + g.lambda * variation);
        gap = gap + (0.5 * ((y - x) * ((y - b) + (x - b))) + g.lambda * (variation - inner));
    }

private:
    const TVGapProblem& g;
    std::int64_t plane;
    bool replicate;
};

}  // namespace

void tvGapColumnSums(const TVGapProblem& problem, std::int64_t begin, std::int64_t end,
                     double* objectiveSums, double* gapSums) {
    const GapTerms terms(problem);
    for (std::int64_t c = begin; c < end; ++c) {
        const auto j = static_cast<std::int32_t>(c % problem.cols);
        const auto k = static_cast<std::int32_t>(c / problem.cols);
        double objective = 0.0;
        double gap = 0.0;
        for (std::int32_t i = 0; i < problem.rows; ++i) terms.add(i, j, k, objective, gap);
        objectiveSums[c] = objective;
        gapSums[c] = gap;
    }
}

TVObjectiveAndGap tvGapTotal(std::int64_t columns, const double* objectiveSums,
                             const double* gapSums) {
    TVObjectiveAndGap total{0.0, 0.0};
    for (std::int64_t c = 0; c < columns; ++c) {
        total.objective = total.objective + objectiveSums[c];
        total.gap = total.gap + gapSums[c];
    }
    return total;
}

double tvRelativeGap(const TVObjectiveAndGap& sums) {
    return sums.objective == 0.0 ? 0.0 : sums.gap / sums.objective;
}
