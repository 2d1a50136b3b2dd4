// The certified RMS distance to the exact minimiser (tv_certificate.h).
#include "tv_certificate.h"

#include <cmath>

// Turns the duality gap into an RMS distance, measured against the best dual value seen so far,
// which bestDual carries from call to call.
double TVDistanceCertificate::distance(const TVObjectiveAndGap& sums) {
    if (std::isnan(sums.gap) || std::isnan(sums.objective)) return NAN;
    const double dual = sums.objective - sums.gap;
    double gap = sums.gap;
    if (dual >= bestDual)
        bestDual = dual;
    else
        gap = sums.objective - bestDual;
    if (!(gap > 0.0)) return 0.0;
    return std::sqrt(2.0 * gap / double(elements)) / sums.scale;
}
