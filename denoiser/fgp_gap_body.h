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
// problem's power of two, lambda too, before any product is formed. At sigma = 1
// (UnitScale) those products are the values themselves, bit for bit, and are not
// formed.

namespace {

// The scale the terms' differences take: sigma = 1 or another power of two.
struct UnitScale {
    static constexpr bool unit = true;
};
struct PowerOfTwoScale {
    static constexpr bool unit = false;
};

// Runs run(Scale{}) for sigma: the unweighted build (TVMEX_WEIGHTED_BUILD 0) keeps
// UnitScale apart, the weighted builds take every sigma as PowerOfTwoScale (half
// the code of their sums).
template <class Run>
void withBuiltScale(double scale, Run&& run) {
#if TVMEX_WEIGHTED_BUILD
    (void)scale;
    run(PowerOfTwoScale{});
#else
    if (scale == 1.0) run(UnitScale{});
    else run(PowerOfTwoScale{});
#endif
}

// Whether the slices are coupled: the terms of a volume have a third difference.
struct SliceTerms {
    static constexpr bool volume = false;
};
struct VolumeTerms {
    static constexpr bool volume = true;
};

template <class V>
struct FgpGapPass {
    using T = typename V::Element;
    using Wide = FgpLanes<V>;
    using Narrow = FgpLanes<ScalarLanesOf<T>>;
    static constexpr std::int32_t width = V::width;
    static constexpr std::int32_t groupsPerBlock = 4 / width;

    // Where one column's terms read.
    struct Column {
        const T* source;
        const T* y;          // estimate of this column
        const T* yRight;     // of the column to the right (read only if there is one)
        const T* yFront;     // of the column in the next slice (likewise)
        const T* x;          // x(p) of this column
        const T* xRight;     // x(p) of the column to the right
        const T* p;
        const T* q;
        const T* z;          // nullptr: slices not coupled
        // What x(p) of the column in the next slice reads.
        const T* sourceFront;
        const T* pFront;
        const T* qFront;
        const T* zFront;
        const T* qFrontLeft;
        const T* weights;    // lambda_e of this column, or nullptr
    };

    // The difference towards a neighbour outside: 0 where the rule has no component
    // across the edge (replicate), else the value itself (the rules with a fused pass
    // see +0 beyond an edge they cross).
    template <class Lanes, class Edge>
    static typename Lanes::Reg edge(typename Lanes::Reg value) {
        return Edge::crossesEdge ? value : Lanes::zero();
    }

    // The problem's scale and lambda times it, broadcast.
    template <class L>
    struct Scaling {
        typename L::Reg scale;
        typename L::Reg lambda;
    };

    template <class L, class Problem>
    static Scaling<L> scaling(const Problem& g) {
        return {L::Lanes::broadcast(g.scale), L::Lanes::broadcast(g.lambda * g.scale)};
    }

    // The objective and gap terms of rows i .. i + w - 1, added to the accumulators.
    // On a spaced grid each difference is multiplied by its axis's 1/h before the
    // scale; with element weights the lambda terms are (sigma lambda_e) |D y| and
    // (sigma lambda_e) |D y| - sigma <D x, p> (the dual is not scaled by lambda).
    template <class L, class Edge, class Wt, class Scale, class Coupling, class Neighbours, class Rows>
    static void addTerms(const Column& c, std::int32_t i, const typename L::Constants& fixed,
                         const Scaling<L>& scaled, typename L::Reg& objective,
                         typename L::Reg& gap) {
        using Lanes = typename L::Lanes;
        using Reg = typename L::Reg;
        const auto times = [&](Reg value) {
            if constexpr (Scale::unit) return value;
            else return Lanes::mul(scaled.scale, value);
        };
        enum Axis { alongRows, alongCols, alongSlices };
        const auto spaced = [&](Reg difference, Axis axis) {
            if constexpr (Wt::Spacing::unit) {
                (void)axis;
                return difference;
            } else {
                const auto& k = L::weighted(fixed);
                return Lanes::mul(difference, axis == alongRows ? k.kRows : axis == alongCols ? k.kCols : k.kSlices);
            }
        };
        const Reg y = Lanes::load(c.y + i);
        const Reg b = Lanes::load(c.source + i);
        const Reg x = Lanes::load(c.x + i);
        const Reg dy1 = times(spaced(Rows::last ? edge<Lanes, Edge>(y) : Lanes::sub(y, Lanes::load(c.y + i + 1)), alongRows));
        const Reg dy2 = times(spaced(Neighbours::right ? Lanes::sub(y, Lanes::load(c.yRight + i)) : edge<Lanes, Edge>(y), alongCols));
        const Reg dx1 = times(spaced(Rows::last ? edge<Lanes, Edge>(x) : Lanes::sub(x, Lanes::load(c.x + i + 1)), alongRows));
        const Reg dx2 = times(spaced(Neighbours::right ? Lanes::sub(x, Lanes::load(c.xRight + i)) : edge<Lanes, Edge>(x), alongCols));
        Reg squares = Lanes::add(Lanes::mul(dy1, dy1), Lanes::mul(dy2, dy2));
        Reg inner = Lanes::add(Lanes::mul(dx1, Lanes::load(c.p + i)), Lanes::mul(dx2, Lanes::load(c.q + i)));
        if constexpr (Coupling::volume) {
            const Reg dy3 = times(spaced(Neighbours::front ? Lanes::sub(y, Lanes::load(c.yFront + i)) : edge<Lanes, Edge>(y), alongSlices));
            Reg dx3 = edge<Lanes, Edge>(x);
            if constexpr (Neighbours::front) {
                dx3 = Lanes::sub(x, L::template volumeEstimate<Rows::first, Wt>(c.sourceFront, c.pFront, c.qFront,
                                                                                c.zFront, c.qFrontLeft, c.z, i, fixed));
            }
            dx3 = times(spaced(dx3, alongSlices));
            squares = Lanes::add(squares, Lanes::mul(dy3, dy3));
            inner = Lanes::add(inner, Lanes::mul(dx3, Lanes::load(c.z + i)));
        }
        const Reg half = Lanes::broadcast(T(0.5));
        const Reg variation = Lanes::sqrt(squares);
        const Reg yb = times(Lanes::sub(y, b));
        const Reg spread = Lanes::mul(times(Lanes::sub(y, x)), Lanes::add(yb, times(Lanes::sub(x, b))));
        if constexpr (Wt::Weight::perElement) {
            const Reg weighted = Lanes::mul(times(Lanes::load(c.weights + i)), variation);
            objective = Lanes::add(objective, Lanes::add(Lanes::mul(half, Lanes::mul(yb, yb)), weighted));
            gap = Lanes::add(gap, Lanes::add(Lanes::mul(half, spread), Lanes::sub(weighted, times(inner))));
        } else {
            objective = Lanes::add(objective, Lanes::add(Lanes::mul(half, Lanes::mul(yb, yb)),
                                                         Lanes::mul(scaled.lambda, variation)));
            gap = Lanes::add(gap, Lanes::add(Lanes::mul(half, spread),
                                             Lanes::mul(scaled.lambda, Lanes::sub(variation, inner))));
        }
    }

    // Sums of one column into objective and gap.
    template <class Edge, class Wt, class Scale, class Coupling, class Neighbours>
    static void columnSums(const Column& c, std::int32_t rows, const typename Wide::Constants& wide,
                           const typename Narrow::Constants& narrow, const Scaling<Wide>& wideScaled,
                           const Scaling<Narrow>& narrowScaled, T& objectiveSum, T& gapSum) {
        using Top = RowsAt<true, false>;
        using Inner = RowsAt<false, false>;
        using Last = RowsAt<false, true>;
        using Only = RowsAt<true, true>;
        typename Wide::Reg objective[groupsPerBlock], gap[groupsPerBlock];
        for (std::int32_t g = 0; g < groupsPerBlock; ++g) objective[g] = gap[g] = V::zero();
        const std::int32_t blocks = (rows - 1) - (rows - 1) % 4;  // rows in whole blocks, not the last
        std::int32_t i = 0;
        if (blocks > 0) {
            addTerms<Wide, Edge, Wt, Scale, Coupling, Neighbours, Top>(c, 0, wide, wideScaled, objective[0], gap[0]);
            for (std::int32_t g = 1; g < groupsPerBlock; ++g)
                addTerms<Wide, Edge, Wt, Scale, Coupling, Neighbours, Inner>(c, g * width, wide, wideScaled, objective[g], gap[g]);
            i = 4;
        }
        for (; i < blocks; i += 4) {
            for (std::int32_t g = 0; g < groupsPerBlock; ++g)
                addTerms<Wide, Edge, Wt, Scale, Coupling, Neighbours, Inner>(c, i + g * width, wide, wideScaled, objective[g], gap[g]);
        }
        T objectivePart[4], gapPart[4];
        for (std::int32_t g = 0; g < groupsPerBlock; ++g) {
            V::store(objectivePart + g * width, objective[g]);
            V::store(gapPart + g * width, gap[g]);
        }
        for (; i < rows; ++i) {
            T& o = objectivePart[i % 4];
            T& d = gapPart[i % 4];
            if (i == rows - 1) {
                if (i == 0) addTerms<Narrow, Edge, Wt, Scale, Coupling, Neighbours, Only>(c, i, narrow, narrowScaled, o, d);
                else addTerms<Narrow, Edge, Wt, Scale, Coupling, Neighbours, Last>(c, i, narrow, narrowScaled, o, d);
            } else if (i == 0) {
                addTerms<Narrow, Edge, Wt, Scale, Coupling, Neighbours, Top>(c, i, narrow, narrowScaled, o, d);
            } else {
                addTerms<Narrow, Edge, Wt, Scale, Coupling, Neighbours, Inner>(c, i, narrow, narrowScaled, o, d);
            }
        }
        objectiveSum = (objectivePart[0] + objectivePart[1]) + (objectivePart[2] + objectivePart[3]);
        gapSum = (gapPart[0] + gapPart[1]) + (gapPart[2] + gapPart[3]);
    }

    template <class Edge, class Wt, class Scale, class Coupling>
    static void columnSums(bool hasRight, bool hasFront, const Column& c, std::int32_t rows,
                           const typename Wide::Constants& wide,
                           const typename Narrow::Constants& narrow, const Scaling<Wide>& ws,
                           const Scaling<Narrow>& ns, T& objective, T& gap) {
        if (hasRight) {
            if (hasFront) columnSums<Edge, Wt, Scale, Coupling, NeighboursAt<true, true>>(c, rows, wide, narrow, ws, ns, objective, gap);
            else columnSums<Edge, Wt, Scale, Coupling, NeighboursAt<true, false>>(c, rows, wide, narrow, ws, ns, objective, gap);
        } else {
            if (hasFront) columnSums<Edge, Wt, Scale, Coupling, NeighboursAt<false, true>>(c, rows, wide, narrow, ws, ns, objective, gap);
            else columnSums<Edge, Wt, Scale, Coupling, NeighboursAt<false, false>>(c, rows, wide, narrow, ws, ns, objective, gap);
        }
    }

    // x(p) of column (j, k) into x.
    template <class Coupling, class Wt>
    static void primalOfDual(const TVGapProblem& g, std::int32_t j, std::int32_t k,
                             const T* zeros, const typename Wide::Constants& wide,
                             const typename Narrow::Constants& narrow, T* x) {
        const std::int64_t plane = std::int64_t{g.rows} * g.cols;
        const std::int64_t e = plane * k + std::int64_t{g.rows} * j;
        if constexpr (Coupling::volume) {
            FgpVolumePass<V>::template estimateColumn<Wt>(g.source + e, g.dualRows + e, g.dualCols + e,
                                             g.dualSlices + e, j > 0 ? g.dualCols + e - g.rows : zeros,
                                             k > 0 ? g.dualSlices + e - plane : zeros, g.rows,
                                             wide, narrow, x);
        } else if (j > 0) {
            FgpPass<V>::template estimateColumn<true, Wt>(g.source + e, g.dualRows + e, g.dualCols + e,
                                                      g.dualCols + e - g.rows, g.rows, wide, narrow, x);
        } else {
            FgpPass<V>::template estimateColumn<false, Wt>(g.source + e, g.dualRows + e, g.dualCols + e,
                                                       nullptr, g.rows, wide, narrow, x);
        }
    }

    template <class Edge, class Wt, class Scale, class Coupling>
    static void sumsWith(const TVGapProblem& g, std::int64_t begin, std::int64_t end,
                         T* objectiveSums, T* gapSums, T* scratch) {
        constexpr bool volume = Coupling::volume;
        const std::int32_t rows = g.rows;
        const std::int64_t plane = std::int64_t{rows} * g.cols;
        T* x = scratch;
        T* xRight = scratch + rows;
        T* zeros = scratch + 2 * std::int64_t{rows};
        for (std::int32_t i = 0; i < rows; ++i) zeros[i] = T(0);
        const FgpStepConstants<T, Wt, volume> step(g);
        const auto wide = step.template final<Wide>();
        const auto narrow = step.template final<Narrow>();
        const Scaling<Wide> wideScaled = scaling<Wide>(g);
        const Scaling<Narrow> narrowScaled = scaling<Narrow>(g);
        bool formed = false;  // x holds column c (formed as the right neighbour of c - 1)
        for (std::int64_t c = begin; c < end; ++c) {
            const auto j = static_cast<std::int32_t>(c % g.cols);
            const auto k = static_cast<std::int32_t>(c / g.cols);
            const bool hasRight = j + 1 < g.cols;
            const bool hasFront = volume && k + 1 < g.slices;
            if (!formed) primalOfDual<Coupling, Wt>(g, j, k, zeros, wide, narrow, x);
            if (hasRight) primalOfDual<Coupling, Wt>(g, j + 1, k, zeros, wide, narrow, xRight);
            const std::int64_t e = plane * k + std::int64_t{rows} * j;
            const std::int64_t f = hasFront ? e + plane : e;  // read with hasFront only
            const Column column{g.source + e, g.estimate + e, g.estimate + e + (hasRight ? rows : 0),
                                g.estimate + f, x, xRight, g.dualRows + e, g.dualCols + e,
                                volume ? g.dualSlices + e : nullptr, g.source + f,
                                g.dualRows + f, g.dualCols + f,
                                volume ? g.dualSlices + f : nullptr,
                                j > 0 ? g.dualCols + f - rows : zeros,
                                g.weights != nullptr ? g.weights + e : nullptr};
            columnSums<Edge, Wt, Scale, Coupling>(hasRight, hasFront, column, rows, wide, narrow,
                                       wideScaled, narrowScaled, objectiveSums[c], gapSums[c]);
            T* const next = x;
            x = xRight;
            xRight = next;
            formed = hasRight;
        }
    }

    // One column of a float run's arrays widened to double, the dual field shrunk
    // (z: in a volume only).
    struct Widened {
        T* source;
        T* y;
        T* p;
        T* q;
        T* z;
    };

    static void widen(const float* from, std::int32_t rows, T* to) {
        for (std::int32_t i = 0; i < rows; ++i) to[i] = T(from[i]);
    }

    static void widenDual(const float* from, std::int32_t rows, T* to) {
        for (std::int32_t i = 0; i < rows; ++i) to[i] = T(from[i]) * tvFloatDualShrink;
    }

    // A float run's sums: the walk of sumsWith, each column it reads widened where
    // it first reads it, so every value goes through the steps of the double sums of
    // the widened arrays. In the walk's scratch (tvFloatGapSliceColumns or
    // tvFloatGapVolumeColumns columns): x(p) of this column and the next; this
    // column and the next widened (the next one's q first holds the left
    // neighbour's, while x(p) of a column the walk starts at is formed); in a volume
    // also a column of +0, the slice-back z of the column whose x(p) is being
    // formed, and the column in the next slice with the q of both it and the one
    // before it.
    template <class Edge, class Scale, class Coupling>
    static void floatSumsWith(const TVGapProblemOf<float>& g, std::int64_t begin,
                              std::int64_t end, T* objectiveSums, T* gapSums, T* scratch) {
        static_assert(std::is_same_v<T, double>, "a float run's gap is summed in double");
        using Wt = Unweighted;
        constexpr bool volume = Coupling::volume;
        const std::int32_t rows = g.rows;
        const std::int64_t plane = std::int64_t{rows} * g.cols;
        T* free = scratch;
        const auto take = [&](bool needed) {
            T* column = needed ? free : nullptr;
            if (needed) free += rows;
            return column;
        };
        T* x = take(true);
        T* xRight = take(true);
        Widened here{take(true), take(true), take(true), take(true), take(volume)};
        Widened right{take(true), take(true), take(true), take(true), take(volume)};
        T* const zeros = take(volume);
        T* const zBack = take(volume);
        Widened front{take(volume), take(volume), take(volume), take(volume), take(volume)};
        T* frontLeftQ = take(volume);
        if constexpr (volume) {
            for (std::int32_t i = 0; i < rows; ++i) zeros[i] = T(0);
        }
        const auto at = [&](std::int32_t j, std::int32_t k) { return plane * k + std::int64_t{rows} * j; };
        const auto widenColumn = [&](std::int32_t j, std::int32_t k, const Widened& to) {
            const std::int64_t e = at(j, k);
            widen(g.source + e, rows, to.source);
            widen(g.estimate + e, rows, to.y);
            widenDual(g.dualRows + e, rows, to.p);
            widenDual(g.dualCols + e, rows, to.q);
            if constexpr (volume) widenDual(g.dualSlices + e, rows, to.z);
        };
        const FgpStepConstants<T, Wt, volume> step(g);
        const auto wide = step.template final<Wide>();
        const auto narrow = step.template final<Narrow>();
        const Scaling<Wide> wideScaled = scaling<Wide>(g);
        const Scaling<Narrow> narrowScaled = scaling<Narrow>(g);
        // x(p) of column (j, k), given the q of the column to its left.
        const auto primal = [&](const Widened& c, std::int32_t j, std::int32_t k, const T* leftQ, T* into) {
            if constexpr (volume) {
                if (k > 0) widenDual(g.dualSlices + at(j, k - 1), rows, zBack);
                FgpVolumePass<V>::template estimateColumn<Wt>(c.source, c.p, c.q, c.z, j > 0 ? leftQ : zeros,
                                                              k > 0 ? zBack : zeros, rows, wide, narrow, into);
            } else if (j > 0) {
                FgpPass<V>::template estimateColumn<true, Wt>(c.source, c.p, c.q, leftQ, rows, wide, narrow, into);
            } else {
                FgpPass<V>::template estimateColumn<false, Wt>(c.source, c.p, c.q, nullptr, rows, wide, narrow, into);
            }
        };
        bool formed = false;  // x and here hold column c (formed as the right neighbour of c - 1)
        for (std::int64_t c = begin; c < end; ++c) {
            const auto j = static_cast<std::int32_t>(c % g.cols);
            const auto k = static_cast<std::int32_t>(c / g.cols);
            const bool hasRight = j + 1 < g.cols;
            const bool hasFront = volume && k + 1 < g.slices;
            if (!formed) {
                widenColumn(j, k, here);
                if (j > 0) widenDual(g.dualCols + at(j - 1, k), rows, right.q);
                primal(here, j, k, right.q, x);
                if (hasFront && j > 0) widenDual(g.dualCols + at(j - 1, k + 1), rows, frontLeftQ);
            }
            if (hasRight) {
                widenColumn(j + 1, k, right);
                primal(right, j + 1, k, here.q, xRight);
            }
            if (hasFront) widenColumn(j, k + 1, front);
            const Column column{here.source, here.y, right.y, front.y, x, xRight, here.p, here.q,
                                here.z, front.source, front.p, front.q, front.z,
                                j > 0 ? frontLeftQ : zeros, nullptr};
            columnSums<Edge, Wt, Scale, Coupling>(hasRight, hasFront, column, rows, wide, narrow,
                                              wideScaled, narrowScaled, objectiveSums[c], gapSums[c]);
            T* const formedNext = xRight;
            xRight = x;
            x = formedNext;
            const Widened next = right;
            right = here;
            here = next;
            T* const frontQ = front.q;
            front.q = frontLeftQ;
            frontLeftQ = frontQ;
            formed = hasRight;
        }
    }

    static void floatSums(const TVGapProblemOf<float>& g, std::int64_t begin, std::int64_t end,
                          T* objectiveSums, T* gapSums, T* scratch) {
        withFusedEdge(g.boundary, [&](auto edge) {
            withBuiltScale(g.scale, [&](auto scale) {
                using Edge = decltype(edge);
                using Scale = decltype(scale);
                if (g.dualSlices != nullptr)
                    floatSumsWith<Edge, Scale, VolumeTerms>(g, begin, end, objectiveSums, gapSums, scratch);
                else
                    floatSumsWith<Edge, Scale, SliceTerms>(g, begin, end, objectiveSums, gapSums, scratch);
            });
        });
    }

    static void sums(const TVGapProblem& g, std::int64_t begin, std::int64_t end,
                     T* objectiveSums, T* gapSums, T* scratch) {
        withFusedEdge(g.boundary, [&](auto edge) {
            withBuiltWeighting(g.weights, g.spacing, [&](auto wt) {
                withBuiltScale(g.scale, [&](auto scale) {
                    using Edge = decltype(edge);
                    using Wt = decltype(wt);
                    using Scale = decltype(scale);
                    if (g.dualSlices != nullptr)
                        sumsWith<Edge, Wt, Scale, VolumeTerms>(g, begin, end, objectiveSums, gapSums, scratch);
                    else
                        sumsWith<Edge, Wt, Scale, SliceTerms>(g, begin, end, objectiveSums, gapSums, scratch);
                });
            });
        });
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
                                        &FgpVolumePass<V>::finalEstimateColumns,
#if TVMEX_WEIGHTED_BUILD
                                        nullptr};
#else
                                        &FgpGapPass<V>::floatSums};
#endif

}  // namespace
