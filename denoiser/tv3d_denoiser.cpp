// TV3DDenoiser: construction and the plain FGP steps on the three-component dual
// field. Every step is one rounded IEEE operation of the element type at a time in
// the written order (no fused multiply-add, no regrouping); element (i, j, k) is
// i + rows * (j + cols * k), and with the zero boundary a neighbour outside counts
// as +0.0.
#include "tv3d_denoiser.h"

#include <cassert>
#include <cmath>
#include <limits>

#include "fgp_kernels.h"
#include "fgp_recurrences.h"
#include "heap_array.h"
#include "int32_products.h"
#include "staggered_array.h"

namespace {

// The six arrays of the volume in one block, each staggered within its page.
template <class T>
StaggeredLayoutOf<T> volumeLayout(std::int32_t rows, std::int32_t cols, std::int32_t slices) {
    return StaggeredLayoutOf<T>(std::int64_t{rows} * cols * slices, 6);
}

}  // namespace

template <class T>
TV3DDenoiserOf<T>::TV3DDenoiserOf(std::int32_t rows, std::int32_t cols, std::int32_t slices,
                           T lowerBound, TVBoundary boundary) noexcept
    : rows(rows), cols(cols), slices(slices), count(std::int64_t{rows} * cols * slices),
      bound(lowerBound), boundary(boundary) {
    assert(rows >= 0 && cols >= 0 && slices >= 0 && int32ProductsFit(rows, cols, slices));
    const StaggeredLayoutOf<T> layout = volumeLayout<T>(rows, cols, slices);
    const MemoryPlan plan = memoryPlan(rows, cols, slices);
    arrays = plan.arrays.obtain();
    estimatePlanes = plan.estimatePlanes.obtain();
    obtained = arrays.obtained() && estimatePlanes.obtained();
    if (!obtained) {
        arrays = ZeroedBlock();
        estimatePlanes = HeapArray<T>();
        return;
    }
    auto* const block = static_cast<T*>(arrays.get());
    r = block + layout.offset(0);
    s = block + layout.offset(1);
    w = block + layout.offset(2);
    pPrev = block + layout.offset(3);
    qPrev = block + layout.offset(4);
    zPrev = block + layout.offset(5);
}

template <class T>
typename TV3DDenoiserOf<T>::MemoryPlan TV3DDenoiserOf<T>::memoryPlan(std::int32_t rows,
                                                                     std::int32_t cols,
                                                                     std::int32_t slices) {
    return {{volumeLayout<T>(rows, cols, slices).blockElements()}, {fgpVolumeScratchCount(rows, cols)}};
}

template <class T>
std::uint64_t TV3DDenoiserOf<T>::workingMemoryBytes(std::int32_t rows, std::int32_t cols,
                                                    std::int32_t slices) {
    return memoryPlan(rows > 0 ? rows : 0, cols > 0 ? cols : 0, slices > 0 ? slices : 0).bytes();
}

template <class T>
void TV3DDenoiserOf<T>::weighWith(const T* elementWeights, const TVSpacingOf<T>& gridSpacing) {
    weights = elementWeights;
    spacing = gridSpacing;
}

// target = max(lowerBound, source - lambda * L(r, s, w)), L the backward-difference
// divergence, the adjoint of dualStep's forward differences; on a spaced grid
// d = ((r - a) ky + (s - b) kx) + (w - c) kz, and with element weights (the dual not
// scaled) target = max(lowerBound, source - d).
template <class T>
void TV3DDenoiserOf<T>::primalStep(const T* source, T lambda, T* target) const {
    const std::int64_t plane = std::int64_t{rows} * cols;
    const TVAxisFactorsOf<T> h = tvAxisFactors(spacing);
    withEdge(boundary, [&](auto edge) {
        withWeighting(weights, spacing, [&](auto weight, auto spacingPolicy) {
            using Edge = decltype(edge);
            for (std::int32_t k = 0; k < slices; ++k) {
                for (std::int32_t j = 0; j < cols; ++j) {
                    for (std::int32_t i = 0; i < rows; ++i) {
                        const std::int64_t e = i + rows * (j + std::int64_t{cols} * k);
                        const T a = i > 0 ? r[e - 1] : Edge::before(r[e + rows - 1]);
                        const T b = j > 0 ? s[e - rows] : Edge::before(s[e + plane - rows]);
                        const T c = k > 0 ? w[e - plane] : Edge::before(w[e + count - plane]);
                        const T d = decltype(spacingPolicy)::unit
                                             ? ((((r[e] - a) + s[e]) - b) + w[e]) - c
                                             : ((r[e] - a) * h.rows + (s[e] - b) * h.cols) + (w[e] - c) * h.slices;
                        target[e] = decltype(weight)::perElement ? source[e] - d : source[e] - d * lambda;
                    }
                }
            }
        });
    });
    bound.project(target, rows, cols, slices, target);
}

// (r, s, w) += tau * (forward differences of estimate), tau = 1 / (12 lambda), the
// neighbour beyond the edge as the edge rule says; where the rule has no component
// across the edge (replicate) it is left at +0.0.
// Weighted and spaced (tv_weighting.h): tau = 1 / (|D|^2 lambda), or 1 / |D|^2 with
// element weights, and along each axis the constant tau / h.
template <class T>
void TV3DDenoiserOf<T>::dualStep(const T* estimate, T lambda) {
    const std::int64_t plane = std::int64_t{rows} * cols;
    withDualStep(boundary, weights, spacing, lambda, true, [&](auto edge, const TVAxisFactorsOf<T>& step) {
        using Edge = decltype(edge);
        for (std::int32_t k = 0; k < slices; ++k) {
            for (std::int32_t j = 0; j < cols; ++j) {
                for (std::int32_t i = 0; i < rows; ++i) {
                    const std::int64_t e = i + rows * (j + std::int64_t{cols} * k);
                    const bool down = i < rows - 1;
                    const bool right = j < cols - 1;
                    const bool front = k < slices - 1;
                    const T u = down ? estimate[e + 1] : Edge::beyond(estimate[e], estimate[e - i]);
                    const T v = right ? estimate[e + rows] : Edge::beyond(estimate[e], estimate[e - rows * j]);
                    const T f = front ? estimate[e + plane] : Edge::beyond(estimate[e], estimate[e - plane * k]);
                    if (down || Edge::crossesEdge) r[e] = (estimate[e] - u) * step.rows + r[e];
                    if (right || Edge::crossesEdge) s[e] = (estimate[e] - v) * step.cols + s[e];
                    if (front || Edge::crossesEdge) w[e] = (estimate[e] - f) * step.slices + w[e];
                }
            }
        }
    });
}

// Per element: (p, q, z) = (r, s, w) / max(1, |(r, s, w)|), then
// (r, s, w) = (p, q, z) + c ((p, q, z) - previous), and previous = (p, q, z). Where
// the norm overflowed although the dual step read only finite estimates (its own,
// the one below, to the right and in front, +0.0 outside), (p, q, z) is the limit
// of that quotient (fgpBallLimit), not Inf / Inf = NaN; infinite estimates keep the
// plain quotient, so infinite data spread NaN.
// With element weights the ball has radius lambda_e: (p, q, z) = (r, s, w) where the
// sum of squares is <= lambda_e^2, else (r, s, w) (lambda_e / n), and lambda_e times
// the limit where n overflowed from finite estimates (tv_weighting.h).
template <class T>
void TV3DDenoiserOf<T>::projectAndExtrapolate(const T* estimate, T c) {
    const std::int64_t plane = std::int64_t{rows} * cols;
    for (std::int64_t e = 0; e < count; ++e) {
        const T squares = (r[e] * r[e] + s[e] * s[e]) + w[e] * w[e];
        const T n = std::sqrt(squares);
        const T d = n > T(1) ? n : T(1);  // ordered: a NaN norm divides by 1
        const T lambda = weights != nullptr ? weights[e] : T(1);
        const bool inside = weights != nullptr && squares <= lambda * lambda;
        T p, q, z;
        if (weights == nullptr) {
            p = r[e] / d;
            q = s[e] / d;
            z = w[e] / d;
        } else if (inside) {
            p = r[e];
            q = s[e];
            z = w[e];
        } else {
            const T ratio = lambda / n;
            p = r[e] * ratio;
            q = s[e] * ratio;
            z = w[e] * ratio;
        }
        if (n == std::numeric_limits<T>::infinity() && !inside) {
            const T u = e % rows < rows - 1 ? estimate[e + 1] : T(0);
            const T v = e % plane < plane - rows ? estimate[e + rows] : T(0);
            const T f = e < count - plane ? estimate[e + plane] : T(0);
            if (std::isfinite(estimate[e]) && std::isfinite(u) && std::isfinite(v) &&
                std::isfinite(f)) {
                if (weights == nullptr) {
                    p = fgpBallLimit(r[e], s[e], w[e]);
                    q = fgpBallLimit(s[e], r[e], w[e]);
                    z = fgpBallLimit(w[e], r[e], s[e]);
                } else {
                    p = lambda * fgpBallLimit(r[e], s[e], w[e]);
                    q = lambda * fgpBallLimit(s[e], r[e], w[e]);
                    z = lambda * fgpBallLimit(w[e], r[e], s[e]);
                }
            }
        }
        r[e] = (p - pPrev[e]) * c + p;
        s[e] = (q - qPrev[e]) * c + q;
        w[e] = (z - zPrev[e]) * c + z;
        pPrev[e] = p;
        qPrev[e] = q;
        zPrev[e] = z;
    }
}

template <class T>
void TV3DDenoiserOf<T>::denoise(const T* source, T lambda, std::int32_t iterations,
                           T* target) {
    denoiseOn(bestSimdPath(), source, lambda, iterations, target);
}

template <class T>
void TV3DDenoiserOf<T>::denoiseOn(SimdPath path, const T* source, T lambda,
                             std::int32_t iterations, T* target) {
    if (count == 0 || !edgeHasFusedPass(boundary)) {
        denoiseReference(source, lambda, iterations, target);
        return;
    }
    const FgpVolumeProblemOf<T> problem{source, rows, cols, slices, lambda, bound.threshold, boundary, weights, spacing};
    if (iterations > 0) {
        const FgpVolumeFieldOf<T> field{r, s, w, pPrev, qPrev, zPrev};
        FgpMomentumOf<T> momentum{t, tNext};
        fgpVolumeIterate(path, problem, iterations, field, momentum, estimatePlanes.get());
        t = momentum.t;
        tNext = momentum.tNext;
    }
    fgpVolumeFinalEstimate(path, problem, r, s, w, target, estimatePlanes.get());
}

template <class T>
void TV3DDenoiserOf<T>::iterate(const T* source, T lambda, std::int32_t iterations,
                           T* target) {
    if (count == 0 || !edgeHasFusedPass(boundary)) {
        iterateReference(source, lambda, iterations, target);
        return;
    }
    if (iterations <= 0) return;
    const FgpVolumeProblemOf<T> problem{source, rows, cols, slices, lambda, bound.threshold, boundary, weights, spacing};
    const FgpVolumeFieldOf<T> field{r, s, w, pPrev, qPrev, zPrev};
    FgpMomentumOf<T> momentum{t, tNext};
    fgpVolumeIterate(bestSimdPath(), problem, iterations, field, momentum, estimatePlanes.get());
    t = momentum.t;
    tNext = momentum.tNext;
}

template <class T>
void TV3DDenoiserOf<T>::denoiseOnTeam(TeamMember& member, FgpMomentumOf<T>& momentum, const T* source,
                                 T lambda, std::int32_t iterations, T* target) {
    prepareOnTeam(member);
    iterateOnTeam(member, momentum, source, lambda, iterations);
    const SimdPath path = bestSimdPath();
    const FgpVolumeProblemOf<T> problem{source, rows, cols, slices, lambda, bound.threshold, boundary, weights, spacing};
    const TeamShare columns = teamShare(cols, member.index(), member.size());
    const auto jBegin = static_cast<std::int32_t>(columns.begin);
    const auto jEnd = static_cast<std::int32_t>(columns.end);
    fgpVolumeFinalEstimateColumns(path, problem, r, s, w, jBegin, jEnd, target,
                                  estimatePlanes.get());
}

template <class T>
void TV3DDenoiserOf<T>::prepareOnTeam(TeamMember& member) {
    const FgpVolumeProblemOf<T> problem{nullptr, rows, cols, slices, T(0), bound.threshold, boundary};
    if (member.index() == 0) fgpVolumePrepareScratch(bestSimdPath(), problem, estimatePlanes.get());
    // No worker fails after the team's first sync, so every one returns true.
    member.sync();
}

template <class T>
void TV3DDenoiserOf<T>::iterateOnTeam(TeamMember& member, FgpMomentumOf<T>& momentum, const T* source,
                                 T lambda, std::int32_t iterations) {
    const SimdPath path = bestSimdPath();
    const FgpVolumeProblemOf<T> problem{source, rows, cols, slices, lambda, bound.threshold, boundary, weights, spacing};
    const FgpVolumeFieldOf<T> field{r, s, w, pPrev, qPrev, zPrev};
    const TeamShare columns = teamShare(cols, member.index(), member.size());
    const auto jBegin = static_cast<std::int32_t>(columns.begin);
    const auto jEnd = static_cast<std::int32_t>(columns.end);
    T* scratch = estimatePlanes.get();
    for (std::int32_t iteration = 0; iteration < iterations; ++iteration) {
        const T c = fgpAdvanceMomentum(momentum);
        fgpVolumeEstimateFirstSlice(path, problem, field, c, jBegin, jEnd, scratch);
        member.sync();
        for (std::int32_t k = 0; k < slices; ++k) {
            fgpVolumeUpdateSlice(path, problem, field, c, k, jBegin, jEnd, scratch);
            member.sync();
        }
    }
}

template <class T>
void TV3DDenoiserOf<T>::denoiseReference(const T* source, T lambda,
                                    std::int32_t iterations, T* target) {
    iterateReference(source, lambda, iterations, target);
    // The result is formed from (r, s, w) as the last extrapolation left them.
    primalStep(source, lambda, target);
}

template <class T>
void TV3DDenoiserOf<T>::iterateReference(const T* source, T lambda,
                                    std::int32_t iterations, T* target) {
    for (std::int32_t iteration = 0; iteration < iterations; ++iteration) {
        primalStep(source, lambda, target);
        dualStep(target, lambda);
        tNext = fgpNextMomentum(t);
        projectAndExtrapolate(target, fgpExtrapolationWeight(t, tNext));
        t = tNext;
    }
}

template class TV3DDenoiserOf<double>;
template class TV3DDenoiserOf<float>;
