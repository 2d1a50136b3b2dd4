// The duality gap of coupled channels: the plain form, one rounded operation at a
// time in the written order, and the entries to the lane form
// (fgp_channel_gap_body.h), which gives the same bits.
#include "tv_channel_gap.h"

#include <cmath>
#include <cstddef>
#include <utility>

#include "fgp_channel_kernels.h"
#include "tv_duality_gap.h"

namespace {

// Sums the objective and the duality gap column by column for an estimate and a dual field. A
// driver slides over the columns, forms the primal image x(p) of the dual field for the current
// column and its right neighbour, and has the per-pixel terms of estimate, x(p) and dual added up.
// A column's sums do not depend on how the columns are split into ranges, so ranges can be
// computed separately. The entries choose between this plain form and the lane form by the
// boundary rule.
template <class Edge, class Weight, class Spacing>
class ChannelGapTerms {
public:
    explicit ChannelGapTerms(const TVChannelGapProblem& g)
        : g(g), columnStep(std::int64_t{g.rows} * g.channels), h(tvAxisFactors(g.spacing)) {}

    std::int64_t dualIndex(std::int32_t i, std::int32_t j, std::int32_t c) const {
        return i + g.rows * (c + std::int64_t{g.channels} * j);
    }
    std::int64_t imageIndex(std::int32_t i, std::int32_t j, std::int32_t c) const {
        return i + std::int64_t{g.rows} * j + g.channelStride * c;
    }

    // x(p) = max(lowerBound, b - lambda L p) of channel c at (i, j).
    double primalOfDual(std::int32_t i, std::int32_t j, std::int32_t c) const {
        // The same expression and grouping as the denoiser's primalStep, so x(p) is formed with
        // the same rounding as an estimate.
        const std::int64_t e = dualIndex(i, j, c);
        const double a = i > 0 ? g.dualRows[e - 1] : Edge::before(g.dualRows[e + g.rows - 1]);
        const double b = j > 0 ? g.dualCols[e - columnStep]
                               : Edge::before(g.dualCols[e + columnStep * (g.cols - 1)]);
        const double d = Spacing::unit ? ((g.dualRows[e] - a) + g.dualCols[e]) - b
                                       : (g.dualRows[e] - a) * h.rows + (g.dualCols[e] - b) * h.cols;
        const double x = Weight::perElement ? g.source[imageIndex(i, j, c)] - d
                                            : g.source[imageIndex(i, j, c)] - d * g.lambda;
        return g.lowerBound > x ? g.lowerBound : x;
    }

    // x(p) of column j, channel c at x + rows * c.
    void primalColumn(std::int32_t j, double* x) const {
        for (std::int32_t c = 0; c < g.channels; ++c)
            for (std::int32_t i = 0; i < g.rows; ++i) x[i + std::int64_t{g.rows} * c] = primalOfDual(i, j, c);
    }

    // As in tv_duality_gap.cpp: the difference towards the next value, at the edge
    // towards what the rule has beyond, 0 where it has no component.
    double forward(double value, bool hasNext, double next, double first) const {
        // With value 5 and next 3 the result is 2; at the edge it is 5 under the zero rule and 0
        // under replicate. At the edge the caller passes 0.0 for next, which is then not used.
        if (hasNext) return value - next;
        return Edge::crossesEdge ? value - Edge::beyond(value, first) : 0.0;
    }

    // The difference on the grid: times 1/h of its axis where the spacing is not unit.
    static double spaced(double difference, double k) {
        return Spacing::unit ? difference : difference * k;
    }

    void columnSums(std::int32_t j, const double* x, const double* xRight, double& objectiveSum,
                    double& gapSum) const {
        const bool right = j + 1 < g.cols;
        const double sc = g.scale;
        // The differences carry one factor of scale and lambda the other, so the variation terms
        // grow with scale^2 like the squared fidelity.
        const double lambda = g.lambda * g.scale;
        // Row i goes to part i % 4, so with 10 rows part 0 takes rows 0, 4 and 8. The four parts
        // and the order in which they are joined below fix the rounding, which has to match the
        // lane form bit for bit.
        double objectivePart[4] = {0.0, 0.0, 0.0, 0.0};
        double gapPart[4] = {0.0, 0.0, 0.0, 0.0};
        for (std::int32_t i = 0; i < g.rows; ++i) {
            const bool down = i + 1 < g.rows;
            double squares = 0.0, inner = 0.0, fidelity = 0.0, gapFidelity = 0.0;
            for (std::int32_t c = 0; c < g.channels; ++c) {
                const std::int64_t at = imageIndex(i, j, c);
                const std::int64_t e = dualIndex(i, j, c);
                const double* xc = x + std::int64_t{g.rows} * c;
                const double y = g.estimate[at];
                const double b = g.source[at];
                const double dy1 = sc * spaced(forward(y, down, down ? g.estimate[at + 1] : 0.0,
                                                       g.estimate[at - i]), h.rows);
                const double dy2 = sc * spaced(forward(y, right, right ? g.estimate[at + g.rows] : 0.0,
                                                       g.estimate[imageIndex(i, 0, c)]), h.cols);
                const double dx1 = sc * spaced(forward(xc[i], down, down ? xc[i + 1] : 0.0, xc[0]), h.rows);
                // xRight is read only where a right neighbour exists. In the last column the
                // policy gets column 0 of x(p), which the two buffers need not hold, so it is
                // formed anew from the dual.
                const double dx2 = sc * spaced(forward(xc[i], right, right ? xRight[i + std::int64_t{g.rows} * c] : 0.0,
                                                       right ? 0.0 : primalOfDual(i, 0, c)), h.cols);
                const double yb = sc * (y - b);
                const double fid = 0.5 * (yb * yb);
                // Half of (y - b)^2 - (x - b)^2 in factored form, which avoids subtracting two
                // nearly equal squares when y is close to x. With scale 1, y = 5, x = 4 and b = 3
                // it is 0.5 * (1 * (2 + 1)) = 1.5, the same as 0.5 * (4 - 1).
                const double gapFid = 0.5 * ((sc * (y - xc[i])) * (yb + sc * (xc[i] - b)));
                if (c == 0) {
                    squares = dy1 * dy1 + dy2 * dy2;
                    inner = dx1 * g.dualRows[e] + dx2 * g.dualCols[e];
                    fidelity = fid;
                    gapFidelity = gapFid;
                } else {
                    squares = (squares + dy1 * dy1) + dy2 * dy2;
                    inner = (inner + dx1 * g.dualRows[e]) + dx2 * g.dualCols[e];
                    fidelity = fidelity + fid;
                    gapFidelity = gapFidelity + gapFid;
                }
            }
            const double variation = std::sqrt(squares);
            if (Weight::perElement) {
                const double weighted = (sc * g.weights[i + std::int64_t{g.rows} * j]) * variation;
                objectivePart[i % 4] = objectivePart[i % 4] + (fidelity + weighted);
                // With weights the dual lies in a ball of radius lambda_e, so inner already holds
                // the weight and takes only the missing factor of scale. Without weights the dual
                // lies in the unit ball and lambda multiplies both terms, as below.
                gapPart[i % 4] = gapPart[i % 4] + (gapFidelity + (weighted - sc * inner));
                continue;
            }
            objectivePart[i % 4] = objectivePart[i % 4] + (fidelity + lambda * variation);
            gapPart[i % 4] = gapPart[i % 4] + (gapFidelity + lambda * (variation - inner));
        }
        objectiveSum = (objectivePart[0] + objectivePart[1]) + (objectivePart[2] + objectivePart[3]);
        gapSum = (gapPart[0] + gapPart[1]) + (gapPart[2] + gapPart[3]);
    }

private:
    // Held by reference: the problem must outlive this object.
    const TVChannelGapProblem& g;
    std::int64_t columnStep;
    TVAxisFactors h;
};

template <class Edge, class Weight, class Spacing>
void channelGapColumnSums(const TVChannelGapProblem& problem, std::int32_t begin, std::int32_t end,
                          double* objectiveSums, double* gapSums, double* scratch) {
    const ChannelGapTerms<Edge, Weight, Spacing> terms(problem);
    double* x = scratch;
    double* xRight = scratch + std::int64_t{problem.rows} * problem.channels;
    bool formed = false;  // x holds column j (formed as the right neighbour of j - 1)
    for (std::int32_t j = begin; j < end; ++j) {
        // Only the first column of the range is formed here; after that the swap below hands over
        // the right neighbour, so no column is formed twice by this loop.
        if (!formed) terms.primalColumn(j, x);
        const bool right = j + 1 < problem.cols;
        // The neighbour is needed even past the range: for columns 4 to 6 (end excluded) of 10,
        // columns 4, 5 and 6 are formed. The sums are stored at j itself, not at j - begin.
        if (right) terms.primalColumn(j + 1, xRight);
        terms.columnSums(j, x, xRight, objectiveSums[j], gapSums[j]);
        std::swap(x, xRight);
        formed = right;
    }
}

}  // namespace

void tvChannelGapColumnSumsReference(const TVChannelGapProblem& problem, std::int32_t begin,
                                     std::int32_t end, double* objectiveSums, double* gapSums,
                                     double* scratch) {
    // A spacing of the slices means nothing to one image.
    const TVSpacing grid{problem.spacing.rows, problem.spacing.cols, 1.0};
    withEdge(problem.boundary, [&](auto edge) {
        withWeighting(problem.weights, grid, [&](auto weight, auto spacing) {
            channelGapColumnSums<decltype(edge), decltype(weight), decltype(spacing)>(
                problem, begin, end, objectiveSums, gapSums, scratch);
        });
    });
}

// The lane form reads every field of the problem up to spacing; a field added after it
// needs its terms there, or the plain form here, before the lanes take it.
static_assert(offsetof(TVChannelGapProblem, spacing) + sizeof(TVSpacing) == sizeof(TVChannelGapProblem),
              "a field the lane form of the coupled gap does not read");

void tvChannelGapColumnSumsOn(SimdPath path, const TVChannelGapProblem& problem,
                              std::int32_t begin, std::int32_t end, double* objectiveSums,
                              double* gapSums, double* scratch) {
    if (!edgeHasFusedPass(problem.boundary)) {
        tvChannelGapColumnSumsReference(problem, begin, end, objectiveSums, gapSums, scratch);
        return;
    }
    fgpChannelGapColumnSums(path, problem, begin, end, objectiveSums, gapSums, scratch);
}

void tvChannelGapColumnSums(const TVChannelGapProblem& problem, std::int32_t begin,
                            std::int32_t end, double* objectiveSums, double* gapSums,
                            double* scratch) {
    tvChannelGapColumnSumsOn(bestSimdPath(), problem, begin, end, objectiveSums, gapSums, scratch);
}

double tvChannelLargestMagnitude(const double* source, std::int32_t rows, std::int32_t cols,
                                 std::int32_t channels, std::int64_t channelStride) {
    double largest = 0.0;
    for (std::int32_t c = 0; c < channels; ++c) {
        // Taken channel by channel because a stride above rows * cols leaves elements between the
        // channels that are not part of this image.
        const double plane = tvLargestMagnitude(source + channelStride * c, std::int64_t{rows} * cols);
        if (plane > largest) largest = plane;
    }
    return largest;
}
