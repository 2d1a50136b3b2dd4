// The coupled channels' duality gap (tv_channel_gap.h) in lane groups, the same
// terms in the same order as the plain tvChannelGapColumnSumsReference; included
// after fgp_channel_body.h, whose estimate columns form x(p) (the primal step's
// formula on the projected dual field), inside the AVX2 region for that build.
//
// One lane per row. A group of w rows takes the channels in turn, each adding its
// squares, inner product and fidelity terms to the group's as the plain form adds
// them per pixel, then puts the pixel terms into the partial sums of its rows:
// four partials by row index modulo 4, 4 / w groups to a block of four rows, so
// every instruction set adds the same values in the same order. The last row,
// whose difference down has no neighbour, and the rows left over after whole
// blocks go one by one into their partial.
//
// Weight and Spacing are the policies of tv_weighting.h: on a spaced grid each
// difference is multiplied by its axis's 1/h before the scale; with a lambda per
// pixel the lambda terms are (sigma lambda_e) |D y| and (sigma lambda_e) |D y| -
// sigma <D x, p> (the dual is not scaled by lambda).

namespace {

template <class V>
struct FgpChannelGapPass {
    using T = typename V::Element;
    using S = ScalarLanesOf<T>;
    static constexpr std::int32_t width = V::width;
    static constexpr std::int32_t groupsPerBlock = 4 / width;

    // Where one column's terms read: source and y hold channel c at + channelStride
    // * c (y's column to the right at + rows), x(p), its right neighbour and the dual
    // field at + rows * c.
    struct Column {
        const T* weights;  // lambda_e of this column's pixels, or nullptr
        const T* source;
        const T* y;
        const T* x;
        const T* xRight;
        const T* p;
        const T* q;
        std::int64_t channelStride;
        std::int32_t rows;
        std::int32_t channels;
    };

    // The problem's scale sigma, sigma lambda and the reciprocals 1/h, broadcast.
    template <class L>
    struct Scaling {
        typename L::Reg scale;
        typename L::Reg lambda;
        typename L::Reg kRows;
        typename L::Reg kCols;
    };

    template <class L>
    static Scaling<L> scaling(const TVChannelGapProblem& g) {
        const TVAxisFactors k = tvAxisFactors(g.spacing);
        return {L::broadcast(g.scale), L::broadcast(g.lambda * g.scale), L::broadcast(k.rows),
                L::broadcast(k.cols)};
    }

    // The difference towards a neighbour outside: the value itself where the rule
    // forms the component (the rules with a fused pass see +0 beyond), else 0.
    template <class L, class Edge>
    static typename L::Reg edge(typename L::Reg value) {
        return Edge::crossesEdge ? value : L::zero();
    }

    // The objective and gap terms of rows i .. i + L::width - 1, every channel,
    // added to the accumulators.
    template <class L, class Edge, class Weight, class Spacing, bool hasRight, bool lastRow>
    static void addTerms(const Column& c, std::int32_t i, const Scaling<L>& k,
                         typename L::Reg& objective, typename L::Reg& gap) {
        using Reg = typename L::Reg;
        const auto times = [&](Reg value) { return L::mul(k.scale, value); };
        const auto spaced = [&](Reg difference, Reg factor) {
            if constexpr (Spacing::unit) {
                (void)factor;
                return difference;
            } else {
                return L::mul(difference, factor);
            }
        };
        const Reg half = L::broadcast(T(0.5));
        Reg squares = L::zero(), inner = L::zero(), fidelity = L::zero(), gapFidelity = L::zero();
        for (std::int32_t ch = 0; ch < c.channels; ++ch) {
            const T* yc = c.y + c.channelStride * ch;
            const T* xc = c.x + std::int64_t{c.rows} * ch;
            const T* pc = c.p + std::int64_t{c.rows} * ch;
            const T* qc = c.q + std::int64_t{c.rows} * ch;
            const Reg y = L::load(yc + i);
            const Reg b = L::load(c.source + c.channelStride * ch + i);
            const Reg x = L::load(xc + i);
            const Reg dy1 = times(spaced(lastRow ? edge<L, Edge>(y) : L::sub(y, L::load(yc + i + 1)), k.kRows));
            const Reg dy2 = times(spaced(hasRight ? L::sub(y, L::load(yc + c.rows + i)) : edge<L, Edge>(y), k.kCols));
            const Reg dx1 = times(spaced(lastRow ? edge<L, Edge>(x) : L::sub(x, L::load(xc + i + 1)), k.kRows));
            const Reg dx2 = times(spaced(hasRight ? L::sub(x, L::load(c.xRight + std::int64_t{c.rows} * ch + i))
                                                  : edge<L, Edge>(x), k.kCols));
            const Reg yb = times(L::sub(y, b));
            const Reg fid = L::mul(half, L::mul(yb, yb));
            const Reg gapFid = L::mul(half, L::mul(times(L::sub(y, x)), L::add(yb, times(L::sub(x, b)))));
            const Reg rowTerm = L::mul(dx1, L::load(pc + i));
            const Reg colTerm = L::mul(dx2, L::load(qc + i));
            if (ch == 0) {
                squares = L::add(L::mul(dy1, dy1), L::mul(dy2, dy2));
                inner = L::add(rowTerm, colTerm);
                fidelity = fid;
                gapFidelity = gapFid;
            } else {
                squares = L::add(L::add(squares, L::mul(dy1, dy1)), L::mul(dy2, dy2));
                inner = L::add(L::add(inner, rowTerm), colTerm);
                fidelity = L::add(fidelity, fid);
                gapFidelity = L::add(gapFidelity, gapFid);
            }
        }
        const Reg variation = L::sqrt(squares);
        if constexpr (Weight::perElement) {
            const Reg weighted = L::mul(times(L::load(c.weights + i)), variation);
            objective = L::add(objective, L::add(fidelity, weighted));
            gap = L::add(gap, L::add(gapFidelity, L::sub(weighted, times(inner))));
        } else {
            objective = L::add(objective, L::add(fidelity, L::mul(k.lambda, variation)));
            gap = L::add(gap, L::add(gapFidelity, L::mul(k.lambda, L::sub(variation, inner))));
        }
    }

    // The sums of one column into objectiveSum and gapSum.
    template <class Edge, class Weight, class Spacing, bool hasRight>
    static void columnSums(const Column& c, const Scaling<V>& wide, const Scaling<S>& narrow,
                           T& objectiveSum, T& gapSum) {
        typename V::Reg objective[groupsPerBlock], gap[groupsPerBlock];
        for (std::int32_t g = 0; g < groupsPerBlock; ++g) objective[g] = gap[g] = V::zero();
        const std::int32_t blocks = (c.rows - 1) - (c.rows - 1) % 4;  // rows in whole blocks, not the last
        std::int32_t i = 0;
        for (; i < blocks; i += 4)
            for (std::int32_t g = 0; g < groupsPerBlock; ++g)
                addTerms<V, Edge, Weight, Spacing, hasRight, false>(c, i + g * width, wide, objective[g], gap[g]);
        T objectivePart[4], gapPart[4];
        for (std::int32_t g = 0; g < groupsPerBlock; ++g) {
            V::store(objectivePart + g * width, objective[g]);
            V::store(gapPart + g * width, gap[g]);
        }
        for (; i < c.rows; ++i) {
            if (i + 1 < c.rows)
                addTerms<S, Edge, Weight, Spacing, hasRight, false>(c, i, narrow, objectivePart[i % 4], gapPart[i % 4]);
            else
                addTerms<S, Edge, Weight, Spacing, hasRight, true>(c, i, narrow, objectivePart[i % 4], gapPart[i % 4]);
        }
        objectiveSum = (objectivePart[0] + objectivePart[1]) + (objectivePart[2] + objectivePart[3]);
        gapSum = (gapPart[0] + gapPart[1]) + (gapPart[2] + gapPart[3]);
    }

    // x(p) of column j, channel c at x + rows * c.
    template <class Weight, class Spacing>
    static void primalColumn(const TVChannelGapProblem& g, const FgpChannelProblemOf<T>& problem,
                             const typename FgpChannelPass<V>::Step& step, std::int32_t j, T* x) {
        const std::int64_t columnStep = std::int64_t{g.rows} * g.channels;
        const std::int64_t at = columnStep * j;
        FgpChannelPass<V>::template estimateColumnFrom<Weight, Spacing>(
            problem, step, j, g.dualRows + at, g.dualCols + at,
            j > 0 ? g.dualCols + at - columnStep : nullptr, x, g.rows);
    }

    template <class Edge, class Weight, class Spacing>
    static void sumsWith(const TVChannelGapProblem& g, std::int32_t begin, std::int32_t end,
                         T* objectiveSums, T* gapSums, T* scratch) {
        const std::int64_t columnStep = std::int64_t{g.rows} * g.channels;
        const FgpChannelProblemOf<T> problem{g.source, g.channelStride, g.rows, g.cols, g.channels,
                                             g.lambda, g.lowerBound, g.boundary, g.weights,
                                             g.spacing};
        const auto step = FgpChannelPass<V>::template stepOf<Weight, Spacing>(problem);
        const Scaling<V> wide = scaling<V>(g);
        const Scaling<S> narrow = scaling<S>(g);
        T* x = scratch;
        T* xRight = scratch + columnStep;
        bool formed = false;  // x holds column j (formed as the right neighbour of j - 1)
        for (std::int32_t j = begin; j < end; ++j) {
            const bool hasRight = j + 1 < g.cols;
            if (!formed) primalColumn<Weight, Spacing>(g, problem, step, j, x);
            if (hasRight) primalColumn<Weight, Spacing>(g, problem, step, j + 1, xRight);
            const std::int64_t e = std::int64_t{g.rows} * j;
            const Column column{g.weights != nullptr ? g.weights + e : nullptr, g.source + e, g.estimate + e, x, xRight,
                                g.dualRows + columnStep * j, g.dualCols + columnStep * j,
                                g.channelStride, g.rows, g.channels};
            if (hasRight)
                columnSums<Edge, Weight, Spacing, true>(column, wide, narrow, objectiveSums[j], gapSums[j]);
            else
                columnSums<Edge, Weight, Spacing, false>(column, wide, narrow, objectiveSums[j], gapSums[j]);
            T* const next = x;
            x = xRight;
            xRight = next;
            formed = hasRight;
        }
    }

    static void sums(const TVChannelGapProblem& g, std::int32_t begin, std::int32_t end,
                     T* objectiveSums, T* gapSums, T* scratch) {
        // A spacing of the slices means nothing to one image.
        const TVSpacing grid{g.spacing.rows, g.spacing.cols, 1.0};
        withFusedEdge(g.boundary, [&](auto edge) {
            withWeighting(g.weights, grid, [&](auto weight, auto spacing) {
                sumsWith<decltype(edge), decltype(weight), decltype(spacing)>(g, begin, end, objectiveSums,
                                                                          gapSums, scratch);
            });
        });
    }
};

template <class V>
constexpr FgpChannelGapBuild fgpChannelGapBuild = {&FgpChannelGapPass<V>::sums};

}  // namespace
