// The fused FGP iteration as one template over the lane type (which names the
// element type), built once per instruction set by fgp_kernels.cpp (scalar, SSE2)
// and fgp_kernels_avx2.cpp. The edge rule is a policy (tv_boundary.h) chosen once
// per sweep by withFusedEdge; the formula asks it only whether a component across the
// edge exists.
//
// Included after the lane types and the recurrences and, for AVX2, inside the
// AVX2 region; it includes nothing itself and lives in an unnamed namespace, so each
// translation unit keeps its own copy compiled for its own instruction set (a shared
// inline copy could be merged by the linker into the AVX2 one and run on a
// processor without it).
//
// Per element, the operations and their order are exactly those of the plain steps:
//   estimate e = max(lowerBound, source - (((r - a) + s) - b) * lambda),
//       a = r one row up, b = s one column left, +0.0 outside the slice;
//   rr = (e - e(i+1, j)) * tau + r,  ss = (e - e(i, j+1)) * tau + s
//       (where the edge rule has no component across the edge, as replicate,
//       rr of the last row and ss of the last column are +0.0);
//   n = sqrt(rr * rr + ss * ss), d = max(n, 1), p = rr / d, q = ss / d
//       (where n overflowed from finite estimates, p = fgpDiscLimit(rr, ss) and
//       q = fgpDiscLimit(ss, rr));
//   r = (p - pPrev) * c + p, s = (q - qPrev) * c + q, pPrev = p, qPrev = q.
// Within one iteration every element written depends only on values of the previous
// iteration, so the column-by-column order gives the same bits as the row order.
//
// FgpLanes is that formula on one lane group; FgpPass is the schedule (columns,
// lane groups and their tails, the wavefront of iterations, the bands of columns a
// team of workers sweeps side by side).

namespace {

// The policies a lane group is compiled for, besides the lane type and the edge rule.
//
// RowsAt: whether the group holds row 0 (whose row above is +0) and whether it holds
// the last row (whose r crosses the edge below; told apart only under an edge rule
// without that component).
template <bool holdsFirst, bool holdsLast>
struct RowsAt {
    static constexpr bool first = holdsFirst;
    static constexpr bool last = holdsLast;
};
using InnerRows = RowsAt<false, false>;
using TopRows = RowsAt<true, false>;

// NeighboursAt: whether the column has a column to its right and, in a volume, one
// in the next slice.
template <bool hasRight, bool hasFront = false>
struct NeighboursAt {
    static constexpr bool right = hasRight;
    static constexpr bool front = hasFront;
};

// The dual components a group forms (the others are +0); without `down` the group's
// last lane is the last row.
template <bool formsDown, bool formsAcross, bool formsForward>
struct Components {
    static constexpr bool down = formsDown;
    static constexpr bool across = formsAcross;
    static constexpr bool forward = formsForward;
};

// Each component whose neighbour exists, and those across an edge only where the
// edge rule has them. Groups that form the same components share one Components
// type, so the same code is not compiled twice.
template <class Edge, class Rows, class Neighbours>
using FormedComponents = Components<!Rows::last || Edge::crossesEdge,
                                    Neighbours::right || Edge::crossesEdge,
                                    Neighbours::front || Edge::crossesEdge>;

// Whether a group first tries to skip the root and the divisions where all its lanes
// lie inside the disc (ball): a branch that pays only where it is predictable.
struct TrySkip {
    static constexpr bool trySkip = true;
};
struct AlwaysProject {
    static constexpr bool trySkip = false;
};

// The weight and spacing policies (tv_weighting.h) a group is compiled for;
// Unweighted is the one scalar lambda on a unit grid, whose operations are those of
// the formula above.
template <class WeightPolicy, class SpacingPolicy>
struct Weighting {
    using Weight = WeightPolicy;
    using Spacing = SpacingPolicy;
};
using Unweighted = Weighting<ScalarWeight, UnitSpacing>;

// Runs run(Wt{}) with the weighting of (weights, spacing) among those this
// translation unit builds: TVMEX_WEIGHTED_BUILD 0 (fgp_kernels.cpp,
// fgp_kernels_avx2.cpp) builds Unweighted alone, so its code is the scalar, unit
// grid's own; 1 (fgp_kernels_weighted*.cpp) the other three. The entries of
// fgp_kernels.h pass each problem to the build that has its weighting.
template <class T, class Run>
void withBuiltWeighting(const T* weights, const TVSpacingOf<T>& spacing, Run&& run) {
#if TVMEX_WEIGHTED_BUILD
    withWeighting(weights, spacing, [&](auto weight, auto spacingPolicy) {
        using Wt = Weighting<decltype(weight), decltype(spacingPolicy)>;
        if constexpr (!std::is_same<Wt, Unweighted>::value) run(Wt{});
    });
#else
    (void)weights;
    (void)spacing;
    run(Unweighted{});
#endif
}

// A column tries the skip where at least this share of the lane groups of the
// column before lay inside the disc (products in 64 bits: rows reach 2^31 - 1).
constexpr std::int64_t skipShareNumerator = 7;
constexpr std::int64_t skipShareDenominator = 8;

inline bool worthTryingSkip(std::int32_t inside, std::int32_t rows, std::int32_t width) {
    return skipShareDenominator * inside >= skipShareNumerator * (rows / width);
}

// Offsets within a column (up to rows) fit 32 bits; offsets of whole columns, of the
// scratch's estimate columns and products of counts are formed in 64 bits, since a
// single column may hold up to 2^31 - 1 rows.

template <class V>
struct FgpLanes {
    using Lanes = V;
    using T = typename V::Element;
    using Reg = typename V::Reg;

    // The values one iteration holds fixed, broadcast to every lane.
    struct Constants {
        Reg lambda;
        Reg lowerBound;
        Reg tau;
        Reg c;
        Reg one;
        Reg bound;
        Reg infinity;
    };

    // What the weighted and spaced policies hold fixed besides: the dual step's
    // constant along each axis (tau k) and the reciprocal k of each axis's spacing.
    // Unweighted groups hold Constants alone, so their code is that of before.
    struct WeightedConstants : Constants {
        Reg tauRows;
        Reg tauCols;
        Reg tauSlices;
        Reg kRows;
        Reg kCols;
        Reg kSlices;
    };

    template <class Wt>
    using ConstantsFor =
        typename std::conditional<std::is_same<Wt, Unweighted>::value, Constants, WeightedConstants>::type;

    static Constants constants(T lambda, T lowerBound, T tau, T c) {
        return {V::broadcast(lambda), V::broadcast(lowerBound), V::broadcast(tau),
                V::broadcast(c),      V::broadcast(T(1)),       V::broadcast(fgpInsideDiscBound<T>),
                V::broadcast(std::numeric_limits<T>::infinity())};
    }

    static WeightedConstants weightedConstants(T lambda, T lowerBound, T tau, T c,
                                               const TVAxisFactorsOf<T>& steps,
                                               const TVAxisFactorsOf<T>& k) {
        WeightedConstants fixed;
        static_cast<Constants&>(fixed) = constants(lambda, lowerBound, tau, c);
        fixed.tauRows = V::broadcast(steps.rows);
        fixed.tauCols = V::broadcast(steps.cols);
        fixed.tauSlices = V::broadcast(steps.slices);
        fixed.kRows = V::broadcast(k.rows);
        fixed.kCols = V::broadcast(k.cols);
        fixed.kSlices = V::broadcast(k.slices);
        return fixed;
    }

    // The weighted constants of a group compiled for a weighting other than
    // Unweighted, which is always given ConstantsFor<Wt>.
    static const WeightedConstants& weighted(const Constants& fixed) {
        return static_cast<const WeightedConstants&>(fixed);
    }

    // The divergence ((r - a) + s) - b of rows i .. i + width - 1 of one column (on a
    // spaced grid (r - a) ky + (s - b) kx). sLeft is the column of s to the left
    // (ignored without one: b = +0.0); the topRows group starts at row 0, whose row
    // above is +0.0.
    template <bool hasLeft, bool topRows, class Wt = Unweighted>
    static Reg divergence(const T* r, const T* s, const T* sLeft, std::int32_t i,
                          const Constants& fixed) {
        const Reg rHere = V::load(r + i);
        const Reg a = topRows ? V::prependZero(rHere) : V::load(r + i - 1);
        const Reg b = hasLeft ? V::load(sLeft + i) : V::zero();
        if constexpr (Wt::Spacing::unit) {
            return V::sub(V::add(V::sub(rHere, a), V::load(s + i)), b);
        } else {
            return V::add(V::mul(V::sub(rHere, a), weighted(fixed).kRows),
                          V::mul(V::sub(V::load(s + i), b), weighted(fixed).kCols));
        }
    }

    // max(lowerBound, source - d * lambda); with element weights, whose dual is not
    // scaled, max(lowerBound, source - d).
    template <class Wt = Unweighted>
    static Reg estimateFrom(const T* source, Reg d, std::int32_t i, const Constants& fixed) {
        if constexpr (Wt::Weight::perElement)
            return V::max(fixed.lowerBound, V::sub(V::load(source + i), d));
        else
            return V::max(fixed.lowerBound, V::sub(V::load(source + i), V::mul(d, fixed.lambda)));
    }

    // Primal estimate of rows i .. i + width - 1 of one column of a slice.
    template <bool hasLeft, bool topRows, class Wt = Unweighted>
    static Reg primalEstimate(const T* source, const T* r, const T* s, const T* sLeft,
                              std::int32_t i, const Constants& fixed) {
        return estimateFrom<Wt>(source, divergence<hasLeft, topRows, Wt>(r, s, sLeft, i, fixed), i, fixed);
    }

    // The same in a volume: d = ((((r - a) + s) - b) + w) - c, c = w one slice back
    // (spaced: d_slice + (w - c) kz). sLeft and wBack always point to a column (one
    // of +0.0 at the volume's edge: x - +0.0 is x, bit for bit).
    // Always inlined: on a spaced grid the group's loop otherwise outgrows the
    // inliner's budget and calls it once per group.
    template <bool topRows, class Wt = Unweighted>
    [[gnu::always_inline]] static Reg volumeEstimate(const T* source, const T* r, const T* s, const T* w,
                              const T* sLeft, const T* wBack, std::int32_t i,
                              const Constants& fixed) {
        const Reg slice = divergence<true, topRows, Wt>(r, s, sLeft, i, fixed);
        Reg d;
        if constexpr (Wt::Spacing::unit)
            d = V::sub(V::add(slice, V::load(w + i)), V::load(wBack + i));
        else
            d = V::add(slice, V::mul(V::sub(V::load(w + i), V::load(wBack + i)), weighted(fixed).kSlices));
        return estimateFrom<Wt>(source, d, i, fixed);
    }

    // One component of the dual step: (e - neighbour) * tau + dual, tau that of the
    // axis on a spaced grid.
    static Reg dualStep(Reg e, Reg neighbour, Reg dual, Reg tau) {
        return V::add(V::mul(V::sub(e, neighbour), tau), dual);
    }

    enum Axis { alongRows, alongCols, alongSlices };

    template <class Wt, Axis axis>
    static Reg stepOf(const Constants& fixed) {
        if constexpr (Wt::Spacing::unit) return fixed.tau;
        else if constexpr (axis == alongRows) return weighted(fixed).tauRows;
        else if constexpr (axis == alongCols) return weighted(fixed).tauCols;
        else return weighted(fixed).tauSlices;
    }

    // (p, q[, z]) = (rr, ss[, ww]) * ratio onto the disc (ball) of radius lambda_e:
    // ratio = 1 where squares <= lambda_e^2, else lambda_e / n. Under TrySkip a group
    // whose lanes all have ratio 1 skips the root and the division. A lane whose
    // norm overflowed from finite estimates (and is not inside) takes lambda_e times
    // the limit, as for the unit disc. On a slice (not `ball`) ww is +0 and z is
    // left as it is. Returns whether the group lay inside.
    template <class Projection, bool ball>
    static bool projectOntoWeighted(Reg rr, Reg ss, Reg ww, Reg squares, Reg weight, Reg e,
                                    Reg eBelow, Reg eRight, Reg eFront, Reg& p, Reg& q, Reg& z,
                                    const Constants& fixed) {
        const Reg radius = V::mul(weight, weight);
        const bool inside = V::allAtMost(squares, radius);
        p = rr;
        q = ss;
        if (ball) z = ww;
        if (!Projection::trySkip || !inside) {
            const Reg n = V::sqrt(squares);
            const Reg ratio = V::selectAtMost(squares, radius, fixed.one, V::div(weight, n));
            p = V::mul(rr, ratio);
            q = V::mul(ss, ratio);
            if (ball) z = V::mul(ww, ratio);
            if (V::anyEqual(n, fixed.infinity)) {
                // Through an array of this branch, not through p, q and z: their
                // addresses escaping to the cold call would keep them in memory on the
                // hot path.
                T limit[3 * V::width];
                takeWeightedLimit<ball>(rr, ss, ww, n, squares, weight, e, eBelow, eRight, eFront,
                                        p, q, z, limit);
                p = V::load(limit);
                q = V::load(limit + V::width);
                if (ball) z = V::load(limit + 2 * V::width);
            }
        }
        return inside;
    }

    // The lanes of p, q and z after the limit, into limit[0 .. 3 width).
    template <bool ball>
    [[gnu::noinline, gnu::cold]] static void takeWeightedLimit(Reg rr, Reg ss, Reg ww, Reg n,
                                                               Reg squares, Reg weight, Reg e,
                                                               Reg eBelow, Reg eRight, Reg eFront,
                                                               Reg p, Reg q, Reg z, T* limit) {
        constexpr std::int32_t width = V::width;
        T r[width], s[width], w[width], norm[width], sum[width], lambda[width];
        T here[width], below[width], right[width], front[width];
        T* const pLanes = limit;
        T* const qLanes = limit + width;
        T* const zLanes = limit + 2 * width;
        V::store(r, rr);
        V::store(s, ss);
        V::store(w, ww);
        V::store(norm, n);
        V::store(sum, squares);
        V::store(lambda, weight);
        V::store(here, e);
        V::store(below, eBelow);
        V::store(right, eRight);
        V::store(front, eFront);
        V::store(pLanes, p);
        V::store(qLanes, q);
        V::store(zLanes, z);
        for (std::int32_t l = 0; l < width; ++l) {
            if (norm[l] != std::numeric_limits<T>::infinity() || sum[l] <= lambda[l] * lambda[l] ||
                !std::isfinite(here[l]) || !std::isfinite(below[l]) || !std::isfinite(right[l]) ||
                (ball && !std::isfinite(front[l])))
                continue;
            pLanes[l] = lambda[l] * fgpBallLimit(r[l], s[l], w[l]);
            qLanes[l] = lambda[l] * fgpBallLimit(s[l], r[l], w[l]);
            if (ball) zLanes[l] = lambda[l] * fgpBallLimit(w[l], r[l], s[l]);
        }
    }

    // (p, q) = (rr, ss) / max(1, |(rr, ss)|). Under TrySkip, a group whose lanes all
    // lie inside the disc skips the root and the divisions; either way it returns
    // whether they did. A lane whose norm overflowed takes the limit instead where
    // its estimates e, eBelow and eRight were finite (off the hot path: the test is
    // one compare per group).
    template <class Projection>
    static bool projectOntoDisc(Reg rr, Reg ss, Reg e, Reg eBelow, Reg eRight, Reg& p, Reg& q,
                                const Constants& fixed) {
        const Reg squares = V::add(V::mul(rr, rr), V::mul(ss, ss));
        const bool inside = V::allAtMost(squares, fixed.bound);
        p = rr;
        q = ss;
        if (!Projection::trySkip || !inside) {
            const Reg n = V::sqrt(squares);
            const Reg d = V::max(n, fixed.one);
            p = V::div(rr, d);
            q = V::div(ss, d);
            if (V::anyEqual(n, fixed.infinity)) {
                const Pair limit = takeDiscLimit(rr, ss, n, e, eBelow, eRight, p, q);
                p = limit.p;
                q = limit.q;
            }
        }
        return inside;
    }

    // The lanes whose norm n overflowed from finite estimates take fgpDiscLimit, one
    // at a time.
    struct Pair {
        Reg p;
        Reg q;
    };
    [[gnu::noinline, gnu::cold]] static Pair takeDiscLimit(Reg rr, Reg ss, Reg n, Reg e,
                                                           Reg eBelow, Reg eRight, Reg p, Reg q) {
        constexpr std::int32_t width = V::width;
        T r[width], s[width], norm[width], here[width], below[width], right[width];
        T pLanes[width], qLanes[width];
        V::store(r, rr);
        V::store(s, ss);
        V::store(norm, n);
        V::store(here, e);
        V::store(below, eBelow);
        V::store(right, eRight);
        V::store(pLanes, p);
        V::store(qLanes, q);
        for (std::int32_t l = 0; l < width; ++l) {
            if (norm[l] != std::numeric_limits<T>::infinity() || !std::isfinite(here[l]) ||
                !std::isfinite(below[l]) || !std::isfinite(right[l]))
                continue;
            pLanes[l] = fgpDiscLimit(r[l], s[l]);
            qLanes[l] = fgpDiscLimit(s[l], r[l]);
        }
        return {V::load(pLanes), V::load(qLanes)};
    }

    // (p, q, z) = (rr, ss, ww) / max(1, |(rr, ss, ww)|), |.| summed in that order;
    // the Projection policy and the limit where the norm overflowed from finite
    // estimates (e and its neighbours below, to the right and in front) as for the disc.
    template <class Projection>
    static bool projectOntoBall(Reg rr, Reg ss, Reg ww, Reg e, Reg eBelow, Reg eRight,
                                Reg eFront, Reg& p, Reg& q, Reg& z, const Constants& fixed) {
        const Reg squares = V::add(V::add(V::mul(rr, rr), V::mul(ss, ss)), V::mul(ww, ww));
        const bool inside = V::allAtMost(squares, fixed.bound);
        p = rr;
        q = ss;
        z = ww;
        if (!Projection::trySkip || !inside) {
            const Reg n = V::sqrt(squares);
            const Reg d = V::max(n, fixed.one);
            p = V::div(rr, d);
            q = V::div(ss, d);
            z = V::div(ww, d);
            if (V::anyEqual(n, fixed.infinity))
                takeBallLimit(rr, ss, ww, n, e, eBelow, eRight, eFront, p, q, z);
        }
        return inside;
    }

    // The lanes whose norm n overflowed from finite estimates take fgpBallLimit, one
    // at a time.
    [[gnu::noinline, gnu::cold]] static void takeBallLimit(Reg rr, Reg ss, Reg ww, Reg n, Reg e,
                                                           Reg eBelow, Reg eRight, Reg eFront,
                                                           Reg& p, Reg& q, Reg& z) {
        constexpr std::int32_t width = V::width;
        T r[width], s[width], w[width], norm[width];
        T here[width], below[width], right[width], front[width];
        T pLanes[width], qLanes[width], zLanes[width];
        V::store(r, rr);
        V::store(s, ss);
        V::store(w, ww);
        V::store(norm, n);
        V::store(here, e);
        V::store(below, eBelow);
        V::store(right, eRight);
        V::store(front, eFront);
        V::store(pLanes, p);
        V::store(qLanes, q);
        V::store(zLanes, z);
        for (std::int32_t l = 0; l < width; ++l) {
            if (norm[l] != std::numeric_limits<T>::infinity() || !std::isfinite(here[l]) ||
                !std::isfinite(below[l]) || !std::isfinite(right[l]) || !std::isfinite(front[l]))
                continue;
            pLanes[l] = fgpBallLimit(r[l], s[l], w[l]);
            qLanes[l] = fgpBallLimit(s[l], r[l], w[l]);
            zLanes[l] = fgpBallLimit(w[l], r[l], s[l]);
        }
        p = V::load(pLanes);
        q = V::load(qLanes);
        z = V::load(zLanes);
    }

    // One component of the extrapolation: (p - pPrev) * c + p.
    static Reg extrapolate(Reg p, Reg pPrev, const Constants& fixed) {
        return V::add(V::mul(V::sub(p, pPrev), fixed.c), p);
    }

    // The dual half of one iteration of a volume on rows i .. i + width - 1 of one
    // column: as updateDual, with the third component along the slices; eRight and
    // eFront are the estimates of the neighbours to the right and in the next slice.
    // weights: this column's lambda_e (read under element weights only).
    // Always inlined: the group loops otherwise call it once per group.
    template <class Formed, class Projection, class Wt = Unweighted>
    [[gnu::always_inline]] static bool updateVolumeDual(T* r, T* s, T* w, T* pPrev, T* qPrev, T* zPrev,
                                 const T* estimateHere, Reg eRight, Reg eFront, std::int32_t i,
                                 const Constants& fixed, const T* weights = nullptr) {
        const Reg e = V::load(estimateHere + i);
        const Reg eBelow = V::load(estimateHere + i + 1);
        const Reg down = dualStep(e, eBelow, V::load(r + i), stepOf<Wt, alongRows>(fixed));
        const Reg rr = Formed::down ? down : V::zeroLastLane(down);
        const Reg ss = Formed::across ? dualStep(e, eRight, V::load(s + i), stepOf<Wt, alongCols>(fixed)) : V::zero();
        const Reg ww = Formed::forward ? dualStep(e, eFront, V::load(w + i), stepOf<Wt, alongSlices>(fixed)) : V::zero();
        Reg p, q, z;
        bool inside;
        if constexpr (Wt::Weight::perElement) {
            const Reg squares = V::add(V::add(V::mul(rr, rr), V::mul(ss, ss)), V::mul(ww, ww));
            inside = projectOntoWeighted<Projection, true>(rr, ss, ww, squares, V::load(weights + i), e,
                                                           eBelow, eRight, eFront, p, q, z, fixed);
        } else {
            inside = projectOntoBall<Projection>(rr, ss, ww, e, eBelow, eRight, eFront, p, q, z, fixed);
        }
        V::store(r + i, extrapolate(p, V::load(pPrev + i), fixed));
        V::store(s + i, extrapolate(q, V::load(qPrev + i), fixed));
        V::store(w + i, extrapolate(z, V::load(zPrev + i), fixed));
        V::store(pPrev + i, p);
        V::store(qPrev + i, q);
        V::store(zPrev + i, z);
        return inside;
    }

    // The dual half of one iteration on rows i .. i + width - 1 of one column: the
    // dual step, the projection onto the disc, the extrapolation and the bookkeeping.
    // estimateHere is this column's estimate (estimateHere[rows] = +0),
    // estimateRight the right neighbour's estimate of the same rows; Formed says
    // which components exist. Returns whether the group lay inside the disc.
    // Left to the inliner: forced inline, the SSE2 slice loop spills (11 % more
    // instructions).
    template <class Formed, class Projection, class Wt = Unweighted>
    static bool updateDual(T* r, T* s, T* pPrev, T* qPrev, const T* estimateHere,
                           Reg estimateRight, std::int32_t i, const Constants& fixed,
                           const T* weights = nullptr) {
        const Reg e = V::load(estimateHere + i);
        const Reg eBelow = V::load(estimateHere + i + 1);
        const Reg down = dualStep(e, eBelow, V::load(r + i), stepOf<Wt, alongRows>(fixed));
        const Reg rr = Formed::down ? down : V::zeroLastLane(down);
        const Reg ss = Formed::across ? dualStep(e, estimateRight, V::load(s + i), stepOf<Wt, alongCols>(fixed)) : V::zero();
        Reg p, q;
        bool inside;
        if constexpr (Wt::Weight::perElement) {
            const Reg squares = V::add(V::mul(rr, rr), V::mul(ss, ss));
            Reg z = V::zero();
            inside = projectOntoWeighted<Projection, false>(rr, ss, V::zero(), squares, V::load(weights + i),
                                                            e, eBelow, estimateRight, V::zero(), p, q,
                                                            z, fixed);
        } else {
            inside = projectOntoDisc<Projection>(rr, ss, e, eBelow, estimateRight, p, q, fixed);
        }
        V::store(r + i, extrapolate(p, V::load(pPrev + i), fixed));
        V::store(s + i, extrapolate(q, V::load(qPrev + i), fixed));
        V::store(pPrev + i, p);
        V::store(qPrev + i, q);
        return inside;
    }
};

// The step's scalars of a pass under the weighting Wt, formed once, and the
// constants of its iterations (extrapolation weight c) and of its final estimate.
// Unweighted forms exactly what it formed before: tau = fgpStepSize(lambda) (or
// fgpVolumeStepSize), nothing of the spacing.
template <class T, class Wt, bool volume>
struct FgpStepConstants {
    T lambda;
    T lowerBound;
    T tau;
    TVAxisFactorsOf<T> steps{};
    TVAxisFactorsOf<T> k{};

    template <class Problem>
    explicit FgpStepConstants(const Problem& problem)
        : lambda(problem.lambda), lowerBound(problem.lowerBound) {
        if constexpr (std::is_same<Wt, Unweighted>::value) {
            tau = volume ? fgpVolumeStepSize(problem.lambda) : fgpStepSize(problem.lambda);
        } else {
            k = tvAxisFactors(problem.spacing);
            tau = tvStepSize<typename Wt::Weight, typename Wt::Spacing>(problem.lambda, k, volume);
            steps = tvAxisSteps<typename Wt::Spacing>(tau, k);
        }
    }

    template <class L>
    typename L::template ConstantsFor<Wt> of(T c) const {
        if constexpr (std::is_same<Wt, Unweighted>::value)
            return L::constants(lambda, lowerBound, tau, c);
        else
            return L::weightedConstants(lambda, lowerBound, tau, c, steps, k);
    }

    // The final estimate's: no step.
    template <class L>
    typename L::template ConstantsFor<Wt> final() const {
        if constexpr (std::is_same<Wt, Unweighted>::value)
            return L::constants(lambda, lowerBound, T(0), T(0));
        else
            return L::weightedConstants(lambda, lowerBound, T(0), T(0), {T(0), T(0), T(0)}, k);
    }
};

template <class V>
struct FgpPass {
    using T = typename V::Element;
    using Wide = FgpLanes<V>;
    using Narrow = FgpLanes<ScalarLanesOf<T>>;
    using Problem = FgpProblemOf<T>;
    using Field = FgpDualFieldOf<T>;
    using Band = FgpBandOf<T>;
    using Momentum = FgpMomentumOf<T>;
    static constexpr std::int32_t width = V::width;

    // Rows covered by whole lane groups; the rest go one by one.
    static std::int32_t wideRows(std::int32_t rows) { return rows - rows % width; }

    // Estimate of one whole column into `estimate`. The first group (or, in a column
    // shorter than a group, the first row) is peeled off the loops: it alone sees
    // +0 above it.
    template <bool hasLeft, class Wt = Unweighted>
    static void estimateColumn(const T* source, const T* r, const T* s, const T* sLeft,
                               std::int32_t rows, const typename Wide::Constants& wide,
                               const typename Narrow::Constants& narrow, T* estimate) {
        const std::int32_t split = wideRows(rows);
        std::int32_t i;
        if (split > 0) {
            V::store(estimate, Wide::template primalEstimate<hasLeft, true, Wt>(source, r, s, sLeft, 0, wide));
            i = width;
        } else {
            estimate[0] = Narrow::template primalEstimate<hasLeft, true, Wt>(source, r, s, sLeft, 0, narrow);
            i = 1;
        }
        for (; i < split; i += width)
            V::store(estimate + i, Wide::template primalEstimate<hasLeft, false, Wt>(source, r, s, sLeft, i, wide));
        for (; i < rows; ++i)
            estimate[i] = Narrow::template primalEstimate<hasLeft, false, Wt>(source, r, s, sLeft, i, narrow);
    }

    // The column j of every array of the field, and the column to its right.
    struct ColumnPair {
        T* r;
        T* s;
        T* pPrev;
        T* qPrev;
        const T* sourceRight;  // only dereferenced where there is a right column
        const T* rRight;
        const T* sRight;
        const T* weights;      // lambda_e of column j, or nullptr
    };

    static Field shifted(const Field& field, std::int64_t offset) {
        return {field.r + offset, field.s + offset, field.pPrev + offset, field.qPrev + offset};
    }

    // Column j of the dual arrays as a band sees it: its own columns in the field,
    // the columns beside it in its ghost copies.
    static Field columnOf(const Problem& problem, const Field& field, const Band& band,
                          std::int32_t j) {
        const std::int64_t rows = problem.rows;
        if (j < band.begin)
            return shifted(band.leftGhost, (j - (std::int64_t{band.begin} - fgpWavefrontDepth)) * rows);
        if (j >= band.end) return shifted(band.rightGhost, (std::int64_t{j} - band.end) * rows);
        return shifted(field, rows * j);
    }

    static ColumnPair columnPair(const Problem& problem, const Field& field, const Band& band,
                                 std::int32_t j) {
        const Field here = columnOf(problem, field, band, j);
        // The last column has no right neighbour, whose arrays are then never read.
        const Field right = j + 1 < problem.cols ? columnOf(problem, field, band, j + 1) : here;
        return {here.r, here.s, here.pPrev, here.qPrev,
                problem.source + std::int64_t{problem.rows} * (j + 1), right.r, right.s,
                problem.weights != nullptr ? problem.weights + std::int64_t{problem.rows} * j : nullptr};
    }

    // updateDual on one group of the column pair; with a right neighbour, its
    // estimate of the same rows is formed first into estimateRight (before s of
    // column j is overwritten, since it is that estimate's b term).
    template <class L, class Edge, class Wt, class Rows, class Neighbours, class Projection>
    static bool updateGroup(const ColumnPair& column, std::int64_t i, const T* estimateHere,
                            T* estimateRight, const typename L::Constants& fixed) {
        typename L::Reg right = L::Lanes::zero();
        if (Neighbours::right) {
            right = L::template primalEstimate<true, Rows::first, Wt>(column.sourceRight, column.rRight,
                                                                      column.sRight, column.s, i, fixed);
            L::Lanes::store(estimateRight + i, right);
        }
        return L::template updateDual<FormedComponents<Edge, Rows, Neighbours>, Projection, Wt>(
            column.r, column.s, column.pPrev, column.qPrev, estimateHere, right, i, fixed,
            column.weights);
    }

    // Updates column j from its estimate; with a right neighbour, forms that
    // neighbour's estimate on the way. Returns how many lane groups lay inside the
    // disc. The first group is peeled as in estimateColumn. Under an edge rule
    // without the component across the edge, the last row, whose r does not exist,
    // goes alone through the narrow lanes. Flattened: the peeled first group, whose
    // dual half is the inner groups', is otherwise called out of line.
    template <class Edge, class Wt, class Neighbours, class Projection>
    [[gnu::flatten]] static std::int32_t updateColumn(std::int32_t rows, const ColumnPair& column,
                                     const T* estimateHere, T* estimateRight,
                                     const typename Wide::Constants& wide,
                                     const typename Narrow::Constants& narrow) {
        constexpr bool lastRowApart = !Edge::crossesEdge;
        const std::int32_t narrowEnd = lastRowApart ? rows - 1 : rows;
        // The row index in 64 bits: with a 32-bit one the compiler keeps a widened
        // copy of it beside it in the group loop, an instruction more per group.
        const std::int64_t split = wideRows(narrowEnd);
        std::int32_t inside = 0;
        std::int64_t i = 0;
        if (split > 0) {
            inside += updateGroup<Wide, Edge, Wt, TopRows, Neighbours, Projection>(column, 0, estimateHere, estimateRight, wide);
            i = width;
        } else if (narrowEnd > 0) {
            updateGroup<Narrow, Edge, Wt, TopRows, Neighbours, Projection>(column, 0, estimateHere, estimateRight, narrow);
            i = 1;
        }
        // The inner groups read the constants from a copy of their own, so that no
        // register holds the address of the iteration's.
        const auto fixed = static_cast<const typename Wide::template ConstantsFor<Wt>&>(wide);
        for (; i < split; i += width)
            inside += updateGroup<Wide, Edge, Wt, InnerRows, Neighbours, Projection>(column, i, estimateHere, estimateRight, fixed);
        for (; i < narrowEnd; ++i)
            updateGroup<Narrow, Edge, Wt, InnerRows, Neighbours, Projection>(column, i, estimateHere, estimateRight, narrow);
        if (lastRowApart) {
            if (rows == 1)
                updateGroup<Narrow, Edge, Wt, RowsAt<true, true>, Neighbours, Projection>(column, 0, estimateHere, estimateRight, narrow);
            else
                updateGroup<Narrow, Edge, Wt, RowsAt<false, true>, Neighbours, Projection>(column, rows - 1, estimateHere, estimateRight, narrow);
        }
        return inside;
    }

    template <class Edge, class Wt, class Neighbours>
    static std::int32_t updateColumn(bool trySkip, std::int32_t rows, const ColumnPair& column,
                                     const T* estimateHere, T* estimateRight,
                                     const typename Wide::Constants& wide,
                                     const typename Narrow::Constants& narrow) {
        return trySkip ? updateColumn<Edge, Wt, Neighbours, TrySkip>(rows, column, estimateHere, estimateRight, wide, narrow)
                       : updateColumn<Edge, Wt, Neighbours, AlwaysProject>(rows, column, estimateHere, estimateRight, wide, narrow);
    }

    // One iteration in flight in the wavefront: its two estimate columns and its
    // constants, and whether its next column tries to skip the root (decided from
    // the column before: where nearly all of it lay inside the disc, the branch is
    // predictable and pays; on noisy data it mispredicts and costs more than the root).
    template <class Wt>
    struct IterationInFlight {
        T* estimateHere;   // the estimate of the column it updates next
        T* estimateRight;  // the estimate of the column after, formed on the way
        bool trySkip;
        typename Wide::template ConstantsFor<Wt> wide;
        typename Narrow::template ConstantsFor<Wt> narrow;
    };

    // Iterations run as a wavefront: up to fgpWavefrontDepth of them sweep the slice
    // together, each one column behind the one before, so the columns in flight stay
    // in cache from one iteration to the next. Updating column j, an iteration reads
    // columns j and j + 1 as the previous iteration left them and nothing of columns
    // below j, so a lag of one column gives every element exactly the inputs of
    // whole sweeps one after the other.
    static void iterate(const Problem& problem, std::int32_t iterations, const Field& field,
                        Momentum& momentum, T* columnScratch) {
        const Band wholeSlice{0, problem.cols, {}, {}};
        for (std::int32_t done = 0; done < iterations; done += fgpWavefrontDepth) {
            const std::int32_t depth =
                iterations - done < fgpWavefrontDepth ? iterations - done : fgpWavefrontDepth;
            sweepBand(problem, field, wholeSlice, depth, momentum, columnScratch);
        }
    }

    static void sweepBand(const Problem& problem, const Field& field, const Band& band,
                          std::int32_t depth, Momentum& momentum, T* columnScratch) {
        withFusedEdge(problem.boundary, [&](auto edge) {
            withBuiltWeighting(problem.weights, problem.spacing, [&](auto wt) {
                sweepWith<decltype(edge), decltype(wt)>(problem, field, band, depth, momentum, columnScratch);
            });
        });
    }

    // One sweep of `depth` iterations over the columns [band.begin, band.end). Beside
    // an edge the band shares with a neighbour, iteration l of the sweep also updates
    // depth - 1 - l ghost columns (the neighbour's work, repeated on copies): exactly
    // the columns whose values the band's own columns read in the iterations after
    // it. So every column of the band sees the inputs of the whole-slice sweep, and
    // one band over the whole slice is that sweep.
    // Not inlined: one copy per edge rule and weighting, whichever entry runs it.
    template <class Edge, class Wt>
    [[gnu::noinline]] static void sweepWith(const Problem& problem, const Field& field, const Band& band,
                          std::int32_t depth, Momentum& momentum, T* columnScratch) {
        const std::int32_t rows = problem.rows;
        const std::int32_t cols = problem.cols;
        const FgpStepConstants<T, Wt, false> step(problem);
        IterationInFlight<Wt> inFlight[fgpWavefrontDepth];
        for (std::int32_t l = 0; l < depth; ++l) {
            const T c = fgpAdvanceMomentum(momentum);
            IterationInFlight<Wt>& iteration = inFlight[l];
            const std::int64_t columnLength = std::int64_t{rows} + 1;
            iteration.estimateHere = columnScratch + (2 * l) * columnLength;
            iteration.estimateRight = iteration.estimateHere + columnLength;
            iteration.trySkip = false;
            // The last row's forward difference sees +0 below.
            iteration.estimateHere[rows] = T(0);
            iteration.estimateRight[rows] = T(0);
            iteration.wide = step.template of<Wide>(c);
            iteration.narrow = step.template of<Narrow>(c);
        }
        const bool leftNeighbour = band.begin > 0;
        const bool rightNeighbour = band.end < cols;
        // Iteration l updates columns first .. last; the first iteration starts the
        // wavefront at column `lead`, and the last one ends it at band.end - 1.
        const std::int32_t lead = leftNeighbour ? band.begin - depth + 1 : 0;
        const std::int64_t steps = std::int64_t{band.end} - lead + depth - 1;
        for (std::int64_t step = 0; step < steps; ++step) {
            for (std::int32_t l = 0; l < depth; ++l) {
                const std::int64_t first = leftNeighbour ? lead + l : 0;
                const std::int64_t last =  // a band may end just below 2^31 - 1 columns
                    rightNeighbour ? std::int64_t{band.end} + depth - 2 - l : cols - 1;
                const std::int64_t at = lead + step - l;
                if (at < first || at > last) continue;
                const auto j = static_cast<std::int32_t>(at);
                IterationInFlight<Wt>& iteration = inFlight[l];
                if (j == first) {
                    const Field here = columnOf(problem, field, band, j);
                    if (j == 0) {
                        estimateColumn<false, Wt>(problem.source, here.r, here.s, nullptr, rows,
                                                  iteration.wide, iteration.narrow,
                                                  iteration.estimateHere);
                    } else {
                        estimateColumn<true, Wt>(problem.source + std::int64_t{rows} * j, here.r,
                                             here.s, columnOf(problem, field, band, j - 1).s,
                                             rows, iteration.wide, iteration.narrow,
                                             iteration.estimateHere);
                    }
                }
                const ColumnPair column = columnPair(problem, field, band, j);
                const std::int32_t inside =
                    j + 1 < cols
                        ? updateColumn<Edge, Wt, NeighboursAt<true>>(iteration.trySkip, rows, column,
                                                                 iteration.estimateHere, iteration.estimateRight,
                                                                 iteration.wide, iteration.narrow)
                        : updateColumn<Edge, Wt, NeighboursAt<false>>(iteration.trySkip, rows, column,
                                                                  iteration.estimateHere, iteration.estimateRight,
                                                                  iteration.wide, iteration.narrow);
                iteration.trySkip = worthTryingSkip(inside, rows, width);
                T* const formed = iteration.estimateHere;
                iteration.estimateHere = iteration.estimateRight;
                iteration.estimateRight = formed;
            }
        }
    }

    static void finalEstimate(const Problem& problem, const T* r, const T* s, T* target) {
        finalEstimateColumns(problem, r, s, 0, problem.cols, target);
    }

    // The final estimate of columns [begin, end) (column begin - 1 of s is read).
    static void finalEstimateColumns(const Problem& problem, const T* r, const T* s,
                                     std::int32_t begin, std::int32_t end, T* target) {
        withBuiltWeighting(problem.weights, problem.spacing, [&](auto wt) {
            finalEstimateWith<decltype(wt)>(problem, r, s, begin, end, target);
        });
    }

    template <class Wt>
    static void finalEstimateWith(const Problem& problem, const T* r, const T* s,
                                  std::int32_t begin, std::int32_t end, T* target) {
        const FgpStepConstants<T, Wt, false> step(problem);
        const auto wide = step.template final<Wide>();
        const auto narrow = step.template final<Narrow>();
        const std::int32_t rows = problem.rows;
        for (std::int32_t j = begin; j < end; ++j) {
            const std::int64_t here = std::int64_t{rows} * j;
            if (j == 0) {
                estimateColumn<false, Wt>(problem.source, r, s, nullptr, rows, wide, narrow, target);
            } else {
                estimateColumn<true, Wt>(problem.source + here, r + here, s + here, s + here - rows,
                                         rows, wide, narrow, target + here);
            }
        }
    }
};

}  // namespace
