// The scalar formulas of FGP, written once for the plain steps of TV2DDenoiser and
// the fused kernels: the step size, the momentum sequence, the extrapolation weight,
// and the disc projection's limit where the norm overflows. Each is one fixed
// sequence of rounded double operations.
//
// Included before any instruction-set region, so these stay baseline code in every
// translation unit.
#pragma once

#include <cmath>
#include <limits>

// tau = 1 / (8 lambda), formed as one quotient 0.125 / lambda for a whole iteration.
// A lambda so small that the quotient overflows (|lambda| below 0.125 / DBL_MAX,
// about 6.95e-310) steps with the largest finite tau of its sign instead: an
// infinite tau turns every zero difference into 0 * Inf = NaN. lambda = +-0 has no
// step at all: tau is NaN (the processor's default NaN, as Inf / Inf gave before),
// and so is every result.
inline double fgpFiniteStep(double tau, double lambda) {
    if (!std::isinf(tau)) return tau;
    if (lambda == 0.0) return -std::numeric_limits<double>::quiet_NaN();
    return std::copysign(std::numeric_limits<double>::max(), tau);
}

inline double fgpStepSize(double lambda) { return fgpFiniteStep(0.125 / lambda, lambda); }

// tau = 1 / (12 lambda) for a volume (|D|^2 <= 12 with three differences), formed
// as the rounded constant 1/12 over lambda (no product 12 lambda to overflow), with
// the same treatment of an overflowing quotient and of lambda = +-0.
inline double fgpVolumeStepSize(double lambda) {
    return fgpFiniteStep((1.0 / 12.0) / lambda, lambda);
}

// tNext = (sqrt((4 t) t + 1) + 1) / 2, the halving written as a product.
inline double fgpNextMomentum(double t) { return (std::sqrt((4.0 * t) * t + 1.0) + 1.0) * 0.5; }

// c = (t - 1) / tNext, the weight of the extrapolation (r, s) = p + c (p - pPrev).
inline double fgpExtrapolationWeight(double t, double tNext) { return (t - 1.0) / tNext; }

// One component of (a, b, c) / |(a, b, c)| where the norm overflowed to +Inf (no
// component NaN) from finite estimates, `along` the component's own value and
// `across`, `beyond` the others'. The quotient along / Inf is the limit for a finite
// component (+-0); an infinite one, where the quotient is Inf / Inf = NaN, tends to
// its sign over the root of the number of infinite components (1, 2 or 3).
inline double fgpBallLimit(double along, double across, double beyond) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double sqrtHalf = 0x1.6a09e667f3bcdp-1;   // sqrt(1/2), correctly rounded
    constexpr double sqrtThird = 0x1.279a74590331cp-1;  // sqrt(1/3), correctly rounded
    if (!std::isinf(along)) return along / inf;
    const int infinite = 1 + (std::isinf(across) ? 1 : 0) + (std::isinf(beyond) ? 1 : 0);
    return std::copysign(infinite == 1 ? 1.0 : infinite == 2 ? sqrtHalf : sqrtThird, along);
}

// The same for (a, b) / |(a, b)| in a slice: a third component of 0 adds nothing.
inline double fgpDiscLimit(double along, double across) { return fgpBallLimit(along, across, 0.0); }
