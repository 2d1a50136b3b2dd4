// TV2DDenoiser: construction, the four FGP steps and the iteration that runs them.
//
// Every step is written in the plain loop order and operation order that fix its
// bits: one rounded IEEE operation of the element type T at a time, no contraction into fused
// multiply-adds, no regrouping. This form is the reference the fast kernels are
// checked against, so it stays literal. Indices are 32-bit: element (i, j) of a
// slice is i + rows * j, and a neighbour outside the slice counts as +0.0.
#include "tv2d_denoiser.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <typeinfo>

#include "fgp_kernels.h"
#include "fgp_recurrences.h"
#include "heap_array.h"
#include "int32_products.h"
#include "staggered_array.h"

namespace {

// The six arrays of one slice, each staggered within its page (staggered_array.h).
template <class T>
StaggeredLayoutOf<T> sliceLayout(std::int32_t rows, std::int32_t cols) {
    return StaggeredLayoutOf<T>(std::int64_t{rows} * cols, tv2dArrayCount);
}

}  // namespace

template <class T>
TV2DDenoiserOf<T>::TV2DDenoiserOf(std::int32_t rows, std::int32_t cols, const Projection* projection,
                                  TVBoundary boundary) noexcept
    : TV2DDenoiserOf(rows, cols, projection, boundary, SliceMemory{}, tv2dInitialMomentumOf<T>) {
    const StaggeredLayoutOf<T> layout = sliceLayout<T>(rows, cols);
    const TV2DSlicePlanOf<T> plan = memoryPlan(rows, cols);
    arrays = plan.arrays.obtain();
    ownColumnScratch = plan.columnScratch.obtain();
    obtained = arrays.obtained() && ownColumnScratch.obtained();
    if (!obtained) {
        arrays = ZeroedBlock();
        ownColumnScratch = HeapArray<T>();
        return;
    }
    auto* const block = static_cast<T*>(arrays.get());
    r = block + layout.offset(arrayR);
    s = block + layout.offset(arrayS);
    p = block + layout.offset(arrayP);
    q = block + layout.offset(arrayQ);
    pPrev = block + layout.offset(arrayPPrev);
    qPrev = block + layout.offset(arrayQPrev);
    estimateColumns = ownColumnScratch.get();
}

template <class T>
TV2DDenoiserOf<T>::TV2DDenoiserOf(std::int32_t rows, std::int32_t cols, const Projection* projection,
                                  TVBoundary boundary, const SliceMemory& memory,
                                  Momentum momentum) noexcept
    : r(memory.r), s(memory.s), p(memory.p), q(memory.q), pPrev(memory.pPrev),
      qPrev(memory.qPrev), estimateColumns(memory.columnScratch), obtained(true),
      t(momentum.t), tNext(momentum.tNext), rows(rows), cols(cols), count(rows * cols),
      boundary(boundary), projection(projection) {
    assert(rows >= 0 && cols >= 0 && int32ProductsFit(rows, cols));
}

template <class T>
TV2DDenoiserOf<T>::~TV2DDenoiserOf() = default;

template <class T>
TV2DSlicePlanOf<T> TV2DDenoiserOf<T>::memoryPlan(std::int32_t rows, std::int32_t cols) {
    return {{sliceLayout<T>(rows, cols).blockElements()}, {fgpColumnScratchCount(rows)}};
}

template <class T>
std::uint64_t TV2DDenoiserOf<T>::workingMemoryBytes(std::int32_t rows, std::int32_t cols) {
    return memoryPlan(rows > 0 ? rows : 0, cols > 0 ? cols : 0).bytes();
}

template <class T>
void TV2DDenoiserOf<T>::weighWith(const T* elementWeights, const TVSpacingOf<T>& gridSpacing) {
    weights = elementWeights;
    spacing = gridSpacing;
    spacing.slices = T(1);
}

// target = P(source - lambda * L(r, s)), L the backward-difference divergence
// (the adjoint of the forward differences of dualStep under the edge rule); on a
// spaced grid d = (r - a) ky + (s - b) kx, and with element weights, whose dual is
// not scaled, target = P(source - L(r, s)).
template <class T>
void TV2DDenoiserOf<T>::primalStep(const T* source, T lambda, T* target) {
    const TVAxisFactorsOf<T> h = tvAxisFactors(spacing);
    withEdge(boundary, [&](auto edge) {
        withWeighting(weights, spacing, [&](auto weight, auto spacingPolicy) {
            using Edge = decltype(edge);
            for (std::int32_t i = 0; i < rows; ++i) {
                for (std::int32_t j = 0; j < cols; ++j) {
                    const std::int32_t k = i + rows * j;
                    const T a = i > 0 ? r[k - 1] : Edge::before(r[k + rows - 1]);
                    const T b = j > 0 ? s[k - rows] : Edge::before(s[k + count - rows]);
                    const T d = decltype(spacingPolicy)::unit ? ((r[k] - a) + s[k]) - b
                                                              : (r[k] - a) * h.rows + (s[k] - b) * h.cols;
                    target[k] = decltype(weight)::perElement ? source[k] - d : source[k] - d * lambda;
                }
            }
        });
    });
    // Called also for an empty slice: the projection sees every primal step.
    projection->project(target, rows, cols, 1, target);
}

// (r, s) += tau * (forward differences of estimate), tau = 1 / (8 lambda), the
// neighbour beyond the last row and column as the edge rule says. Where the rule has
// no component across the edge (replicate: the difference is 0) it is left at +0.0,
// not computed as (e - e) * tau, which an infinite e would make NaN.
// Weighted and spaced (tv_weighting.h): tau = 1 / (|D|^2 lambda), or 1 / |D|^2 with
// element weights, and along each axis the constant tau / h.
template <class T>
void TV2DDenoiserOf<T>::dualStep(const T* estimate, T lambda) {
    withDualStep(boundary, weights, spacing, lambda, false, [&](auto edge, const TVAxisFactorsOf<T>& step) {
        using Edge = decltype(edge);
        for (std::int32_t i = 0; i < rows; ++i) {
            for (std::int32_t j = 0; j < cols; ++j) {
                const std::int32_t k = i + rows * j;
                const bool down = i < rows - 1;
                const bool right = j < cols - 1;
                const T u = down ? estimate[k + 1] : Edge::beyond(estimate[k], estimate[k - i]);
                const T v = right ? estimate[k + rows] : Edge::beyond(estimate[k], estimate[i]);
                if (down || Edge::crossesEdge) r[k] = (estimate[k] - u) * step.rows + r[k];
                if (right || Edge::crossesEdge) s[k] = (estimate[k] - v) * step.cols + s[k];
            }
        }
    });
}

namespace {

// Whether the estimates that the dual step of element k read (its own, the one
// below and the one to the right, +0.0 outside the slice) are all finite.
template <class T>
bool finiteDualStepInputs(const T* estimate, std::int32_t rows, std::int32_t count,
                          std::int32_t k) {
    const T u = k % rows < rows - 1 ? estimate[k + 1] : T(0);
    const T v = k < count - rows ? estimate[k + rows] : T(0);
    return std::isfinite(estimate[k]) && std::isfinite(u) && std::isfinite(v);
}

}  // namespace

// (p, q) = (r, s) / max(1, |(r, s)|), element by element. Where the norm overflowed
// although the dual step read only finite estimates, (p, q) is the limit of that
// quotient instead (fgpDiscLimit): an infinite r or s would give Inf / Inf = NaN.
// Infinite estimates keep the plain quotient, so infinite data spread NaN as before.
// With element weights the disc has radius lambda_e: (p, q) = (r, s) where
// r^2 + s^2 <= lambda_e^2, else (r, s) (lambda_e / n), and lambda_e times the limit
// where n overflowed from finite estimates (tv_weighting.h).
template <class T>
void TV2DDenoiserOf<T>::projectDual(const T* estimate) {
    if (weights != nullptr) {
        for (std::int32_t k = 0; k < count; ++k) {
            const T lambda = weights[k];
            const T squares = r[k] * r[k] + s[k] * s[k];
            if (squares <= lambda * lambda) {
                p[k] = r[k];
                q[k] = s[k];
                continue;
            }
            const T n = std::sqrt(squares);
            if (n == std::numeric_limits<T>::infinity() &&
                finiteDualStepInputs(estimate, rows, count, k)) {
                p[k] = lambda * fgpDiscLimit(r[k], s[k]);
                q[k] = lambda * fgpDiscLimit(s[k], r[k]);
                continue;
            }
            const T ratio = lambda / n;
            p[k] = r[k] * ratio;
            q[k] = s[k] * ratio;
        }
        return;
    }
    for (std::int32_t k = 0; k < count; ++k) {
        const T n = std::sqrt(r[k] * r[k] + s[k] * s[k]);
        if (n == std::numeric_limits<T>::infinity() &&
            finiteDualStepInputs(estimate, rows, count, k)) {
            p[k] = fgpDiscLimit(r[k], s[k]);
            q[k] = fgpDiscLimit(s[k], r[k]);
            continue;
        }
        const T d = n > T(1) ? n : T(1);  // ordered: a NaN norm divides by 1
        p[k] = r[k] / d;
        q[k] = s[k] / d;
    }
}

// (r, s) = (p, q) + c * ((p, q) - (pPrev, qPrev)), c = (t - 1) / tNext.
template <class T>
void TV2DDenoiserOf<T>::extrapolate() {
    const T c = fgpExtrapolationWeight(t, tNext);
    for (std::int32_t k = 0; k < count; ++k) {
        r[k] = (p[k] - pPrev[k]) * c + p[k];
        s[k] = (q[k] - qPrev[k]) * c + q[k];
    }
}

template <class T>
void TV2DDenoiserOf<T>::denoise(const T* source, T lambda, std::int32_t iterations, T* target) {
    denoiseOn(bestSimdPath(), source, lambda, iterations, target);
}

template <class T>
void TV2DDenoiserOf<T>::denoiseOn(SimdPath path, const T* source, T lambda,
                                  std::int32_t iterations, T* target) {
    iterateOn(path, source, lambda, iterations, target);
    if (!runsFused()) {
        // The result is formed from (r, s) as the last extrapolation left them.
        primalStep(source, lambda, target);
        return;
    }
    const auto& bound = static_cast<const ThresholdConstraintProjectionFuncOf<T>&>(*projection);
    fgpFinalEstimate(path, FgpProblemOf<T>{source, rows, cols, lambda, bound.threshold, boundary, weights, spacing},
                     r, s, target);
}

template <class T>
void TV2DDenoiserOf<T>::iterate(const T* source, T lambda, std::int32_t iterations, T* target) {
    iterateOn(bestSimdPath(), source, lambda, iterations, target);
}

// The fused kernels inline the lower bound, so they serve exactly that projection
// (not a subclass that might project differently), and the edge rules they have a
// pass for. An empty slice has nothing to fuse, and the plain form still shows the
// projection every primal step.
template <class T>
bool TV2DDenoiserOf<T>::runsFused() const {
    return count != 0 && typeid(*projection) == typeid(ThresholdConstraintProjectionFuncOf<T>) &&
           edgeHasFusedPass(boundary);
}

template <class T>
void TV2DDenoiserOf<T>::iterateOn(SimdPath path, const T* source, T lambda,
                                  std::int32_t iterations, T* target) {
    if (!runsFused()) {
        iterateReference(source, lambda, iterations, target);
        return;
    }
    if (iterations <= 0) return;
    const auto& bound = static_cast<const ThresholdConstraintProjectionFuncOf<T>&>(*projection);
    const FgpProblemOf<T> problem{source, rows, cols, lambda, bound.threshold, boundary, weights, spacing};
    const FgpDualFieldOf<T> field{r, s, pPrev, qPrev};
    Momentum momentum{t, tNext};
    fgpIterate(path, problem, iterations, field, momentum, estimateColumns);
    t = momentum.t;
    tNext = momentum.tNext;
    // p and q are not written: after every iteration they equal pPrev and qPrev,
    // and the plain form writes them before it reads them, so they carry nothing
    // from one call to the next (projectedDualRows/Cols give the Prev pair).
}

template <class T>
void TV2DDenoiserOf<T>::denoiseReference(const T* source, T lambda, std::int32_t iterations,
                                         T* target) {
    iterateReference(source, lambda, iterations, target);
    // The result is formed from (r, s) as the last extrapolation left them.
    primalStep(source, lambda, target);
}

template <class T>
void TV2DDenoiserOf<T>::iterateReference(const T* source, T lambda, std::int32_t iterations,
                                         T* target) {
    for (std::int32_t iteration = 0; iteration < iterations; ++iteration) {
        primalStep(source, lambda, target);
        dualStep(target, lambda);
        projectDual(target);
        tNext = fgpNextMomentum(t);
        extrapolate();
        std::copy_n(p, count, pPrev);
        std::copy_n(q, count, qPrev);
        t = tNext;
    }
}

template class TV2DDenoiserOf<double>;
template class TV2DDenoiserOf<float>;
