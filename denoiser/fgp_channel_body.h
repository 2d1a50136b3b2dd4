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
// Weights and spacing (tv_weighting.h), the policies Weight and Spacing: on a spaced
// grid the divergence is (r_c - a_c) ky + (s_c - b_c) kx and the dual steps take tau ky
// and tau kx; with a lambda_e per pixel the estimate is max(lowerBound, source_c - d_c)
// and the pixel's 2C components are projected onto the ball of radius lambda_e:
// p_c = rr_c where n2 <= lambda_e^2, else rr_c (lambda_e / sqrt(n2)), lambda_e times
// the limit where the norm overflowed. One scalar lambda on a unit grid takes the
// operations above and nothing else.

namespace {

template <class V>
struct FgpChannelPass {
    using T = typename V::Element;
    using Reg = typename V::Reg;
    using S = ScalarLanesOf<T>;
    using Problem = FgpChannelProblemOf<T>;
    using Field = FgpChannelFieldOf<T>;
    static constexpr std::int32_t width = V::width;

    // The scalars one sweep holds fixed: lambda and the bound; the dual step's
    // constants along rows and columns (tau itself on a unit grid); the reciprocals
    // k of the spacing (unused on a unit grid).
    struct Step {
        T lambda;
        T lowerBound;
        T tauRows;
        T tauCols;
        T kRows;
        T kCols;
    };

    template <class Weight, class Spacing>
    static Step stepOf(const Problem& problem) {
        const TVAxisFactorsOf<T> k = tvAxisFactors(problem.spacing);
        const T tau = tvStepSize<Weight, Spacing>(problem.lambda, k, false);
        const TVAxisFactorsOf<T> steps = tvAxisSteps<Spacing>(tau, k);
        return {problem.lambda, problem.lowerBound, steps.rows, steps.cols, k.rows, k.cols};
    }

    // The estimate of rows i .. i + L::width - 1 of one channel's column.
    template <class L, bool hasLeft, bool topRows, class Weight, class Spacing>
    static typename L::Reg estimate(const T* source, const T* r, const T* s, const T* sLeft,
                                    std::int32_t i, const Step& step) {
        using R = typename L::Reg;
        const R rHere = L::load(r + i);
        const R a = topRows ? L::prependZero(rHere) : L::load(r + i - 1);
        const R b = hasLeft ? L::load(sLeft + i) : L::zero();
        R d;
        if constexpr (Spacing::unit)
            d = L::sub(L::add(L::sub(rHere, a), L::load(s + i)), b);
        else
            d = L::add(L::mul(L::sub(rHere, a), L::broadcast(step.kRows)),
                       L::mul(L::sub(L::load(s + i), b), L::broadcast(step.kCols)));
        if constexpr (Weight::perElement)
            return L::max(L::broadcast(step.lowerBound), L::sub(L::load(source + i), d));
        else
            return L::max(L::broadcast(step.lowerBound),
                          L::sub(L::load(source + i), L::mul(d, L::broadcast(step.lambda))));
    }

    template <bool hasLeft, class Weight, class Spacing>
    static void estimateRows(const T* source, const T* r, const T* s, const T* sLeft,
                             std::int32_t rows, const Step& step, T* out) {
        std::int32_t i = 0;
        if (rows >= width) {
            V::store(out, estimate<V, hasLeft, true, Weight, Spacing>(source, r, s, sLeft, 0, step));
            for (i = width; i + width <= rows; i += width)
                V::store(out + i,
                         estimate<V, hasLeft, false, Weight, Spacing>(source, r, s, sLeft, i, step));
        }
        if (i == 0 && rows > 0) {
            out[0] = estimate<S, hasLeft, true, Weight, Spacing>(source, r, s, sLeft, 0, step);
            i = 1;
        }
        for (; i < rows; ++i)
            out[i] = estimate<S, hasLeft, false, Weight, Spacing>(source, r, s, sLeft, i, step);
    }

    // The estimate of column j from its field columns r and s and the column of s
    // to its left (null at the first column), channel c at + rows * c.
    template <class Weight, class Spacing>
    static void estimateColumnFrom(const Problem& problem, const Step& step, std::int32_t j,
                                   const T* r, const T* s, const T* sLeft, T* out,
                                   std::int64_t outStride) {
        const std::int64_t rows = problem.rows;
        for (std::int32_t ch = 0; ch < problem.channels; ++ch) {
            const std::int64_t at = rows * ch;
            const T* source = problem.source + problem.channelStride * ch + rows * j;
            T* target = out + outStride * ch;
            if (sLeft != nullptr)
                estimateRows<true, Weight, Spacing>(source, r + at, s + at, sLeft + at,
                                                    problem.rows, step, target);
            else
                estimateRows<false, Weight, Spacing>(source, r + at, s + at, nullptr, problem.rows,
                                                     step, target);
        }
    }

    static void estimateColumn(const Problem& problem, const T* r, const T* s, std::int32_t j,
                               T* out, std::int64_t outStride) {
        const std::int64_t columnStep = std::int64_t{problem.rows} * problem.channels;
        const std::int64_t at = columnStep * j;
        withWeighting(problem.weights, problem.spacing, [&](auto weight, auto spacing) {
            using Weight = decltype(weight);
            using Spacing = decltype(spacing);
            estimateColumnFrom<Weight, Spacing>(problem, stepOf<Weight, Spacing>(problem), j,
                                                r + at, s + at,
                                                j > 0 ? s + at - columnStep : nullptr, out,
                                                outStride);
        });
    }

    // One column's pointers: its field (channel c at + rows * c), the estimates
    // of it and of the column to its right (channel c at + rows * c; right null at
    // the last column), and its lambda_e (under element weights only).
    struct Column {
        T* r;
        T* s;
        T* pPrev;
        T* qPrev;
        const T* here;
        const T* right;
        const T* weights;
        std::int32_t rows;
        std::int32_t channels;
    };

    // The projection, extrapolation and bookkeeping of row i, its (rr, ss) already
    // in r and s, one element at a time with the limit where the norm overflowed.
    template <class Weight>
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
        if constexpr (Weight::perElement) {
            const T lambda = col.weights[i];
            const bool inside = squares <= lambda * lambda;
            const T n = inside ? T(1) : std::sqrt(squares);
            const bool limit = !inside && n == std::numeric_limits<T>::infinity() && finiteEstimates;
            const T ratio = inside || limit ? T(1) : lambda / n;
            for (std::int32_t ch = 0; ch < col.channels; ++ch) {
                const std::int64_t e = rows * ch + i;
                const T p = inside  ? col.r[e]
                            : limit ? lambda * fgpChannelBallLimit(col.r[e], infinite)
                                    : col.r[e] * ratio;
                const T q = inside  ? col.s[e]
                            : limit ? lambda * fgpChannelBallLimit(col.s[e], infinite)
                                    : col.s[e] * ratio;
                extrapolateElement(col, e, p, q, c);
            }
            return;
        }
        const T n = std::sqrt(squares);
        const T d = n > T(1) ? n : T(1);
        const bool limit = n == std::numeric_limits<T>::infinity() && finiteEstimates;
        for (std::int32_t ch = 0; ch < col.channels; ++ch) {
            const std::int64_t e = rows * ch + i;
            const T p = limit ? fgpChannelBallLimit(col.r[e], infinite) : col.r[e] / d;
            const T q = limit ? fgpChannelBallLimit(col.s[e], infinite) : col.s[e] / d;
            extrapolateElement(col, e, p, q, c);
        }
    }

    static void extrapolateElement(const Column& col, std::int64_t e, T p, T q, T c) {
        col.r[e] = (p - col.pPrev[e]) * c + p;
        col.s[e] = (q - col.qPrev[e]) * c + q;
        col.pPrev[e] = p;
        col.qPrev[e] = q;
    }

    // The dual step of row i (every channel) into r and s, one element at a time.
    template <class Edge>
    static void stepRow(const Column& col, std::int32_t i, const Step& step) {
        const std::int64_t rows = col.rows;
        const bool down = i + 1 < col.rows;
        for (std::int32_t ch = 0; ch < col.channels; ++ch) {
            const std::int64_t e = rows * ch + i;
            const T here = col.here[e];
            const T below = down ? col.here[e + 1] : T(0);
            const T right = col.right != nullptr ? col.right[e] : T(0);
            col.r[e] = down || Edge::crossesEdge ? (here - below) * step.tauRows + col.r[e] : T(0);
            col.s[e] = col.right != nullptr || Edge::crossesEdge
                           ? (here - right) * step.tauCols + col.s[e]
                           : T(0);
        }
    }

    // The lanes an iteration holds fixed.
    struct Lanes {
        Reg tauRows;
        Reg tauCols;
        Reg c;
        Reg bound;
        Reg one;
        Reg infinity;
        T cScalar;
    };

    // Rows i .. i + width - 1, all above the last row, in lanes. With a fixed
    // number of channels (1 .. 4) the dual step stays in registers until the
    // projection; otherwise it goes through r and s.
    template <class Edge, class Weight, bool hasRight, std::int32_t fixed>
    static void updateGroup(const Column& col, std::int32_t i, const Lanes& k) {
        constexpr bool kept = fixed > 0;
        const std::int32_t channels = kept ? fixed : col.channels;
        const std::int64_t rows = col.rows;
        Reg rrKept[kept ? fixed : 1];
        Reg ssKept[kept ? fixed : 1];
        Reg squares = V::zero();
        for (std::int32_t ch = 0; ch < channels; ++ch) {
            const std::int64_t e = rows * ch + i;
            const Reg here = V::load(col.here + e);
            const Reg rr = V::add(V::mul(V::sub(here, V::load(col.here + e + 1)), k.tauRows),
                                  V::load(col.r + e));
            // Beyond the last column: +0.0 where the rule forms the component.
            const Reg right = hasRight ? V::load(col.right + e) : V::zero();
            const Reg ss = hasRight || Edge::crossesEdge
                               ? V::add(V::mul(V::sub(here, right), k.tauCols), V::load(col.s + e))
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
        // Unweighted: the quotient by d = max(n, 1); weighted: the product with
        // ratio = 1 where squares <= lambda_e^2, else lambda_e / n.
        Reg weight = k.one;
        Reg radius = k.bound;
        if constexpr (Weight::perElement) {
            weight = V::load(col.weights + i);
            radius = V::mul(weight, weight);
        }
        const bool inside = V::allAtMost(squares, radius);
        Reg scale = k.one;
        if (!inside) {
            const Reg n = V::sqrt(squares);
            if (V::anyEqual(n, k.infinity)) {
                if constexpr (kept) {
                    for (std::int32_t ch = 0; ch < channels; ++ch) {
                        V::store(col.r + rows * ch + i, rrKept[ch]);
                        V::store(col.s + rows * ch + i, ssKept[ch]);
                    }
                }
                for (std::int32_t l = 0; l < width; ++l) finishRow<Weight>(col, i + l, k.cScalar);
                return;
            }
            if constexpr (Weight::perElement)
                scale = V::selectAtMost(squares, radius, k.one, V::div(weight, n));
            else
                scale = V::max(n, k.one);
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
            Reg p = rr, q = ss;
            if (!inside) {
                if constexpr (Weight::perElement) {
                    p = V::mul(rr, scale);
                    q = V::mul(ss, scale);
                } else {
                    p = V::div(rr, scale);
                    q = V::div(ss, scale);
                }
            }
            V::store(col.r + e, V::add(V::mul(V::sub(p, V::load(col.pPrev + e)), k.c), p));
            V::store(col.s + e, V::add(V::mul(V::sub(q, V::load(col.qPrev + e)), k.c), q));
            V::store(col.pPrev + e, p);
            V::store(col.qPrev + e, q);
        }
    }

    template <class Edge, class Weight, bool hasRight, std::int32_t fixed>
    static void updateGroups(const Column& col, const Lanes& k, std::int32_t& i) {
        for (; i + width < col.rows; i += width) updateGroup<Edge, Weight, hasRight, fixed>(col, i, k);
    }

    template <class Edge, class Weight, bool hasRight>
    static void updateColumn(const Column& col, const Step& step, T c) {
        const Lanes k{V::broadcast(step.tauRows),
                      V::broadcast(step.tauCols),
                      V::broadcast(c),
                      V::broadcast(fgpInsideDiscBound<T>),
                      V::broadcast(T(1)),
                      V::broadcast(std::numeric_limits<T>::infinity()),
                      c};
        std::int32_t i = 0;
        switch (col.channels) {
            case 1: updateGroups<Edge, Weight, hasRight, 1>(col, k, i); break;
            case 2: updateGroups<Edge, Weight, hasRight, 2>(col, k, i); break;
            case 3: updateGroups<Edge, Weight, hasRight, 3>(col, k, i); break;
            case 4: updateGroups<Edge, Weight, hasRight, 4>(col, k, i); break;
            default: updateGroups<Edge, Weight, hasRight, 0>(col, k, i);
        }
        for (; i < col.rows; ++i) {
            stepRow<Edge>(col, i, step);
            finishRow<Weight>(col, i, c);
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

    // `depth` iterations (extrapolation[0] first) over the band as a wavefront: at step k,
    // iteration l takes column first + k - l, after iteration l - 1 has taken the
    // column to its right, which is all it reads there (the estimate of that column
    // and the field of its own as iteration l - 1 left them). Iteration l reaches
    // one column less into each ghost than iteration l - 1, so the last reaches
    // exactly the band. Each iteration keeps its own two-column window, scratch +
    // 2 l columns.
    template <class Edge, class Weight, class Spacing>
    static void wavefrontWith(const Problem& problem, const Field& field,
                              const FgpChannelBandOf<T>& band, const T* extrapolation,
                              std::int32_t depth, T* scratch) {
        const Step fixed = stepOf<Weight, Spacing>(problem);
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
                    estimateColumnFrom<Weight, Spacing>(problem, fixed, j, here0.r, here0.s, sLeft,
                                                        buffers, problem.rows);
                    here[l] = buffers;
                    turn[l] = 1;
                }
                const T* right = nullptr;
                if (j + 1 < problem.cols) {
                    T* const next = buffers + step * turn[l];
                    const Field column = columnOf(field, band, j + 1, step);
                    estimateColumnFrom<Weight, Spacing>(problem, fixed, j + 1, column.r, column.s,
                                                        here0.s, next, problem.rows);
                    right = next;
                    turn[l] ^= 1;
                }
                const T* weights = Weight::perElement ? problem.weights + std::int64_t{problem.rows} * j : nullptr;
                const Column col{here0.r, here0.s, here0.pPrev, here0.qPrev, here[l],
                                 right,   weights, problem.rows, problem.channels};
                if (right != nullptr)
                    updateColumn<Edge, Weight, true>(col, fixed, extrapolation[l]);
                else
                    updateColumn<Edge, Weight, false>(col, fixed, extrapolation[l]);
                here[l] = right;
            }
        }
    }

    static void wavefront(const Problem& problem, const Field& field,
                          const FgpChannelBandOf<T>& band, const T* extrapolation,
                          std::int32_t depth, T* scratch) {
        withFusedEdge(problem.boundary, [&](auto edge) {
            withWeighting(problem.weights, problem.spacing, [&](auto weight, auto spacing) {
                wavefrontWith<decltype(edge), decltype(weight), decltype(spacing)>(
                    problem, field, band, extrapolation, depth, scratch);
            });
        });
    }
};

template <class V>
constexpr FgpChannelBuild fgpChannelBuild = {&FgpChannelPass<V>::estimateColumn,
                                             &FgpChannelPass<V>::wavefront};

}  // namespace
