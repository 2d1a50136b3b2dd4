// TVWeighting: how the variation term weighs each element and measures each axis.
//
// The regulariser is the sum over elements of lambda_e |D_h y|_e, D_h the forward
// differences divided by the grid spacing (hy along rows, hx along columns, hz along
// slices). Two policies, each with a case that is the plain scalar, unit-spacing
// problem and takes exactly its operations:
//
// weight  ScalarWeight:   one lambda for all; the dual field is scaled by it
//                         (|p| <= 1), tau = 1 / (|D|^2 lambda), the estimate
//                         b - lambda L p.
//         ElementWeights: lambda_e per element (>= 0, finite); the dual field is
//                         not scaled (|p_e| <= lambda_e), tau = 1 / |D|^2, the
//                         estimate b - L p, and the projection onto the disc (ball)
//                         of radius lambda_e is p = rr * ratio with
//                           ratio = 1 where |rr|^2 <= lambda_e^2, else lambda_e / |rr|,
//                         so an element of weight 0 keeps p = 0 (its variation
//                         costs nothing, and there is no 0 / 0). Where |rr| overflowed from finite
//                         estimates, p = lambda_e times the limit of rr / |rr|.
// spacing UnitSpacing:    the differences as they are, |D|^2 <= 8 (12 in a volume).
//         AxisSpacing:    along each axis the difference is multiplied by the
//                         rounded reciprocal 1/h of its spacing, the divergence's
//                         backward difference likewise (its adjoint), and
//                         |D|^2 <= 4/hy^2 + 4/hx^2 (+ 4/hz^2), formed as
//                         (4 ky) ky + (4 kx) kx (+ (4 kz) kz), k = 1/h. The dual
//                         step's constant of each axis is the rounded tau k.
// Those bounds of |D|^2 hold strictly on any finite grid (the largest eigenvalue of
// one axis's difference is 4 sin^2(pi n / (2n + 1)) < 4), far more than the
// rounding of the step's constants needs.
#pragma once

#include <cstdint>
#include <utility>

#include "fgp_recurrences.h"
#include "tv_boundary.h"

// Spacing along rows, columns and slices (positive and finite; slices only in a
// volume).
template <class T>
struct TVSpacingOf {
    T rows = T(1);
    T cols = T(1);
    T slices = T(1);
};

using TVSpacing = TVSpacingOf<double>;

template <class T>
bool isUnitSpacing(const TVSpacingOf<T>& h) {
    return h.rows == T(1) && h.cols == T(1) && h.slices == T(1);
}

struct ScalarWeight {
    static constexpr bool perElement = false;
};
struct ElementWeights {
    static constexpr bool perElement = true;
};
struct UnitSpacing {
    static constexpr bool unit = true;
};
struct AxisSpacing {
    static constexpr bool unit = false;
};

// Runs run(Weight{}, Spacing{}) with the policies for a weight array (nullptr: one
// scalar lambda) and a spacing: the one place they become policies.
template <class T, class Run>
decltype(auto) withWeighting(const T* weights, const TVSpacingOf<T>& spacing, Run&& run) {
    const bool unit = isUnitSpacing(spacing);
    if (weights == nullptr) {
        if (unit) return std::forward<Run>(run)(ScalarWeight{}, UnitSpacing{});
        return std::forward<Run>(run)(ScalarWeight{}, AxisSpacing{});
    }
    if (unit) return std::forward<Run>(run)(ElementWeights{}, UnitSpacing{});
    return std::forward<Run>(run)(ElementWeights{}, AxisSpacing{});
}

// The reciprocals 1/h the differences are multiplied by.
template <class T>
struct TVAxisFactorsOf {
    T rows;
    T cols;
    T slices;
};

using TVAxisFactors = TVAxisFactorsOf<double>;

template <class T>
TVAxisFactorsOf<T> tvAxisFactors(const TVSpacingOf<T>& h) {
    return {T(1) / h.rows, T(1) / h.cols, T(1) / h.slices};
}

// The step size for the weight policy and spacing: the scalar forms of
// fgp_recurrences.h for unit spacing (lambda = 1 for element weights, whose dual is
// not scaled), 1 / (|D|^2 lambda) with |D|^2 as above otherwise.
template <class Weight, class Spacing, class T>
T tvStepSize(T lambda, const TVAxisFactorsOf<T>& k, bool volume) {
    const T scale = Weight::perElement ? T(1) : lambda;
    if constexpr (Spacing::unit) {
        return volume ? fgpVolumeStepSize(scale) : fgpStepSize(scale);
    } else {
        T bound = (T(4) * k.rows) * k.rows + (T(4) * k.cols) * k.cols;
        if (volume) bound = bound + (T(4) * k.slices) * k.slices;
        return fgpFiniteStep((T(1) / bound) / scale, scale);
    }
}

// The dual step's constant along each axis: tau itself for unit spacing, tau k
// otherwise.
template <class Spacing, class T>
TVAxisFactorsOf<T> tvAxisSteps(T tau, const TVAxisFactorsOf<T>& k) {
    if constexpr (Spacing::unit) return {tau, tau, tau};
    return {tau * k.rows, tau * k.cols, tau * k.slices};
}

// What the plain dual steps open with: runs run(Edge{}, steps) with the policy of
// the edge rule and the step's constant along each axis (tvAxisSteps of tvStepSize)
// for the weighting of (weights, spacing) and lambda, on a slice or (volume) in a
// volume.
template <class T, class Run>
void withDualStep(TVBoundary boundary, const T* weights, const TVSpacingOf<T>& spacing, T lambda,
                  bool volume, Run&& run) {
    const TVAxisFactorsOf<T> k = tvAxisFactors(spacing);
    withEdge(boundary, [&](auto edge) {
        withWeighting(weights, spacing, [&](auto weight, auto spacingPolicy) {
            using Spacing = decltype(spacingPolicy);
            const T tau = tvStepSize<decltype(weight), Spacing>(lambda, k, volume);
            run(edge, tvAxisSteps<Spacing>(tau, k));
        });
    });
}

// The largest weight (0 for none), what the gap's scale takes for lambda.
template <class T>
double tvLargestWeight(const T* weights, std::int64_t count) {
    double largest = 0.0;
    for (std::int64_t e = 0; e < count; ++e)
        if (weights[e] > largest) largest = weights[e];
    return largest;
}
