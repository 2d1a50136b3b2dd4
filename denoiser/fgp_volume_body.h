// The fused FGP iteration of a volume (slices coupled), the schedule over the
// formula of FgpLanes; included right after fgp_kernel_body.h, in the same unnamed
// namespace and instruction-set region.
//
// Per element, the operations and their order are exactly those of TV3DDenoiser's
// plain steps:
//   estimate e = max(lowerBound, source - ((((r - a) + s) - b) + w - c) * lambda),
//       a, b, c = r one row up, s one column left, w one slice back (+0.0 outside);
//   rr, ss, ww = (e - next e along i, j, k) * tau + r, s, w, tau = 1 / (12 lambda)
//       (+0.0 outside; where the edge rule has no component across the edge, as
//       replicate, that component is +0.0);
//   n = sqrt((rr rr + ss ss) + ww ww), d = max(n, 1), (p, q, z) = (rr, ss, ww) / d;
//   (r, s, w) = (p, q, z) + c ((p, q, z) - previous), previous = (p, q, z).
//
// Schedule: one pass (a sweep) per iteration, slice by slice and column by column,
// each column in lane groups. The dual step of slice k needs the estimates of slices
// k and k + 1, and the estimate of slice k + 1 needs w of slice k as the previous
// iteration left it, so it is formed while slice k is updated, group by group just
// before the group's w is overwritten, into the other plane of estimates. The
// estimate of slice 0 is formed at the start of the sweep. Every element thus sees
// exactly the inputs of the plain steps. The sweep's units (the first slice's
// estimate, then the update of each slice) each take a range of columns, so a sweep
// can be split over workers with one barrier after each unit.

namespace {

template <class V>
struct FgpVolumePass {
    using T = typename V::Element;
    using Wide = FgpLanes<V>;
    using Narrow = FgpLanes<ScalarLanesOf<T>>;
    using Problem = FgpVolumeProblemOf<T>;
    using Field = FgpVolumeFieldOf<T>;
    using Momentum = FgpMomentumOf<T>;
    static constexpr std::int32_t width = V::width;

    static std::int32_t wideRows(std::int32_t rows) { return FgpPass<V>::wideRows(rows); }

    // Column (j, k) of the field, its estimate and its neighbours' estimates, and what
    // forming the estimate of column (j, k + 1) reads.
    struct Column {
        T* r;
        T* s;
        T* w;
        T* pPrev;
        T* qPrev;
        T* zPrev;
        const T* estimateHere;   // column j of slice k's plane, +0 below
        const T* estimateRight;  // column j + 1 of it (read only where there is one)
        T* estimateFront;        // column j of slice k + 1's plane (written likewise)
        const T* sourceFront;    // column (j, k + 1) of the source and of r, s, w,
        const T* rFront;         // and s of column (j - 1, k + 1) or +0
        const T* sFront;
        const T* wFront;
        const T* sFrontLeft;
        const T* weights;        // lambda_e of column (j, k), or nullptr
    };

    // One group: first the front neighbour's estimate (it reads w of this group,
    // which the update then overwrites), then the update.
    template <class L, class Edge, class Wt, class Rows, class Neighbours, class Projection>
    static bool updateGroup(const Column& column, std::int32_t i,
                            const typename L::Constants& fixed) {
        using Lanes = typename L::Lanes;
        typename L::Reg front = Lanes::zero();
        if (Neighbours::front) {
            front = L::template volumeEstimate<Rows::first, Wt>(column.sourceFront, column.rFront,
                                                            column.sFront, column.wFront,
                                                            column.sFrontLeft, column.w, i, fixed);
            Lanes::store(column.estimateFront + i, front);
        }
        const typename L::Reg right =
            Neighbours::right ? Lanes::load(column.estimateRight + i) : Lanes::zero();
        return L::template updateVolumeDual<FormedComponents<Edge, Rows, Neighbours>, Projection, Wt>(
            column.r, column.s, column.w, column.pPrev, column.qPrev, column.zPrev,
            column.estimateHere, right, front, i, fixed, column.weights);
    }

    // The groups of one column, the first peeled (it alone sees +0 above). Under an
    // edge rule without the component across the edge, the last row's r is not
    // formed: it is the last lane of the last wide group where the column is whole
    // groups, and otherwise the last of the rows that go one by one. Returns how many
    // wide groups lay inside the ball.
    template <class Edge, class Wt, class Neighbours, class Projection>
    static std::int32_t updateColumn(const Column& column, std::int32_t rows,
                                     const typename Wide::Constants& wide,
                                     const typename Narrow::Constants& narrow) {
        constexpr bool lastRowApart = !Edge::crossesEdge;
        const std::int32_t split = wideRows(rows);
        // The wide group holding the last row where it is told apart, if there is one.
        const std::int32_t lastWide = lastRowApart && split == rows ? split - width : -1;
        std::int32_t inside = 0;
        std::int32_t i = 0;
        if (split > 0) {
            inside += lastWide == 0
                          ? updateGroup<Wide, Edge, Wt, RowsAt<true, true>, Neighbours, Projection>(column, 0, wide)
                          : updateGroup<Wide, Edge, Wt, TopRows, Neighbours, Projection>(column, 0, wide);
            i = width;
        }
        for (; i < split; i += width) {
            inside += i == lastWide
                          ? updateGroup<Wide, Edge, Wt, RowsAt<false, true>, Neighbours, Projection>(column, i, wide)
                          : updateGroup<Wide, Edge, Wt, InnerRows, Neighbours, Projection>(column, i, wide);
        }
        for (; i < rows; ++i) {
            const bool last = lastRowApart && i == rows - 1;
            if (i == 0) {
                if (last) updateGroup<Narrow, Edge, Wt, RowsAt<true, true>, Neighbours, Projection>(column, i, narrow);
                else updateGroup<Narrow, Edge, Wt, TopRows, Neighbours, Projection>(column, i, narrow);
            } else if (last) {
                updateGroup<Narrow, Edge, Wt, RowsAt<false, true>, Neighbours, Projection>(column, i, narrow);
            } else {
                updateGroup<Narrow, Edge, Wt, InnerRows, Neighbours, Projection>(column, i, narrow);
            }
        }
        return inside;
    }

    template <class Edge, class Wt>
    static std::int32_t updateColumn(bool hasRight, bool hasFront, bool trySkip,
                                     const Column& column, std::int32_t rows,
                                     const typename Wide::Constants& wide,
                                     const typename Narrow::Constants& narrow) {
        if (hasRight) {
            if (hasFront) return updateColumn<Edge, Wt, NeighboursAt<true, true>>(trySkip, column, rows, wide, narrow);
            return updateColumn<Edge, Wt, NeighboursAt<true, false>>(trySkip, column, rows, wide, narrow);
        }
        if (hasFront) return updateColumn<Edge, Wt, NeighboursAt<false, true>>(trySkip, column, rows, wide, narrow);
        return updateColumn<Edge, Wt, NeighboursAt<false, false>>(trySkip, column, rows, wide, narrow);
    }

    template <class Edge, class Wt, class Neighbours>
    static std::int32_t updateColumn(bool trySkip, const Column& column, std::int32_t rows,
                                     const typename Wide::Constants& wide,
                                     const typename Narrow::Constants& narrow) {
        return trySkip ? updateColumn<Edge, Wt, Neighbours, TrySkip>(column, rows, wide, narrow)
                       : updateColumn<Edge, Wt, Neighbours, AlwaysProject>(column, rows, wide, narrow);
    }

    // The estimate of one whole column (j, k) into `estimate`.
    template <class Wt = Unweighted>
    static void estimateColumn(const T* source, const T* r, const T* s, const T* w,
                               const T* sLeft, const T* wBack, std::int32_t rows,
                               const typename Wide::Constants& wide,
                               const typename Narrow::Constants& narrow, T* estimate) {
        const std::int32_t split = wideRows(rows);
        std::int32_t i;
        if (split > 0) {
            V::store(estimate, Wide::template volumeEstimate<true, Wt>(source, r, s, w, sLeft, wBack, 0, wide));
            i = width;
        } else {
            estimate[0] = Narrow::template volumeEstimate<true, Wt>(source, r, s, w, sLeft, wBack, 0, narrow);
            i = 1;
        }
        for (; i < split; i += width)
            V::store(estimate + i, Wide::template volumeEstimate<false, Wt>(source, r, s, w, sLeft, wBack, i, wide));
        for (; i < rows; ++i)
            estimate[i] = Narrow::template volumeEstimate<false, Wt>(source, r, s, w, sLeft, wBack, i, narrow);
    }

    // The scratch: two planes of cols columns of rows + 1 elements, then a column of
    // rows elements of +0 (the neighbours outside the volume). Slice k's estimates
    // are in plane k % 2, so every worker of a split sweep finds them without shared
    // state.
    struct Planes {
        T* even;
        T* odd;
        const T* zeros;
        std::int64_t stride;

        T* of(std::int32_t k) const { return k % 2 == 0 ? even : odd; }
    };

    static Planes planes(const Problem& problem, T* scratch) {
        const std::int64_t stride = std::int64_t{problem.rows} + 1;
        return {scratch, scratch + stride * problem.cols, scratch + 2 * stride * problem.cols,
                stride};
    }

    // Once per call, before the sweeps: the column of +0.0 and, below every column of
    // both planes, the +0.0 that the last row's difference sees.
    static void prepareScratch(const Problem& problem, T* scratch) {
        const Planes p = planes(problem, scratch);
        T* zeros = scratch + 2 * p.stride * problem.cols;
        for (std::int32_t i = 0; i < problem.rows; ++i) zeros[i] = T(0);
        for (std::int32_t j = 0; j < problem.cols; ++j) {
            p.even[p.stride * j + problem.rows] = T(0);
            p.odd[p.stride * j + problem.rows] = T(0);
        }
    }

    // Estimates of columns [jBegin, jEnd) of slice k into `plane` (or target, stride
    // rows).
    template <class Wt>
    static void estimateSlice(const Problem& problem, const T* r, const T* s, const T* w,
                              std::int32_t k, std::int32_t jBegin, std::int32_t jEnd,
                              const T* zeros, const typename Wide::Constants& wide,
                              const typename Narrow::Constants& narrow, T* plane,
                              std::int64_t stride) {
        const std::int32_t rows = problem.rows;
        const std::int64_t slice = std::int64_t{rows} * problem.cols * k;
        const std::int64_t back = slice - std::int64_t{rows} * problem.cols;
        for (std::int32_t j = jBegin; j < jEnd; ++j) {
            const std::int64_t e = slice + std::int64_t{rows} * j;
            const T* sLeft = j > 0 ? s + e - rows : zeros;
            const T* wBack = k > 0 ? w + back + std::int64_t{rows} * j : zeros;
            estimateColumn<Wt>(problem.source + e, r + e, s + e, w + e, sLeft, wBack, rows, wide,
                               narrow, plane + stride * j);
        }
    }

    // One iteration as its sweep sees it: the constants of its extrapolation weight.
    template <class Wt>
    struct Sweep {
        typename Wide::template ConstantsFor<Wt> wide;
        typename Narrow::template ConstantsFor<Wt> narrow;
    };

    // The constants of a sweep whose extrapolation weight is c.
    template <class Wt>
    static Sweep<Wt> sweepOf(const Problem& problem, T c) {
        const FgpStepConstants<T, Wt, true> step(problem);
        return {step.template of<Wide>(c), step.template of<Narrow>(c)};
    }

    // Runs run(Wt{}) with the problem's weighting policies.
    template <class Run>
    static void withProblemWeighting(const Problem& problem, Run&& run) {
        withBuiltWeighting(problem.weights, problem.spacing, run);
    }

    // The units of a sweep: estimateFirstSlice on every column, then updateSlice for
    // k = 0, 1, ..., slices - 1 on every column, each unit done on all columns before
    // the next starts. Within a unit the columns are independent, so any split of
    // them gives the same bits.
    template <class Wt>
    static void estimateFirstSlice(const Problem& problem, const Field& field, const Sweep<Wt>& sweep,
                                   std::int32_t jBegin, std::int32_t jEnd, T* scratch) {
        const Planes p = planes(problem, scratch);
        estimateSlice<Wt>(problem, field.r, field.s, field.w, 0, jBegin, jEnd, p.zeros, sweep.wide,
                      sweep.narrow, p.of(0), p.stride);
    }

    // The dual half on columns [jBegin, jEnd) of slice k, from the estimates of slice
    // k (all columns) into those of slice k + 1 (these columns).
    // Not inlined: one copy per edge rule and weighting, whichever entry runs it.
    template <class Edge, class Wt>
    [[gnu::noinline]] static void updateSliceWith(const Problem& problem, const Field& field, const Sweep<Wt>& sweep,
                                std::int32_t k, std::int32_t jBegin, std::int32_t jEnd,
                                T* scratch) {
        const std::int32_t rows = problem.rows;
        const std::int32_t cols = problem.cols;
        const std::int64_t plane = std::int64_t{rows} * cols;
        const Planes p = planes(problem, scratch);
        const T* here = p.of(k);
        T* front = p.of(k + 1);
        const bool hasFront = k + 1 < problem.slices;
        bool trySkip = false;
        for (std::int32_t j = jBegin; j < jEnd; ++j) {
            const std::int64_t e = plane * k + std::int64_t{rows} * j;
            const std::int64_t f = hasFront ? e + plane : e;  // read with hasFront only
            const Column column{field.r + e, field.s + e, field.w + e,
                                field.pPrev + e, field.qPrev + e, field.zPrev + e,
                                here + p.stride * j, here + p.stride * (j + 1),
                                front + p.stride * j, problem.source + f,
                                field.r + f, field.s + f, field.w + f,
                                j > 0 ? field.s + f - rows : p.zeros,
                                problem.weights != nullptr ? problem.weights + e : nullptr};
            const std::int32_t inside = updateColumn<Edge, Wt>(j + 1 < cols, hasFront, trySkip, column,
                                                           rows, sweep.wide, sweep.narrow);
            trySkip = worthTryingSkip(inside, rows, width);
        }
    }

    template <class Wt>
    static void updateSlice(const Problem& problem, const Field& field, const Sweep<Wt>& sweep,
                            std::int32_t k, std::int32_t jBegin, std::int32_t jEnd, T* scratch) {
        withFusedEdge(problem.boundary, [&](auto edge) {
            updateSliceWith<decltype(edge), Wt>(problem, field, sweep, k, jBegin, jEnd, scratch);
        });
    }

    // The units as entries for a team (fgp_kernels.h): the sweep's constants from its
    // extrapolation weight c, which every worker forms from its own momentum.
    static void estimateFirstSliceOf(const Problem& problem, const Field& field, T c,
                                     std::int32_t jBegin, std::int32_t jEnd, T* scratch) {
        withProblemWeighting(problem, [&](auto wt) {
            using Wt = decltype(wt);
            estimateFirstSlice<Wt>(problem, field, sweepOf<Wt>(problem, c), jBegin, jEnd, scratch);
        });
    }

    static void updateSliceOf(const Problem& problem, const Field& field, T c, std::int32_t k,
                              std::int32_t jBegin, std::int32_t jEnd, T* scratch) {
        withProblemWeighting(problem, [&](auto wt) {
            using Wt = decltype(wt);
            updateSlice<Wt>(problem, field, sweepOf<Wt>(problem, c), k, jBegin, jEnd, scratch);
        });
    }

    // The whole schedule on one thread.
    static void iterate(const Problem& problem, std::int32_t iterations, const Field& field,
                        Momentum& momentum, T* scratch) {
        prepareScratch(problem, scratch);
        withProblemWeighting(problem, [&](auto wt) {
            using Wt = decltype(wt);
            for (std::int32_t iteration = 0; iteration < iterations; ++iteration) {
                const Sweep<Wt> sweep = sweepOf<Wt>(problem, fgpAdvanceMomentum(momentum));
                estimateFirstSlice<Wt>(problem, field, sweep, 0, problem.cols, scratch);
                for (std::int32_t k = 0; k < problem.slices; ++k)
                    updateSlice<Wt>(problem, field, sweep, k, 0, problem.cols, scratch);
            }
        });
    }

    static void finalEstimate(const Problem& problem, const T* r, const T* s, const T* w,
                              T* target, T* scratch) {
        prepareScratch(problem, scratch);
        finalEstimateColumns(problem, r, s, w, 0, problem.cols, target, scratch);
    }

    // The final estimate of columns [jBegin, jEnd) of every slice, scratch prepared.
    static void finalEstimateColumns(const Problem& problem, const T* r, const T* s,
                                     const T* w, std::int32_t jBegin, std::int32_t jEnd,
                                     T* target, T* scratch) {
        const Planes p = planes(problem, scratch);
        const std::int64_t plane = std::int64_t{problem.rows} * problem.cols;
        withProblemWeighting(problem, [&](auto wt) {
            const FgpStepConstants<T, decltype(wt), true> step(problem);
            const auto wide = step.template final<Wide>();
            const auto narrow = step.template final<Narrow>();
            for (std::int32_t k = 0; k < problem.slices; ++k)
                estimateSlice<decltype(wt)>(problem, r, s, w, k, jBegin, jEnd, p.zeros, wide, narrow,
                                            target + plane * k, problem.rows);
        });
    }
};

}  // namespace
