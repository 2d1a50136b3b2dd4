// The duality gap's column sums (tv_duality_gap.h) in lane groups, the same terms
// in the same order as the plain tvGapColumnSums; included after fgp_kernel_body.h
// and fgp_volume_body.h, whose estimate columns form x(p) (the primal step's
// formula on the projected dual field).
//
// Order of the sums: each column's terms go into four partial sums by row index
// modulo 4, each in ascending rows, combined as (s0 + s1) + (s2 + s3). A lane group
// of width w holds w of the partials (four rows at a time in 4 / w groups), so every
// instruction set adds the same values in the same order. The last row, whose
// difference down has no neighbour, and the rows left over after whole blocks of
// four go one by one into their partial.
//
// Scaling (tv_duality_gap.h): every difference a term reads is multiplied by the
// problem's power of two, lambda too, before any product is formed.

namespace {

template <class V>
struct FgpGapPass {
    using Wide = FgpLanes<V>;
    using Narrow = FgpLanes<ScalarLanes>;
    static constexpr std::int32_t width = V::width;
    static constexpr std::int32_t groupsPerBlock = 4 / width;

    // Where one column's terms read.
    struct Column {
        const double* source;
        const double* y;          // estimate of this column
        const double* yRight;     // of the column to the right (read only if there is one)
        const double* yFront;     // of the column in the next slice (likewise)
        const double* x;          // x(p) of this column
        const double* xRight;     // x(p) of the column to the right
        const double* p;
        const double* q;
        const double* z;          // nullptr: slices not coupled
        // What x(p) of the column in the next slice reads.
        const double* sourceFront;
        const double* pFront;
        const double* qFront;
        const double* zFront;
        const double* qFrontLeft;
    };

    // The difference towards a neighbour outside: 0 (replicate) or the value itself.
    template <class Lanes, TVBoundary boundary>
    static typename Lanes::Reg edge(typename Lanes::Reg value) {
        return boundary == TVBoundary::replicate ? Lanes::zero() : value;
    }

    // The problem's scale and lambda times it, broadcast.
    template <class L>
    struct Scaling {
        typename L::Reg scale;
        typename L::Reg lambda;
    };

    template <class L>
    static Scaling<L> scaling(const TVGapProblem& g) {
        return {L::Lanes::broadcast(g.scale), L::Lanes::broadcast(g.lambda * g.scale)};
    }

    // The objective and gap terms of rows i .. i + w - 1, added to the accumulators.
    template <class L, TVBoundary boundary, bool volume, bool hasRight, bool hasFront,
              bool topRows, bool lastRow>
    static void addTerms(const Column& c, std::int32_t i, const typename L::Constants& fixed,
                         const Scaling<L>& scaled, typename L::Reg& objective,
                         typename L::Reg& gap) {
        using Lanes = typename L::Lanes;
        using Reg = typename L::Reg;
        const auto times = [&](Reg value) { return Lanes::mul(scaled.scale, value); };
        const Reg y = Lanes::load(c.y + i);
        const Reg b = Lanes::load(c.source + i);
        const Reg x = Lanes::load(c.x + i);
        const Reg dy1 = times(lastRow ? edge<Lanes, boundary>(y) : Lanes::sub(y, Lanes::load(c.y + i + 1)));
        const Reg dy2 = times(hasRight ? Lanes::sub(y, Lanes::load(c.yRight + i)) : edge<Lanes, boundary>(y));
        const Reg dx1 = times(lastRow ? edge<Lanes, boundary>(x) : Lanes::sub(x, Lanes::load(c.x + i + 1)));
        const Reg dx2 = times(hasRight ? Lanes::sub(x, Lanes::load(c.xRight + i)) : edge<Lanes, boundary>(x));
        Reg squares = Lanes::add(Lanes::mul(dy1, dy1), Lanes::mul(dy2, dy2));
        Reg inner = Lanes::add(Lanes::mul(dx1, Lanes::load(c.p + i)), Lanes::mul(dx2, Lanes::load(c.q + i)));
        if constexpr (volume) {
            const Reg dy3 = times(hasFront ? Lanes::sub(y, Lanes::load(c.yFront + i)) : edge<Lanes, boundary>(y));
            Reg dx3 = edge<Lanes, boundary>(x);
            if constexpr (hasFront) {
                dx3 = Lanes::sub(x, L::template volumeEstimate<topRows>(c.sourceFront, c.pFront, c.qFront,
                                                                        c.zFront, c.qFrontLeft, c.z, i, fixed));
            }
            dx3 = times(dx3);
            squares = Lanes::add(squares, Lanes::mul(dy3, dy3));
            inner = Lanes::add(inner, Lanes::mul(dx3, Lanes::load(c.z + i)));
        }
        const Reg half = Lanes::broadcast(0.5);
        const Reg variation = Lanes::sqrt(squares);
        const Reg yb = times(Lanes::sub(y, b));
        objective = Lanes::add(objective, Lanes::add(Lanes::mul(half, Lanes::mul(yb, yb)),
                                                     Lanes::mul(scaled.lambda, variation)));
        const Reg spread = Lanes::mul(times(Lanes::sub(y, x)), Lanes::add(yb, times(Lanes::sub(x, b))));
        gap = Lanes::add(gap, Lanes::add(Lanes::mul(half, spread),
                                         Lanes::mul(scaled.lambda, Lanes::sub(variation, inner))));
    }

    // Sums of one column into objective and gap.
    template <TVBoundary boundary, bool volume, bool hasRight, bool hasFront>
    static void columnSums(const Column& c, std::int32_t rows, const typename Wide::Constants& wide,
                           const typename Narrow::Constants& narrow, const Scaling<Wide>& wideScaled,
                           const Scaling<Narrow>& narrowScaled, double& objectiveSum,
                           double& gapSum) {
        typename Wide::Reg objective[groupsPerBlock], gap[groupsPerBlock];
        for (std::int32_t g = 0; g < groupsPerBlock; ++g) objective[g] = gap[g] = V::zero();
        const std::int32_t blocks = (rows - 1) - (rows - 1) % 4;  // rows in whole blocks, not the last
        std::int32_t i = 0;
        if (blocks > 0) {
            addTerms<Wide, boundary, volume, hasRight, hasFront, true, false>(c, 0, wide, wideScaled, objective[0], gap[0]);
            for (std::int32_t g = 1; g < groupsPerBlock; ++g)
                addTerms<Wide, boundary, volume, hasRight, hasFront, false, false>(c, g * width, wide, wideScaled, objective[g], gap[g]);
            i = 4;
        }
        for (; i < blocks; i += 4) {
            for (std::int32_t g = 0; g < groupsPerBlock; ++g)
                addTerms<Wide, boundary, volume, hasRight, hasFront, false, false>(c, i + g * width, wide, wideScaled, objective[g], gap[g]);
        }
        double objectivePart[4], gapPart[4];
        for (std::int32_t g = 0; g < groupsPerBlock; ++g) {
            V::store(objectivePart + g * width, objective[g]);
            V::store(gapPart + g * width, gap[g]);
        }
        for (; i < rows; ++i) {
            double& o = objectivePart[i % 4];
            double& d = gapPart[i % 4];
            if (i == rows - 1) {
                if (i == 0) addTerms<Narrow, boundary, volume, hasRight, hasFront, true, true>(c, i, narrow, narrowScaled, o, d);
                else addTerms<Narrow, boundary, volume, hasRight, hasFront, false, true>(c, i, narrow, narrowScaled, o, d);
            } else if (i == 0) {
                addTerms<Narrow, boundary, volume, hasRight, hasFront, true, false>(c, i, narrow, narrowScaled, o, d);
            } else {
                addTerms<Narrow, boundary, volume, hasRight, hasFront, false, false>(c, i, narrow, narrowScaled, o, d);
            }
        }
        objectiveSum = (objectivePart[0] + objectivePart[1]) + (objectivePart[2] + objectivePart[3]);
        gapSum = (gapPart[0] + gapPart[1]) + (gapPart[2] + gapPart[3]);
    }

    template <TVBoundary boundary, bool volume>
    static void columnSums(bool hasRight, bool hasFront, const Column& c, std::int32_t rows,
                           const typename Wide::Constants& wide,
                           const typename Narrow::Constants& narrow, const Scaling<Wide>& ws,
                           const Scaling<Narrow>& ns, double& objective, double& gap) {
        if (hasRight) {
            if (hasFront) columnSums<boundary, volume, true, true>(c, rows, wide, narrow, ws, ns, objective, gap);
            else columnSums<boundary, volume, true, false>(c, rows, wide, narrow, ws, ns, objective, gap);
        } else {
            if (hasFront) columnSums<boundary, volume, false, true>(c, rows, wide, narrow, ws, ns, objective, gap);
            else columnSums<boundary, volume, false, false>(c, rows, wide, narrow, ws, ns, objective, gap);
        }
    }

    // x(p) of column (j, k) into x.
    template <bool volume>
    static void primalOfDual(const TVGapProblem& g, std::int32_t j, std::int32_t k,
                             const double* zeros, const typename Wide::Constants& wide,
                             const typename Narrow::Constants& narrow, double* x) {
        const std::int64_t plane = std::int64_t{g.rows} * g.cols;
        const std::int64_t e = plane * k + std::int64_t{g.rows} * j;
        if constexpr (volume) {
            FgpVolumePass<V>::estimateColumn(g.source + e, g.dualRows + e, g.dualCols + e,
                                             g.dualSlices + e, j > 0 ? g.dualCols + e - g.rows : zeros,
                                             k > 0 ? g.dualSlices + e - plane : zeros, g.rows,
                                             wide, narrow, x);
        } else if (j > 0) {
            FgpPass<V>::template estimateColumn<true>(g.source + e, g.dualRows + e, g.dualCols + e,
                                                      g.dualCols + e - g.rows, g.rows, wide, narrow, x);
        } else {
            FgpPass<V>::template estimateColumn<false>(g.source + e, g.dualRows + e, g.dualCols + e,
                                                       nullptr, g.rows, wide, narrow, x);
        }
    }

    template <TVBoundary boundary, bool volume>
    static void sumsWith(const TVGapProblem& g, std::int64_t begin, std::int64_t end,
                         double* objectiveSums, double* gapSums, double* scratch) {
        const std::int32_t rows = g.rows;
        const std::int64_t plane = std::int64_t{rows} * g.cols;
        double* x = scratch;
        double* xRight = scratch + rows;
        double* zeros = scratch + 2 * std::int64_t{rows};
        for (std::int32_t i = 0; i < rows; ++i) zeros[i] = 0.0;
        const auto wide = Wide::constants(g.lambda, g.lowerBound, 0.0, 0.0);
        const auto narrow = Narrow::constants(g.lambda, g.lowerBound, 0.0, 0.0);
        const Scaling<Wide> wideScaled = scaling<Wide>(g);
        const Scaling<Narrow> narrowScaled = scaling<Narrow>(g);
        bool formed = false;  // x holds column c (formed as the right neighbour of c - 1)
        for (std::int64_t c = begin; c < end; ++c) {
            const auto j = static_cast<std::int32_t>(c % g.cols);
            const auto k = static_cast<std::int32_t>(c / g.cols);
            const bool hasRight = j + 1 < g.cols;
            const bool hasFront = volume && k + 1 < g.slices;
            if (!formed) primalOfDual<volume>(g, j, k, zeros, wide, narrow, x);
            if (hasRight) primalOfDual<volume>(g, j + 1, k, zeros, wide, narrow, xRight);
            const std::int64_t e = plane * k + std::int64_t{rows} * j;
            const std::int64_t f = hasFront ? e + plane : e;  // read with hasFront only
            const Column column{g.source + e, g.estimate + e, g.estimate + e + (hasRight ? rows : 0),
                                g.estimate + f, x, xRight, g.dualRows + e, g.dualCols + e,
                                volume ? g.dualSlices + e : nullptr, g.source + f,
                                g.dualRows + f, g.dualCols + f,
                                volume ? g.dualSlices + f : nullptr,
                                j > 0 ? g.dualCols + f - rows : zeros};
            columnSums<boundary, volume>(hasRight, hasFront, column, rows, wide, narrow,
                                         wideScaled, narrowScaled, objectiveSums[c], gapSums[c]);
            double* const next = x;
            x = xRight;
            xRight = next;
            formed = hasRight;
        }
    }

    static void sums(const TVGapProblem& g, std::int64_t begin, std::int64_t end,
                     double* objectiveSums, double* gapSums, double* scratch) {
        const bool volume = g.dualSlices != nullptr;
        if (g.boundary == TVBoundary::replicate) {
            if (volume) sumsWith<TVBoundary::replicate, true>(g, begin, end, objectiveSums, gapSums, scratch);
            else sumsWith<TVBoundary::replicate, false>(g, begin, end, objectiveSums, gapSums, scratch);
        } else {
            if (volume) sumsWith<TVBoundary::zero, true>(g, begin, end, objectiveSums, gapSums, scratch);
            else sumsWith<TVBoundary::zero, false>(g, begin, end, objectiveSums, gapSums, scratch);
        }
    }
};

template <class V>
constexpr FgpKernelBuild fgpKernelBuild{&FgpPass<V>::iterate, &FgpPass<V>::finalEstimate,
                                        &FgpVolumePass<V>::iterate,
                                        &FgpVolumePass<V>::finalEstimate, &FgpGapPass<V>::sums,
                                        &FgpPass<V>::sweepBand, &FgpPass<V>::finalEstimateColumns,
                                        &FgpVolumePass<V>::prepareScratch,
                                        &FgpVolumePass<V>::estimateFirstSliceOf,
                                        &FgpVolumePass<V>::updateSliceOf,
                                        &FgpVolumePass<V>::finalEstimateColumns};

}  // namespace
