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

    // The estimate of column j from its field columns r and s and the column of s
    // to its left (null at the first column), channel c at + rows * c.
    static void estimateColumnFrom(const Problem& problem, std::int32_t j, const T* r, const T* s,
                                   const T* sLeft, T* out, std::int64_t outStride) {
        const std::int64_t rows = problem.rows;
        for (std::int32_t ch = 0; ch < problem.channels; ++ch) {
            const std::int64_t at = rows * ch;
            const T* source = problem.source + problem.channelStride * ch + rows * j;
            T* target = out + outStride * ch;
            if (sLeft != nullptr)
                estimateRows<true>(source, r + at, s + at, sLeft + at, problem.rows, problem.lambda,
                                   problem.lowerBound, target);
            else
                estimateRows<false>(source, r + at, s + at, nullptr, problem.rows, problem.lambda,
                                    problem.lowerBound, target);
        }
    }

    static void estimateColumn(const Problem& problem, const T* r, const T* s, std::int32_t j,
                               T* out, std::int64_t outStride) {
        const std::int64_t columnStep = std::int64_t{problem.rows} * problem.channels;
        const std::int64_t at = columnStep * j;
        estimateColumnFrom(problem, j, r + at, s + at, j > 0 ? s + at - columnStep : nullptr, out,
                           outStride);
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

    // Rows i .. i + width - 1, all above the last row, in lanes. With a fixed
    // number of channels (1 .. 4) the dual step stays in registers until the
    // projection; otherwise it goes through r and s.
    template <class Edge, bool hasRight, std::int32_t fixed>
    static void updateGroup(const Column& col, std::int32_t i, Reg tau, Reg c, Reg bound,
                            Reg one, Reg infinity, T cScalar) {
        constexpr bool kept = fixed > 0;
        const std::int32_t channels = kept ? fixed : col.channels;
        const std::int64_t rows = col.rows;
        Reg rrKept[kept ? fixed : 1];
        Reg ssKept[kept ? fixed : 1];
        Reg squares = V::zero();
        for (std::int32_t ch = 0; ch < channels; ++ch) {
            const std::int64_t e = rows * ch + i;
            const Reg here = V::load(col.here + e);
            const Reg rr = V::add(V::mul(V::sub(here, V::load(col.here + e + 1)), tau),
                                  V::load(col.r + e));
            // Beyond the last column: +0.0 where the rule forms the component.
            const Reg right = hasRight ? V::load(col.right + e) : V::zero();
            const Reg ss = hasRight || Edge::crossesEdge
                               ? V::add(V::mul(V::sub(here, right), tau), V::load(col.s + e))
                               : V::zero();
            if constexpr (kept) {
                rrKept[ch] = rr;
                ssKept[ch] = ss;
            } else {
                V::store(col.r + e, rr);
                V::store(col.s + e, ss);
            }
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
                if constexpr (kept) {
                    for (std::int32_t ch = 0; ch < channels; ++ch) {
                        V::store(col.r + rows * ch + i, rrKept[ch]);
                        V::store(col.s + rows * ch + i, ssKept[ch]);
                    }
                }
                for (std::int32_t l = 0; l < width; ++l) finishRow(col, i + l, cScalar);
                return;
            }
            d = V::max(n, one);
        }
        for (std::int32_t ch = 0; ch < channels; ++ch) {
            const std::int64_t e = rows * ch + i;
            Reg rr, ss;
            if constexpr (kept) {
                rr = rrKept[ch];
                ss = ssKept[ch];
            } else {
                rr = V::load(col.r + e);
                ss = V::load(col.s + e);
            }
            const Reg p = inside ? rr : V::div(rr, d);
            const Reg q = inside ? ss : V::div(ss, d);
            V::store(col.r + e, V::add(V::mul(V::sub(p, V::load(col.pPrev + e)), c), p));
            V::store(col.s + e, V::add(V::mul(V::sub(q, V::load(col.qPrev + e)), c), q));
            V::store(col.pPrev + e, p);
            V::store(col.qPrev + e, q);
        }
    }

    template <class Edge, bool hasRight, std::int32_t fixed>
    static void updateGroups(const Column& col, Reg tau, Reg c, Reg bound, Reg one, Reg infinity,
                             T cScalar, std::int32_t& i) {
        for (; i + width < col.rows; i += width)
            updateGroup<Edge, hasRight, fixed>(col, i, tau, c, bound, one, infinity, cScalar);
    }

    template <class Edge, bool hasRight>
    static void updateColumn(const Column& col, T tau, T c) {
        const Reg tauLanes = V::broadcast(tau);
        const Reg cLanes = V::broadcast(c);
        const Reg bound = V::broadcast(fgpInsideDiscBound<T>);
        const Reg one = V::broadcast(T(1));
        const Reg infinity = V::broadcast(std::numeric_limits<T>::infinity());
        std::int32_t i = 0;
        switch (col.channels) {
            case 1: updateGroups<Edge, hasRight, 1>(col, tauLanes, cLanes, bound, one, infinity, c, i); break;
            case 2: updateGroups<Edge, hasRight, 2>(col, tauLanes, cLanes, bound, one, infinity, c, i); break;
            case 3: updateGroups<Edge, hasRight, 3>(col, tauLanes, cLanes, bound, one, infinity, c, i); break;
            case 4: updateGroups<Edge, hasRight, 4>(col, tauLanes, cLanes, bound, one, infinity, c, i); break;
            default: updateGroups<Edge, hasRight, 0>(col, tauLanes, cLanes, bound, one, infinity, c, i);
        }
        for (; i < col.rows; ++i) {
            stepRow<Edge>(col, i, tau);
            finishRow(col, i, c);
        }
    }

    // Where column j of the field lies for a band: its own columns in the field, the
    // ghosts in the band's copies.
    static std::int64_t offsetIn(const FgpChannelBandOf<T>& band, std::int32_t j, std::int64_t step,
                                 bool& ghostLeft, bool& ghostRight) {
        ghostLeft = j < band.begin;
        ghostRight = j >= band.end;
        if (ghostLeft) return step * (j - band.ghostBegin);
        if (ghostRight) return step * (j - band.end);
        return step * j;
    }

    static Field columnOf(const Field& field, const FgpChannelBandOf<T>& band, std::int32_t j,
                          std::int64_t step) {
        bool left, right;
        const std::int64_t at = offsetIn(band, j, step, left, right);
        const Field& base = left ? band.leftGhost : right ? band.rightGhost : field;
        return {base.r + at, base.s + at, base.pPrev + at, base.qPrev + at};
    }

    // `depth` iterations (weights[0] first) over the band as a wavefront: at step k,
    // iteration l takes column first + k - l, after iteration l - 1 has taken the
    // column to its right, which is all it reads there (the estimate of that column
    // and the field of its own as iteration l - 1 left them). Iteration l reaches
    // one column less into each ghost than iteration l - 1, so the last reaches
    // exactly the band. Each iteration keeps its own two-column window, scratch +
    // 2 l columns.
    template <class Edge>
    static void wavefrontWith(const Problem& problem, const Field& field,
                              const FgpChannelBandOf<T>& band, const T* weights, std::int32_t depth,
                              T* scratch) {
        const T tau = fgpStepSize(problem.lambda);
        const std::int64_t step = std::int64_t{problem.rows} * problem.channels;
        const bool openLeft = band.ghostBegin > 0;
        const bool openRight = band.ghostEnd < problem.cols;
        const T* here[fgpChannelWavefrontDepth] = {};
        std::int32_t turn[fgpChannelWavefrontDepth] = {};
        const std::int32_t first = openLeft ? band.ghostBegin + 1 : 0;
        const std::int64_t steps = std::int64_t{band.ghostEnd} - first + 2 * depth;
        for (std::int64_t k = 0; k < steps; ++k) {
            for (std::int32_t l = 0; l < depth; ++l) {
                const std::int64_t jWide = first + k - l;
                const std::int32_t lowest = openLeft ? band.ghostBegin + 1 + l : 0;
                const std::int32_t highest = openRight ? band.ghostEnd - 2 - l : problem.cols - 1;
                if (jWide < lowest || jWide > highest) continue;
                const auto j = static_cast<std::int32_t>(jWide);
                T* const buffers = scratch + 2 * step * l;
                const Field here0 = columnOf(field, band, j, step);
                if (j == lowest) {
                    const T* sLeft = j > 0 ? columnOf(field, band, j - 1, step).s : nullptr;
                    estimateColumnFrom(problem, j, here0.r, here0.s, sLeft, buffers, problem.rows);
                    here[l] = buffers;
                    turn[l] = 1;
                }
                const T* right = nullptr;
                if (j + 1 < problem.cols) {
                    T* const next = buffers + step * turn[l];
                    const Field column = columnOf(field, band, j + 1, step);
                    estimateColumnFrom(problem, j + 1, column.r, column.s, here0.s, next, problem.rows);
                    right = next;
                    turn[l] ^= 1;
                }
                const Column col{here0.r, here0.s, here0.pPrev, here0.qPrev,
                                 here[l], right,   problem.rows, problem.channels};
                if (right != nullptr)
                    updateColumn<Edge, true>(col, tau, weights[l]);
                else
                    updateColumn<Edge, false>(col, tau, weights[l]);
                here[l] = right;
            }
        }
    }

    static void wavefront(const Problem& problem, const Field& field,
                          const FgpChannelBandOf<T>& band, const T* weights, std::int32_t depth,
                          T* scratch) {
        withFusedEdge(problem.boundary, [&](auto edge) {
            wavefrontWith<decltype(edge)>(problem, field, band, weights, depth, scratch);
        });
    }
};

template <class V>
constexpr FgpChannelBuild fgpChannelBuild = {&FgpChannelPass<V>::estimateColumn,
                                             &FgpChannelPass<V>::wavefront};

}  // namespace
