// The fused FGP iteration of a volume (slices coupled), the schedule over the
// formula of FgpLanes; included right after fgp_kernel_body.h, in the same unnamed
// namespace and instruction-set region.
//
// Per element, the operations and their order are exactly those of TV3DDenoiser's
// plain steps:
//   estimate e = max(lowerBound, source - ((((r - a) + s) - b) + w - c) * lambda),
//       a, b, c = r one row up, s one column left, w one slice back (+0.0 outside);
//   rr, ss, ww = (e - next e along i, j, k) * tau + r, s, w, tau = 1 / (12 lambda)
//       (+0.0 outside; with replicate the component across the edge is +0.0);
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
    using Wide = FgpLanes<V>;
    using Narrow = FgpLanes<ScalarLanes>;
    static constexpr std::int32_t width = V::width;

    static std::int32_t wideRows(std::int32_t rows) { return FgpPass<V>::wideRows(rows); }

    // Column (j, k) of the field, its estimate and its neighbours' estimates, and what
    // forming the estimate of column (j, k + 1) reads.
    struct Column {
        double* r;
        double* s;
        double* w;
        double* pPrev;
        double* qPrev;
        double* zPrev;
        const double* estimateHere;   // column j of slice k's plane, +0.0 below
        const double* estimateRight;  // column j + 1 of it (read only where there is one)
        double* estimateFront;        // column j of slice k + 1's plane (written likewise)
        const double* sourceFront;    // column (j, k + 1) of the source and of r, s, w,
        const double* rFront;         // and s of column (j - 1, k + 1) or +0.0
        const double* sFront;
        const double* wFront;
        const double* sFrontLeft;
    };

    // One group: first the front neighbour's estimate (it reads w of this group,
    // which the update then overwrites), then the update.
    template <class L, TVBoundary boundary, bool hasRight, bool hasFront, bool trySkip,
              bool topRows, bool lastRow = false>
    static bool updateGroup(const Column& column, std::int32_t i,
                            const typename L::Constants& fixed) {
        using Lanes = typename L::Lanes;
        constexpr bool replicate = boundary == TVBoundary::replicate;
        typename L::Reg front = Lanes::zero();
        if (hasFront) {
            front = L::template volumeEstimate<topRows>(column.sourceFront, column.rFront,
                                                        column.sFront, column.wFront,
                                                        column.sFrontLeft, column.w, i, fixed);
            Lanes::store(column.estimateFront + i, front);
        }
        const typename L::Reg right = hasRight ? Lanes::load(column.estimateRight + i) : Lanes::zero();
        return L::template updateVolumeDual<trySkip, !(replicate && lastRow),
                                            !(replicate && !hasRight), !(replicate && !hasFront)>(
            column.r, column.s, column.w, column.pPrev, column.qPrev, column.zPrev,
            column.estimateHere, right, front, i, fixed);
    }

    // The groups of one column, the first peeled (it alone sees +0.0 above). Under
    // replicate the last row's r has no neighbour across the edge: it is the last
    // lane of the last wide group where the column is whole groups, and otherwise
    // the last of the rows that go one by one. Returns how many wide groups lay
    // inside the ball.
    template <TVBoundary boundary, bool hasRight, bool hasFront, bool trySkip>
    static std::int32_t updateColumn(const Column& column, std::int32_t rows,
                                     const typename Wide::Constants& wide,
                                     const typename Narrow::Constants& narrow) {
        constexpr bool replicate = boundary == TVBoundary::replicate;
        const std::int32_t split = wideRows(rows);
        // Under replicate, the wide group holding the last row, if there is one.
        const std::int32_t lastWide = replicate && split == rows ? split - width : -1;
        std::int32_t inside = 0;
        std::int32_t i = 0;
        if (split > 0) {
            inside += lastWide == 0
                          ? updateGroup<Wide, boundary, hasRight, hasFront, trySkip, true, true>(column, 0, wide)
                          : updateGroup<Wide, boundary, hasRight, hasFront, trySkip, true>(column, 0, wide);
            i = width;
        }
        for (; i < split; i += width) {
            inside += i == lastWide
                          ? updateGroup<Wide, boundary, hasRight, hasFront, trySkip, false, true>(column, i, wide)
                          : updateGroup<Wide, boundary, hasRight, hasFront, trySkip, false>(column, i, wide);
        }
        for (; i < rows; ++i) {
            const bool last = replicate && i == rows - 1;
            if (i == 0) {
                if (last) updateGroup<Narrow, boundary, hasRight, hasFront, trySkip, true, true>(column, i, narrow);
                else updateGroup<Narrow, boundary, hasRight, hasFront, trySkip, true>(column, i, narrow);
            } else if (last) {
                updateGroup<Narrow, boundary, hasRight, hasFront, trySkip, false, true>(column, i, narrow);
            } else {
                updateGroup<Narrow, boundary, hasRight, hasFront, trySkip, false>(column, i, narrow);
            }
        }
        return inside;
    }

    template <TVBoundary boundary>
    static std::int32_t updateColumn(bool hasRight, bool hasFront, bool trySkip,
                                     const Column& column, std::int32_t rows,
                                     const typename Wide::Constants& wide,
                                     const typename Narrow::Constants& narrow) {
        if (hasRight) {
            if (hasFront) {
                return trySkip ? updateColumn<boundary, true, true, true>(column, rows, wide, narrow)
                               : updateColumn<boundary, true, true, false>(column, rows, wide, narrow);
            }
            return trySkip ? updateColumn<boundary, true, false, true>(column, rows, wide, narrow)
                           : updateColumn<boundary, true, false, false>(column, rows, wide, narrow);
        }
        if (hasFront) {
            return trySkip ? updateColumn<boundary, false, true, true>(column, rows, wide, narrow)
                           : updateColumn<boundary, false, true, false>(column, rows, wide, narrow);
        }
        return trySkip ? updateColumn<boundary, false, false, true>(column, rows, wide, narrow)
                       : updateColumn<boundary, false, false, false>(column, rows, wide, narrow);
    }

    // The estimate of one whole column (j, k) into `estimate`.
    static void estimateColumn(const double* source, const double* r, const double* s,
                               const double* w, const double* sLeft, const double* wBack,
                               std::int32_t rows, const typename Wide::Constants& wide,
                               const typename Narrow::Constants& narrow, double* estimate) {
        const std::int32_t split = wideRows(rows);
        std::int32_t i;
        if (split > 0) {
            V::store(estimate, Wide::template volumeEstimate<true>(source, r, s, w, sLeft, wBack, 0, wide));
            i = width;
        } else {
            estimate[0] = Narrow::template volumeEstimate<true>(source, r, s, w, sLeft, wBack, 0, narrow);
            i = 1;
        }
        for (; i < split; i += width)
            V::store(estimate + i, Wide::template volumeEstimate<false>(source, r, s, w, sLeft, wBack, i, wide));
        for (; i < rows; ++i)
            estimate[i] = Narrow::template volumeEstimate<false>(source, r, s, w, sLeft, wBack, i, narrow);
    }

    // The scratch: two planes of cols columns of rows + 1 doubles, then a column of
    // rows doubles of +0.0 (the neighbours outside the volume). Slice k's estimates
    // are in plane k % 2, so every worker of a split sweep finds them without shared
    // state.
    struct Planes {
        double* even;
        double* odd;
        const double* zeros;
        std::int64_t stride;

        double* of(std::int32_t k) const { return k % 2 == 0 ? even : odd; }
    };

    static Planes planes(const FgpVolumeProblem& problem, double* scratch) {
        const std::int64_t stride = std::int64_t{problem.rows} + 1;
        return {scratch, scratch + stride * problem.cols, scratch + 2 * stride * problem.cols,
                stride};
    }

    // Once per call, before the sweeps: the column of +0.0 and, below every column of
    // both planes, the +0.0 that the last row's difference sees.
    static void prepareScratch(const FgpVolumeProblem& problem, double* scratch) {
        const Planes p = planes(problem, scratch);
        double* zeros = scratch + 2 * p.stride * problem.cols;
        for (std::int32_t i = 0; i < problem.rows; ++i) zeros[i] = 0.0;
        for (std::int32_t j = 0; j < problem.cols; ++j) {
            p.even[p.stride * j + problem.rows] = 0.0;
            p.odd[p.stride * j + problem.rows] = 0.0;
        }
    }

    // Estimates of columns [jBegin, jEnd) of slice k into `plane` (or target, stride
    // rows).
    static void estimateSlice(const FgpVolumeProblem& problem, const double* r, const double* s,
                              const double* w, std::int32_t k, std::int32_t jBegin,
                              std::int32_t jEnd, const double* zeros,
                              const typename Wide::Constants& wide,
                              const typename Narrow::Constants& narrow, double* plane,
                              std::int64_t stride) {
        const std::int32_t rows = problem.rows;
        const std::int64_t slice = std::int64_t{rows} * problem.cols * k;
        const std::int64_t back = slice - std::int64_t{rows} * problem.cols;
        for (std::int32_t j = jBegin; j < jEnd; ++j) {
            const std::int64_t e = slice + std::int64_t{rows} * j;
            const double* sLeft = j > 0 ? s + e - rows : zeros;
            const double* wBack = k > 0 ? w + back + std::int64_t{rows} * j : zeros;
            estimateColumn(problem.source + e, r + e, s + e, w + e, sLeft, wBack, rows, wide,
                           narrow, plane + stride * j);
        }
    }

    // One iteration as its sweep sees it: the constants of its extrapolation weight.
    struct Sweep {
        typename Wide::Constants wide;
        typename Narrow::Constants narrow;
    };

    // The constants of a sweep whose extrapolation weight is c.
    static Sweep sweepOf(const FgpVolumeProblem& problem, double c) {
        const double tau = fgpVolumeStepSize(problem.lambda);
        return {Wide::constants(problem.lambda, problem.lowerBound, tau, c),
                Narrow::constants(problem.lambda, problem.lowerBound, tau, c)};
    }

    // Advances the momentum and returns the sweep's constants.
    static Sweep beginSweep(const FgpVolumeProblem& problem, FgpMomentum& momentum) {
        return sweepOf(problem, fgpAdvanceMomentum(momentum));
    }

    // The units of a sweep: estimateFirstSlice on every column, then updateSlice for
    // k = 0, 1, ..., slices - 1 on every column, each unit done on all columns before
    // the next starts. Within a unit the columns are independent, so any split of
    // them gives the same bits.
    static void estimateFirstSlice(const FgpVolumeProblem& problem, const FgpVolumeField& field,
                                   const Sweep& sweep, std::int32_t jBegin, std::int32_t jEnd,
                                   double* scratch) {
        const Planes p = planes(problem, scratch);
        estimateSlice(problem, field.r, field.s, field.w, 0, jBegin, jEnd, p.zeros, sweep.wide,
                      sweep.narrow, p.of(0), p.stride);
    }

    // The dual half on columns [jBegin, jEnd) of slice k, from the estimates of slice
    // k (all columns) into those of slice k + 1 (these columns).
    template <TVBoundary boundary>
    static void updateSliceWith(const FgpVolumeProblem& problem, const FgpVolumeField& field,
                                const Sweep& sweep, std::int32_t k, std::int32_t jBegin,
                                std::int32_t jEnd, double* scratch) {
        const std::int32_t rows = problem.rows;
        const std::int32_t cols = problem.cols;
        const std::int64_t plane = std::int64_t{rows} * cols;
        const Planes p = planes(problem, scratch);
        const double* here = p.of(k);
        double* front = p.of(k + 1);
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
                                j > 0 ? field.s + f - rows : p.zeros};
            const std::int32_t inside = updateColumn<boundary>(j + 1 < cols, hasFront, trySkip,
                                                               column, rows, sweep.wide,
                                                               sweep.narrow);
            trySkip = worthTryingSkip(inside, rows, width);
        }
    }

    static void updateSlice(const FgpVolumeProblem& problem, const FgpVolumeField& field,
                            const Sweep& sweep, std::int32_t k, std::int32_t jBegin,
                            std::int32_t jEnd, double* scratch) {
        if (problem.boundary == TVBoundary::replicate)
            updateSliceWith<TVBoundary::replicate>(problem, field, sweep, k, jBegin, jEnd, scratch);
        else
            updateSliceWith<TVBoundary::zero>(problem, field, sweep, k, jBegin, jEnd, scratch);
    }

    // The units as entries for a team (fgp_kernels.h): the sweep's constants from its
    // extrapolation weight c, which every worker forms from its own momentum.
    static void estimateFirstSliceOf(const FgpVolumeProblem& problem, const FgpVolumeField& field,
                                     double c, std::int32_t jBegin, std::int32_t jEnd,
                                     double* scratch) {
        estimateFirstSlice(problem, field, sweepOf(problem, c), jBegin, jEnd, scratch);
    }

    static void updateSliceOf(const FgpVolumeProblem& problem, const FgpVolumeField& field,
                              double c, std::int32_t k, std::int32_t jBegin, std::int32_t jEnd,
                              double* scratch) {
        updateSlice(problem, field, sweepOf(problem, c), k, jBegin, jEnd, scratch);
    }

    // The whole schedule on one thread.
    static void iterate(const FgpVolumeProblem& problem, std::int32_t iterations,
                        const FgpVolumeField& field, FgpMomentum& momentum, double* scratch) {
        prepareScratch(problem, scratch);
        for (std::int32_t iteration = 0; iteration < iterations; ++iteration) {
            const Sweep sweep = beginSweep(problem, momentum);
            estimateFirstSlice(problem, field, sweep, 0, problem.cols, scratch);
            for (std::int32_t k = 0; k < problem.slices; ++k)
                updateSlice(problem, field, sweep, k, 0, problem.cols, scratch);
        }
    }

    static void finalEstimate(const FgpVolumeProblem& problem, const double* r, const double* s,
                              const double* w, double* target, double* scratch) {
        prepareScratch(problem, scratch);
        finalEstimateColumns(problem, r, s, w, 0, problem.cols, target, scratch);
    }

    // The final estimate of columns [jBegin, jEnd) of every slice, scratch prepared.
    static void finalEstimateColumns(const FgpVolumeProblem& problem, const double* r,
                                     const double* s, const double* w, std::int32_t jBegin,
                                     std::int32_t jEnd, double* target, double* scratch) {
        const auto wide = Wide::constants(problem.lambda, problem.lowerBound, 0.0, 0.0);
        const auto narrow = Narrow::constants(problem.lambda, problem.lowerBound, 0.0, 0.0);
        const Planes p = planes(problem, scratch);
        const std::int64_t plane = std::int64_t{problem.rows} * problem.cols;
        for (std::int32_t k = 0; k < problem.slices; ++k)
            estimateSlice(problem, r, s, w, k, jBegin, jEnd, p.zeros, wide, narrow,
                          target + plane * k, problem.rows);
    }
};

}  // namespace
