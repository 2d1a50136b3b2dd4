// The FGP iteration of coupled channels (fgp_channel_kernels.h) as one template over
// the lane type, built once per instruction set by fgp_channel_kernels.cpp (scalar,
// SSE2) and fgp_channel_kernels_avx2.cpp. Included after the lane types, inside the
// AVX2 region for that build; it includes nothing and lives in an unnamed namespace,
// so each translation unit keeps its own copy for its own instruction set.
//
// Per pixel, the operations and their order are those of TVChannelDenoiser's plain
// steps, one lane per row:
//   estimate e_c = max(lowerBound, source_c - (((r_c - a_c) + s_c) - b_c) * lambda),
//       a_c = r_c one row up, b_c = s_c one column left, +0.0 outside;
//   rr_c = (e_c - e_c(i+1, j)) * tau + r_c,  ss_c = (e_c - e_c(i, j+1)) * tau + s_c,
//       tau = 1 / (8 lambda), beyond the edge as the rule says (+0.0 where it forms
//       no component);
//   n2 = rr_0 rr_0 + ss_0 ss_0, then n2 = (n2 + rr_c rr_c) + ss_c ss_c for c = 1, 2, ...;
//   d = max(sqrt(n2), 1), p_c = rr_c / d, q_c = ss_c / d (the limit of the quotient
//       where the norm overflowed from finite estimates: fgpChannelBallLimit);
//   r_c = (p_c - pPrev_c) * c + p_c, s_c likewise, pPrev_c = p_c, qPrev_c = q_c.
// Where n2 <= 1 + eps the root rounds to at most 1, d = 1 and rr / 1 = rr: the root
// and the divisions are skipped. The outside values the rules of a fused pass have
// are constants (+0.0), so the kernels never ask for the first element of a row.

namespace {

template <class V>
struct FgpChannelPass {
    using T = typename V::Element;
    using Reg = typename V::Reg;
    using S = ScalarLanesOf<T>;
    using Problem = FgpChannelProblemOf<T>;
    using Field = FgpChannelFieldOf<T>;
    static constexpr std::int32_t width = V::width;

    // The estimate of rows i .. i + L::width - 1 of one channel's column.
    template <class L, bool hasLeft, bool topRows>
    static typename L::Reg estimate(const T* source, const T* r, const T* s, const T* sLeft,
                                    std::int32_t i, T lambda, T lowerBound) {
        using R = typename L::Reg;
        const R rHere = L::load(r + i);
        const R a = topRows ? L::prependZero(rHere) : L::load(r + i - 1);
        const R b = hasLeft ? L::load(sLeft + i) : L::zero();
        const R d = L::sub(L::add(L::sub(rHere, a), L::load(s + i)), b);
        return L::max(L::broadcast(lowerBound),
                      L::sub(L::load(source + i), L::mul(d, L::broadcast(lambda))));
    }

    template <bool hasLeft>
    static void estimateRows(const T* source, const T* r, const T* s, const T* sLeft,
                             std::int32_t rows, T lambda, T lowerBound, T* out) {
        std::int32_t i = 0;
        if (rows >= width) {
            V::store(out, estimate<V, hasLeft, true>(source, r, s, sLeft, 0, lambda, lowerBound));
            for (i = width; i + width <= rows; i += width)
                V::store(out + i,
                         estimate<V, hasLeft, false>(source, r, s, sLeft, i, lambda, lowerBound));
        }
        if (i == 0 && rows > 0) {
            out[0] = estimate<S, hasLeft, true>(source, r, s, sLeft, 0, lambda, lowerBound);
            i = 1;
        }
        for (; i < rows; ++i)
            out[i] = estimate<S, hasLeft, false>(source, r, s, sLeft, i, lambda, lowerBound);
    }

    static void estimateColumn(const Problem& problem, const T* r, const T* s, std::int32_t j,
                               T* out, std::int64_t outStride) {
        const std::int64_t rows = problem.rows;
        const std::int64_t columnStep = rows * problem.channels;
        for (std::int32_t ch = 0; ch < problem.channels; ++ch) {
            const std::int64_t column = rows * ch + columnStep * j;
            const T* source = problem.source + problem.channelStride * ch + rows * j;
            T* target = out + outStride * ch;
            if (j > 0)
                estimateRows<true>(source, r + column, s + column, s + column - columnStep,
                                   problem.rows, problem.lambda, problem.lowerBound, target);
            else
                estimateRows<false>(source, r + column, s + column, nullptr, problem.rows,
                                    problem.lambda, problem.lowerBound, target);
        }
    }

    // One column's pointers: its field (channel c at + rows * c) and the estimates
    // of it and of the column to its right (channel c at + rows * c; right null at
    // the last column).
    struct Column {
        T* r;
        T* s;
        T* pPrev;
        T* qPrev;
        const T* here;
        const T* right;
        std::int32_t rows;
        std::int32_t channels;
    };

    // The projection, extrapolation and bookkeeping of row i, its (rr, ss) already
    // in r and s, one element at a time with the limit where the norm overflowed.
    static void finishRow(const Column& col, std::int32_t i, T c) {
        const std::int64_t rows = col.rows;
        T squares = T(0);
        std::int32_t infinite = 0;
        bool finiteEstimates = true;
        for (std::int32_t ch = 0; ch < col.channels; ++ch) {
            const std::int64_t e = rows * ch + i;
            const T rr = col.r[e];
            const T ss = col.s[e];
            squares = ch == 0 ? rr * rr + ss * ss : (squares + rr * rr) + ss * ss;
            infinite += (std::isinf(rr) ? 1 : 0) + (std::isinf(ss) ? 1 : 0);
            const T below = i + 1 < col.rows ? col.here[e + 1] : T(0);
            const T right = col.right != nullptr ? col.right[e] : T(0);
            finiteEstimates = finiteEstimates && std::isfinite(col.here[e]) &&
                              std::isfinite(below) && std::isfinite(right);
        }
        const T n = std::sqrt(squares);
        const T d = n > T(1) ? n : T(1);
        const bool limit = n == std::numeric_limits<T>::infinity() && finiteEstimates;
        for (std::int32_t ch = 0; ch < col.channels; ++ch) {
            const std::int64_t e = rows * ch + i;
            const T p = limit ? fgpChannelBallLimit(col.r[e], infinite) : col.r[e] / d;
            const T q = limit ? fgpChannelBallLimit(col.s[e], infinite) : col.s[e] / d;
            col.r[e] = (p - col.pPrev[e]) * c + p;
            col.s[e] = (q - col.qPrev[e]) * c + q;
            col.pPrev[e] = p;
            col.qPrev[e] = q;
        }
    }

    // The dual step of row i (every channel) into r and s, one element at a time.
    template <class Edge>
    static void stepRow(const Column& col, std::int32_t i, T tau) {
        const std::int64_t rows = col.rows;
        const bool down = i + 1 < col.rows;
        for (std::int32_t ch = 0; ch < col.channels; ++ch) {
            const std::int64_t e = rows * ch + i;
            const T here = col.here[e];
            const T below = down ? col.here[e + 1] : T(0);
            const T right = col.right != nullptr ? col.right[e] : T(0);
            col.r[e] = down || Edge::crossesEdge ? (here - below) * tau + col.r[e] : T(0);
            col.s[e] = col.right != nullptr || Edge::crossesEdge ? (here - right) * tau + col.s[e]
                                                                 : T(0);
        }
    }

    // Rows i .. i + width - 1, all above the last row, in lanes.
    template <class Edge, bool hasRight>
    static void updateGroup(const Column& col, std::int32_t i, Reg tau, Reg c, Reg bound,
                            Reg one, Reg infinity, T cScalar) {
        const std::int64_t rows = col.rows;
        Reg squares = V::zero();
        for (std::int32_t ch = 0; ch < col.channels; ++ch) {
            const std::int64_t e = rows * ch + i;
            const Reg here = V::load(col.here + e);
            const Reg rr = V::add(V::mul(V::sub(here, V::load(col.here + e + 1)), tau),
                                  V::load(col.r + e));
            // Beyond the last column: +0.0 where the rule forms the component.
            const Reg right = hasRight ? V::load(col.right + e) : V::zero();
            const Reg ss = hasRight || Edge::crossesEdge
                               ? V::add(V::mul(V::sub(here, right), tau), V::load(col.s + e))
                               : V::zero();
            V::store(col.r + e, rr);
            V::store(col.s + e, ss);
            if (ch == 0)
                squares = V::add(V::mul(rr, rr), V::mul(ss, ss));
            else
                squares = V::add(V::add(squares, V::mul(rr, rr)), V::mul(ss, ss));
        }
        const bool inside = V::allAtMost(squares, bound);
        Reg d = one;
        if (!inside) {
            const Reg n = V::sqrt(squares);
            if (V::anyEqual(n, infinity)) {
                for (std::int32_t l = 0; l < width; ++l) finishRow(col, i + l, cScalar);
                return;
            }
            d = V::max(n, one);
        }
        for (std::int32_t ch = 0; ch < col.channels; ++ch) {
            const std::int64_t e = rows * ch + i;
            const Reg rr = V::load(col.r + e);
            const Reg ss = V::load(col.s + e);
            const Reg p = inside ? rr : V::div(rr, d);
            const Reg q = inside ? ss : V::div(ss, d);
            V::store(col.r + e, V::add(V::mul(V::sub(p, V::load(col.pPrev + e)), c), p));
            V::store(col.s + e, V::add(V::mul(V::sub(q, V::load(col.qPrev + e)), c), q));
            V::store(col.pPrev + e, p);
            V::store(col.qPrev + e, q);
        }
    }

    template <class Edge, bool hasRight>
    static void updateColumn(const Column& col, T tau, T c) {
        const Reg tauLanes = V::broadcast(tau);
        const Reg cLanes = V::broadcast(c);
        const Reg bound = V::broadcast(fgpInsideDiscBound<T>);
        const Reg one = V::broadcast(T(1));
        const Reg infinity = V::broadcast(std::numeric_limits<T>::infinity());
        std::int32_t i = 0;
        for (; i + width < col.rows; i += width)
            updateGroup<Edge, hasRight>(col, i, tauLanes, cLanes, bound, one, infinity, c);
        for (; i < col.rows; ++i) {
            stepRow<Edge>(col, i, tau);
            finishRow(col, i, c);
        }
    }

    template <class Edge>
    static void sweepWith(const Problem& problem, const Field& field, T c, std::int32_t jBegin,
                          std::int32_t jEnd, const T* firstEstimate, const T* nextEstimate,
                          T* window) {
        const T tau = fgpStepSize(problem.lambda);
        const std::int64_t columnStep = std::int64_t{problem.rows} * problem.channels;
        T* const buffers[2] = {window, window + columnStep};
        std::int32_t turn = 0;
        const T* here = firstEstimate;
        for (std::int32_t j = jBegin; j < jEnd; ++j) {
            // The next column's estimate reads s of this column as the previous
            // iteration left it: formed before this column changes.
            const T* right = nullptr;
            if (j + 1 < jEnd) {
                estimateColumn(problem, field.r, field.s, j + 1, buffers[turn], problem.rows);
                right = buffers[turn];
                turn ^= 1;
            } else if (j + 1 < problem.cols) {
                right = nextEstimate;
            }
            const std::int64_t at = columnStep * j;
            const Column col{field.r + at,  field.s + at, field.pPrev + at, field.qPrev + at,
                             here,          right,        problem.rows,     problem.channels};
            if (right != nullptr)
                updateColumn<Edge, true>(col, tau, c);
            else
                updateColumn<Edge, false>(col, tau, c);
            here = right;
        }
    }

    // `depth` iterations (weights[0] first) as a wavefront: at step k, iteration l
    // takes column k - l, after iteration l - 1 has taken column k - l + 1, which
    // is all that iteration l reads there (the estimate of column k - l + 1 and the
    // field of column k - l as iteration l - 1 left them). Each iteration keeps its
    // own two-column window, scratch + 2 l columns.
    template <class Edge>
    static void wavefrontWith(const Problem& problem, const Field& field, const T* weights,
                              std::int32_t depth, T* scratch) {
        const T tau = fgpStepSize(problem.lambda);
        const std::int64_t columnStep = std::int64_t{problem.rows} * problem.channels;
        const T* here[fgpChannelWavefrontDepth] = {};
        std::int32_t turn[fgpChannelWavefrontDepth] = {};
        const std::int64_t steps = std::int64_t{problem.cols} + depth - 1;
        for (std::int64_t k = 0; k < steps; ++k) {
            for (std::int32_t l = 0; l < depth; ++l) {
                const std::int64_t jWide = k - l;
                if (jWide < 0 || jWide >= problem.cols) continue;
                const auto j = static_cast<std::int32_t>(jWide);
                T* const buffers = scratch + 2 * columnStep * l;
                if (j == 0) {
                    estimateColumn(problem, field.r, field.s, 0, buffers, problem.rows);
                    here[l] = buffers;
                    turn[l] = 1;
                }
                const T* right = nullptr;
                if (j + 1 < problem.cols) {
                    T* const next = buffers + columnStep * turn[l];
                    estimateColumn(problem, field.r, field.s, j + 1, next, problem.rows);
                    right = next;
                    turn[l] ^= 1;
                }
                const std::int64_t at = columnStep * j;
                const Column col{field.r + at, field.s + at, field.pPrev + at, field.qPrev + at,
                                 here[l],      right,        problem.rows,     problem.channels};
                if (right != nullptr)
                    updateColumn<Edge, true>(col, tau, weights[l]);
                else
                    updateColumn<Edge, false>(col, tau, weights[l]);
                here[l] = right;
            }
        }
    }

    static void wavefront(const Problem& problem, const Field& field, const T* weights,
                          std::int32_t depth, T* scratch) {
        withFusedEdge(problem.boundary, [&](auto edge) {
            wavefrontWith<decltype(edge)>(problem, field, weights, depth, scratch);
        });
    }

    static void sweep(const Problem& problem, const Field& field, T c, std::int32_t jBegin,
                      std::int32_t jEnd, const T* firstEstimate, const T* nextEstimate,
                      T* window) {
        withFusedEdge(problem.boundary, [&](auto edge) {
            sweepWith<decltype(edge)>(problem, field, c, jBegin, jEnd, firstEstimate,
                                      nextEstimate, window);
        });
    }
};

template <class V>
constexpr FgpChannelBuild fgpChannelBuild = {&FgpChannelPass<V>::estimateColumn,
                                             &FgpChannelPass<V>::sweep,
                                             &FgpChannelPass<V>::wavefront};

}  // namespace
