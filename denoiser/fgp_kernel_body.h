// The fused FGP iteration as one template over the lane type, instantiated once per
// instruction set by fgp_kernels.cpp (scalar, SSE2) and fgp_kernels_avx2.cpp.
//
// Included after the lane types and, for AVX2, inside `#pragma GCC target("avx2")`;
// it includes nothing itself and lives in an unnamed namespace, so each translation
// unit keeps its own copy compiled for its own instruction set (a shared inline copy
// could be merged by the linker into the AVX2 one and run on a processor without it).
//
// Per element, the operations and their order are exactly those of the plain steps:
//   estimate e = max(lowerBound, source - (((r - a) + s) - b) * lambda),
//       a = r one row up, b = s one column left, +0.0 outside the slice;
//   rr = (e - e(i+1, j)) * tau + r,  ss = (e - e(i, j+1)) * tau + s;
//   n = sqrt(rr * rr + ss * ss), d = max(n, 1), p = rr / d, q = ss / d;
//   r = (p - pPrev) * c + p, s = (q - qPrev) * c + q, pPrev = p, qPrev = q.
// Within one iteration every element written depends only on values of the previous
// iteration, so the column-by-column order gives the same bits as the row order.

namespace {

// Largest sum of squares whose correctly rounded root is <= 1: sqrt(1 + 2^-52)
// rounds to 1. Where every lane is at most this, n > 1 fails, d = 1, and rr / 1 is
// rr bit for bit, so the root and both divisions can be skipped. A NaN lane fails
// the comparison and takes the full path.
constexpr double insideDiscBound = 0x1.0000000000001p0;

template <class V>
struct FgpLanes {
    using Reg = typename V::Reg;

    struct Constants {
        Reg lambda;
        Reg lowerBound;
        Reg tau;
        Reg c;
        Reg one;
        Reg bound;
    };

    static Constants constants(double lambda, double lowerBound, double tau, double c) {
        return {V::broadcast(lambda), V::broadcast(lowerBound), V::broadcast(tau),
                V::broadcast(c), V::broadcast(1.0), V::broadcast(insideDiscBound)};
    }

    // Primal estimate of rows i .. i + width - 1 of one column. sLeft is the column of
    // s to the left (ignored without one: b = +0.0); at i = 0 the row above is +0.0.
    template <bool hasLeft, bool topRows>
    static Reg estimate(const double* source, const double* r, const double* s,
                        const double* sLeft, std::int32_t i, const Constants& k) {
        const Reg rHere = V::load(r + i);
        const Reg a = topRows ? V::prependZero(rHere) : V::load(r + i - 1);
        const Reg b = hasLeft ? V::load(sLeft + i) : V::zero();
        const Reg d = V::sub(V::add(V::sub(rHere, a), V::load(s + i)), b);
        return V::max(k.lowerBound, V::sub(V::load(source + i), V::mul(d, k.lambda)));
    }

    // Dual step, disc projection, extrapolation and bookkeeping of rows i ..
    // i + width - 1 of one column. e0 is this column's estimate (e0[rows] = +0.0),
    // e1 the right neighbour's estimate of the same rows. With trySkip, a group whose
    // lanes all lie inside the disc skips the root and the divisions (a branch that
    // pays only where it is predictable); either way it returns whether they did.
    template <bool trySkip>
    static bool update(double* r, double* s, double* pPrev, double* qPrev, const double* e0,
                       Reg e1, std::int32_t i, const Constants& k) {
        const Reg e = V::load(e0 + i);
        const Reg rr = V::add(V::mul(V::sub(e, V::load(e0 + i + 1)), k.tau), V::load(r + i));
        const Reg ss = V::add(V::mul(V::sub(e, e1), k.tau), V::load(s + i));
        const Reg squares = V::add(V::mul(rr, rr), V::mul(ss, ss));
        const bool inside = V::allAtMost(squares, k.bound);
        Reg p = rr;
        Reg q = ss;
        if (!trySkip || !inside) {
            const Reg d = V::max(V::sqrt(squares), k.one);
            p = V::div(rr, d);
            q = V::div(ss, d);
        }
        V::store(r + i, V::add(V::mul(V::sub(p, V::load(pPrev + i)), k.c), p));
        V::store(s + i, V::add(V::mul(V::sub(q, V::load(qPrev + i)), k.c), q));
        V::store(pPrev + i, p);
        V::store(qPrev + i, q);
        return inside;
    }
};

template <class V>
struct FgpPass {
    using Wide = FgpLanes<V>;
    using Narrow = FgpLanes<ScalarLanes>;
    static constexpr std::int32_t width = V::width;

    // Rows covered by whole lane groups; the rest go one by one.
    static std::int32_t wideRows(std::int32_t rows) { return rows - rows % width; }

    // Estimate of one whole column into e.
    template <bool hasLeft>
    static void estimateColumn(const double* source, const double* r, const double* s,
                               const double* sLeft, std::int32_t rows,
                               const typename Wide::Constants& wide,
                               const typename Narrow::Constants& narrow, double* e) {
        const std::int32_t split = wideRows(rows);
        for (std::int32_t i = 0; i < split; i += width) {
            V::store(e + i, i == 0 ? Wide::template estimate<hasLeft, true>(source, r, s, sLeft, i, wide)
                                   : Wide::template estimate<hasLeft, false>(source, r, s, sLeft, i, wide));
        }
        for (std::int32_t i = split; i < rows; ++i) {
            e[i] = i == 0 ? Narrow::template estimate<hasLeft, true>(source, r, s, sLeft, i, narrow)
                          : Narrow::template estimate<hasLeft, false>(source, r, s, sLeft, i, narrow);
        }
    }

    // Updates column j from its estimate e0; with a right neighbour, forms that
    // neighbour's estimate into e1 on the way (before s of column j is overwritten,
    // since it is that estimate's b term). Returns how many lane groups lay inside
    // the disc.
    template <bool hasRight, bool trySkip>
    static std::int32_t updateColumn(const FgpProblem& problem, FgpDualField& field, std::int32_t j,
                             const double* e0, double* e1,
                             const typename Wide::Constants& wide,
                             const typename Narrow::Constants& narrow) {
        const std::int32_t rows = problem.rows;
        const std::int32_t here = rows * j;
        const std::int32_t right = here + rows;  // only dereferenced with hasRight
        double* r = field.r + here;
        double* s = field.s + here;
        double* pPrev = field.pPrev + here;
        double* qPrev = field.qPrev + here;
        const double* sourceRight = problem.source + right;
        const double* rRight = field.r + right;
        const double* sRight = field.s + right;

        const std::int32_t split = wideRows(rows);
        std::int32_t inside = 0;
        for (std::int32_t i = 0; i < split; i += width) {
            typename V::Reg next = V::zero();
            if (hasRight) {
                next = i == 0 ? Wide::template estimate<true, true>(sourceRight, rRight, sRight, s, i, wide)
                              : Wide::template estimate<true, false>(sourceRight, rRight, sRight, s, i, wide);
                V::store(e1 + i, next);
            }
            inside += Wide::template update<trySkip>(r, s, pPrev, qPrev, e0, next, i, wide);
        }
        for (std::int32_t i = split; i < rows; ++i) {
            double next = 0.0;
            if (hasRight) {
                next = i == 0 ? Narrow::template estimate<true, true>(sourceRight, rRight, sRight, s, i, narrow)
                              : Narrow::template estimate<true, false>(sourceRight, rRight, sRight, s, i, narrow);
                e1[i] = next;
            }
            Narrow::template update<trySkip>(r, s, pPrev, qPrev, e0, next, i, narrow);
        }
        return inside;
    }

    template <bool hasRight>
    static std::int32_t updateColumn(bool trySkip, const FgpProblem& problem, FgpDualField& field,
                                     std::int32_t j, const double* e0, double* e1,
                                     const typename Wide::Constants& wide,
                                     const typename Narrow::Constants& narrow) {
        return trySkip ? updateColumn<hasRight, true>(problem, field, j, e0, e1, wide, narrow)
                       : updateColumn<hasRight, false>(problem, field, j, e0, e1, wide, narrow);
    }

    // One iteration's place in the wavefront: its estimate columns and constants, and
    // whether its next column tries to skip the root (decided from the column before:
    // where nearly all of it lay inside the disc, the branch is predictable and pays;
    // on noisy data it mispredicts and costs more than the root).
    struct Level {
        double* e0;
        double* e1;
        bool trySkip;
        typename Wide::Constants wide;
        typename Narrow::Constants narrow;
    };

    // Iterations run as a wavefront: up to fgpWavefrontDepth of them sweep the slice
    // together, each one column behind the one before, so the columns in flight stay
    // in cache from one iteration to the next. Updating column j, an iteration reads
    // columns j and j + 1 as the previous iteration left them and nothing of columns
    // below j, so a lag of one column gives every element exactly the inputs of
    // whole sweeps one after the other.
    static void iterate(const FgpProblem& problem, std::int32_t iterations, FgpDualField& field,
                        double* columnScratch) {
        const std::int32_t rows = problem.rows;
        const std::int32_t cols = problem.cols;
        const double tau = 0.125 / problem.lambda;  // the same quotient in every iteration
        for (std::int32_t done = 0; done < iterations;) {
            const std::int32_t depth =
                iterations - done < fgpWavefrontDepth ? iterations - done : fgpWavefrontDepth;
            Level levels[fgpWavefrontDepth];
            for (std::int32_t l = 0; l < depth; ++l) {
                field.tNext = (std::sqrt((4.0 * field.t) * field.t + 1.0) + 1.0) * 0.5;
                const double c = (field.t - 1.0) / field.tNext;
                field.t = field.tNext;
                Level& level = levels[l];
                level.e0 = columnScratch + (2 * l) * (rows + 1);
                level.e1 = level.e0 + (rows + 1);
                level.trySkip = false;
                level.e0[rows] = 0.0;  // the last row's forward difference sees +0.0 below
                level.e1[rows] = 0.0;
                level.wide = Wide::constants(problem.lambda, problem.lowerBound, tau, c);
                level.narrow = Narrow::constants(problem.lambda, problem.lowerBound, tau, c);
            }
            for (std::int32_t step = 0; step < cols + depth - 1; ++step) {
                for (std::int32_t l = 0; l < depth; ++l) {
                    const std::int32_t j = step - l;
                    if (j < 0 || j >= cols) continue;
                    Level& level = levels[l];
                    if (j == 0) {
                        estimateColumn<false>(problem.source, field.r, field.s, nullptr, rows,
                                              level.wide, level.narrow, level.e0);
                    }
                    const std::int32_t inside =
                        j + 1 < cols ? updateColumn<true>(level.trySkip, problem, field, j, level.e0,
                                                          level.e1, level.wide, level.narrow)
                                     : updateColumn<false>(level.trySkip, problem, field, j, level.e0,
                                                           level.e1, level.wide, level.narrow);
                    level.trySkip = 8 * inside >= 7 * (rows / width);
                    double* const formed = level.e0;
                    level.e0 = level.e1;
                    level.e1 = formed;
                }
            }
            done += depth;
        }
    }

    static void finalEstimate(const FgpProblem& problem, const double* r, const double* s,
                              double* target) {
        const auto wide = Wide::constants(problem.lambda, problem.lowerBound, 0.0, 0.0);
        const auto narrow = Narrow::constants(problem.lambda, problem.lowerBound, 0.0, 0.0);
        const std::int32_t rows = problem.rows;
        for (std::int32_t j = 0; j < problem.cols; ++j) {
            const std::int32_t here = rows * j;
            if (j == 0) {
                estimateColumn<false>(problem.source, r, s, nullptr, rows, wide, narrow, target);
            } else {
                estimateColumn<true>(problem.source + here, r + here, s + here, s + here - rows,
                                     rows, wide, narrow, target + here);
            }
        }
    }
};

}  // namespace
