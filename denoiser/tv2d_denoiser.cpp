// TV2DDenoiser: construction, the four FGP steps and the iteration that runs them.
//
// Every step is written in the plain loop order and operation order that fix its
// bits: one rounded IEEE double operation at a time, no contraction into fused
// multiply-adds, no regrouping. This form is the reference the fast kernels are
// checked against, so it stays literal. Indices are 32-bit: element (i, j) of a
// slice is i + rows * j, and a neighbour outside the slice counts as +0.0.
#include "tv2d_denoiser.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <typeinfo>
#include <utility>

#include "fgp_kernels.h"
#include "fgp_recurrences.h"
#include "int32_products.h"

TV2DDenoiser::TV2DDenoiser(std::int32_t rows, std::int32_t cols,
                           const ConstraintProjectionFunc* projection,
                           TVBoundary boundary) noexcept
    : obtained(false), t(1.0), tNext(0.0), rows(rows), cols(cols), count(rows * cols),
      boundary(boundary), projection(projection) {
    assert(rows >= 0 && cols >= 0 && int32ProductsFit(rows, cols));
    // Requests stop at the first refusal; what was obtained goes with the destructor.
    std::int32_t slot = 0;
    for (StaggeredArray* array : {&r, &s, &p, &q, &pPrev, &qPrev}) {
        StaggeredArray obtainedArray(count, slot++);
        if (!obtainedArray.obtained()) {
            releaseMemory();
            return;
        }
        obtainedArray.fillZero(count);
        *array = std::move(obtainedArray);
    }
    estimateColumns = HeapArray<double>(fgpColumnScratchCount(rows));
    if (!estimateColumns.obtained()) {
        releaseMemory();
        return;
    }
    obtained = true;
}

TV2DDenoiser::~TV2DDenoiser() { releaseMemory(); }

void TV2DDenoiser::releaseMemory() noexcept {
    // Released in the order obtained, not in the reverse order members would be.
    r = StaggeredArray();
    s = StaggeredArray();
    p = StaggeredArray();
    q = StaggeredArray();
    pPrev = StaggeredArray();
    qPrev = StaggeredArray();
    estimateColumns = HeapArray<double>();
}

// target = P(source - lambda * L(r, s)), L the backward-difference divergence
// (the adjoint of the forward differences of dualStep).
void TV2DDenoiser::primalStep(const double* source, double lambda, double* target) {
    for (std::int32_t i = 0; i < rows; ++i) {
        for (std::int32_t j = 0; j < cols; ++j) {
            const std::int32_t k = i + rows * j;
            const double a = i > 0 ? r[k - 1] : 0.0;
            const double b = j > 0 ? s[k - rows] : 0.0;
            const double d = ((r[k] - a) + s[k]) - b;
            target[k] = source[k] - d * lambda;
        }
    }
    // Called also for an empty slice: the projection sees every primal step.
    projection->project(target, rows, cols, 1, target);
}

// (r, s) += tau * (forward differences of estimate), tau = 1 / (8 lambda). With the
// replicate boundary the differences across the last row and column are 0 and
// their components are left at +0.0 (not computed as (e - e) * tau, which an
// infinite e would make NaN).
void TV2DDenoiser::dualStep(const double* estimate, double lambda) {
    const double tau = fgpStepSize(lambda);
    const bool replicate = boundary == TVBoundary::replicate;
    for (std::int32_t i = 0; i < rows; ++i) {
        for (std::int32_t j = 0; j < cols; ++j) {
            const std::int32_t k = i + rows * j;
            const double u = i < rows - 1 ? estimate[k + 1] : 0.0;
            const double v = j < cols - 1 ? estimate[k + rows] : 0.0;
            if (!replicate || i < rows - 1) r[k] = (estimate[k] - u) * tau + r[k];
            if (!replicate || j < cols - 1) s[k] = (estimate[k] - v) * tau + s[k];
        }
    }
}

// (p, q) = (r, s) / max(1, |(r, s)|), element by element.
void TV2DDenoiser::projectDual() {
    for (std::int32_t k = 0; k < count; ++k) {
        const double n = std::sqrt(r[k] * r[k] + s[k] * s[k]);
        const double d = n > 1.0 ? n : 1.0;  // ordered: a NaN norm divides by 1
        p[k] = r[k] / d;
        q[k] = s[k] / d;
    }
}

// (r, s) = (p, q) + c * ((p, q) - (pPrev, qPrev)), c = (t - 1) / tNext.
void TV2DDenoiser::extrapolate() {
    const double c = fgpExtrapolationWeight(t, tNext);
    for (std::int32_t k = 0; k < count; ++k) {
        r[k] = (p[k] - pPrev[k]) * c + p[k];
        s[k] = (q[k] - qPrev[k]) * c + q[k];
    }
}

void TV2DDenoiser::denoise(const double* source, double lambda, std::int32_t iterations,
                           double* target) {
    denoiseOn(bestSimdPath(), source, lambda, iterations, target);
}

void TV2DDenoiser::denoiseOn(SimdPath path, const double* source, double lambda,
                             std::int32_t iterations, double* target) {
    // The fused kernels inline the lower bound, so they serve exactly that projection
    // (not a subclass that might project differently). An empty slice has nothing to
    // fuse, and the plain form still shows the projection every primal step.
    if (count == 0 || typeid(*projection) != typeid(ThresholdConstraintProjectionFunc)) {
        denoiseReference(source, lambda, iterations, target);
        return;
    }
    const auto& bound = static_cast<const ThresholdConstraintProjectionFunc&>(*projection);
    const FgpProblem problem{source, rows, cols, lambda, bound.threshold, boundary};
    if (iterations > 0) {
        const FgpDualField field{r.get(), s.get(), pPrev.get(), qPrev.get()};
        FgpMomentum momentum{t, tNext};
        fgpIterate(path, problem, iterations, field, momentum, estimateColumns.get());
        t = momentum.t;
        tNext = momentum.tNext;
        // Bookkeeping leaves p = pPrev and q = qPrev after every iteration; the fused
        // pass keeps only the Prev pair current, so p and q are filled once here.
        std::copy_n(pPrev.get(), count, p.get());
        std::copy_n(qPrev.get(), count, q.get());
    }
    fgpFinalEstimate(path, problem, r.get(), s.get(), target);
}

void TV2DDenoiser::denoiseReference(const double* source, double lambda,
                                    std::int32_t iterations, double* target) {
    for (std::int32_t iteration = 0; iteration < iterations; ++iteration) {
        primalStep(source, lambda, target);
        dualStep(target, lambda);
        projectDual();
        tNext = fgpNextMomentum(t);
        extrapolate();
        std::copy_n(p.get(), count, pPrev.get());
        std::copy_n(q.get(), count, qPrev.get());
        t = tNext;
    }
    // The result is formed from (r, s) as the last extrapolation left them.
    primalStep(source, lambda, target);
}
