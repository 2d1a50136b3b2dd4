// The scalar recurrences of FGP, written once for the plain steps of TV2DDenoiser
// and the fused kernels: the step size, the momentum sequence and the extrapolation
// weight. Each is one fixed sequence of rounded double operations.
//
// Included before any instruction-set region, so these stay baseline code in every
// translation unit.
#pragma once

#include <cmath>

// tau = 1 / (8 lambda), formed as one quotient 0.125 / lambda for a whole iteration.
inline double fgpStepSize(double lambda) { return 0.125 / lambda; }

// tau = 1 / (12 lambda) for a volume (|D|^2 <= 12 with three differences).
inline double fgpVolumeStepSize(double lambda) { return 1.0 / (12.0 * lambda); }

// tNext = (sqrt((4 t) t + 1) + 1) / 2, the halving written as a product.
inline double fgpNextMomentum(double t) { return (std::sqrt((4.0 * t) * t + 1.0) + 1.0) * 0.5; }

// c = (t - 1) / tNext, the weight of the extrapolation (r, s) = p + c (p - pPrev).
inline double fgpExtrapolationWeight(double t, double tNext) { return (t - 1.0) / tNext; }
