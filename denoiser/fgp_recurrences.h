// The scalar formulas of FGP, written once for the plain steps of TV2DDenoiser and
// the fused kernels: the step size, the momentum sequence, the extrapolation weight,
// and the disc projection's limit where the norm overflows. Each is one fixed
// sequence of rounded operations in the element type T.
//
// Included before any instruction-set region, so these stay baseline code in every
// translation unit.
#pragma once

#include <cmath>
#include <limits>

// tau = 1 / (8 lambda), formed as one quotient 0.125 / lambda for a whole iteration.
// A lambda so small that the quotient overflows (|lambda| below 0.125 / max, about
// 6.95e-310 in double) steps with the largest finite tau of its sign instead: an
// infinite tau turns every zero difference into 0 * Inf = NaN. lambda = +-0 has no
// step at all: tau is NaN (the processor's default NaN, as Inf / Inf gave before),
// and so is every result.
template <class T>
T fgpFiniteStep(T tau, T lambda) {
    if (!std::isinf(tau)) return tau;
    if (lambda == T(0)) return -std::numeric_limits<T>::quiet_NaN();
    return std::copysign(std::numeric_limits<T>::max(), tau);
}

template <class T>
T fgpStepSize(T lambda) { return fgpFiniteStep(T(0.125) / lambda, lambda); }

// tau = 1 / (12 lambda) for a volume (|D|^2 <= 12 with three differences), formed
// as the rounded constant 1/12 over lambda (no product 12 lambda to overflow), with
// the same treatment of an overflowing quotient and of lambda = +-0.
template <class T>
T fgpVolumeStepSize(T lambda) {
    return fgpFiniteStep((T(1) / T(12)) / lambda, lambda);
}

// tNext = (sqrt((4 t) t + 1) + 1) / 2, the halving written as a product.
template <class T>
T fgpNextMomentum(T t) { return (std::sqrt((T(4) * t) * t + T(1)) + T(1)) * T(0.5); }

// c = (t - 1) / tNext, the weight of the extrapolation (r, s) = p + c (p - pPrev).
template <class T>
T fgpExtrapolationWeight(T t, T tNext) { return (t - T(1)) / tNext; }

// sqrt(1/2) and sqrt(1/3), correctly rounded in each element type.
template <class T>
struct FgpUnitRoots;

template <>
struct FgpUnitRoots<double> {
    static constexpr double half = 0x1.6a09e667f3bcdp-1;
    static constexpr double third = 0x1.279a74590331cp-1;
};

template <>
struct FgpUnitRoots<float> {
    static constexpr float half = 0x1.6a09e6p-1f;
    static constexpr float third = 0x1.279a74p-1f;
};

// One component of (a, b, c) / |(a, b, c)| where the norm overflowed to +Inf (no
// component NaN) from finite estimates, `along` the component's own value and
// `across`, `beyond` the others'. The quotient along / Inf is the limit for a finite
// component (+-0); an infinite one, where the quotient is Inf / Inf = NaN, tends to
// its sign over the root of the number of infinite components (1, 2 or 3).
template <class T>
T fgpBallLimit(T along, T across, T beyond) {
    constexpr T inf = std::numeric_limits<T>::infinity();
    if (!std::isinf(along)) return along / inf;
    const int infinite = 1 + (std::isinf(across) ? 1 : 0) + (std::isinf(beyond) ? 1 : 0);
    return std::copysign(infinite == 1   ? T(1)
                         : infinite == 2 ? FgpUnitRoots<T>::half
                                         : FgpUnitRoots<T>::third,
                         along);
}

// The same for (a, b) / |(a, b)| in a slice: a third component of 0 adds nothing.
template <class T>
T fgpDiscLimit(T along, T across) { return fgpBallLimit(along, across, T(0)); }

// Largest sum of squares whose correctly rounded root is <= 1: sqrt(1 + eps) lies
// below 1 + eps / 2 and rounds to 1. Where every lane is at most this, n > 1 fails,
// d = 1, and rr / 1 is rr bit for bit, so the root and both divisions can be
// skipped. A NaN lane fails the comparison and takes the full path.
template <class T>
constexpr T fgpInsideDiscBound = T(1) + std::numeric_limits<T>::epsilon();
