// TVDistanceCertificate: a bound on the distance of an estimate to the exact
// minimiser, in the unit of the data, from the duality gap.
//
// P is 1-strongly convex (its data term is 1/2 ||y - b||^2, the rest convex), so
// for the minimiser y* and every feasible y
//   1/2 ||y - y*||^2 <= P(y) - P(y*) <= P(y) - h(p)
// for every dual point p (tv_duality_gap.h), and the best dual point seen so far
// in a run serves as well as the current one. With n elements,
//   RMS(y - y*) = ||y - y*|| / sqrt(n) <= sqrt(2 (P(y) - max_seen h) / n).
// Where the current dual point is the best seen, P(y) - h(p) is the gap as summed
// (without the cancellation of two totals); otherwise P(y) - h_best is formed from
// the totals, exact to rounding of order eps P(y), far below the distances a run
// stops at.
#pragma once

#include <cmath>
#include <cstdint>

#include "tv_duality_gap.h"

class TVDistanceCertificate {
public:
    // For an estimate of `elements` elements (> 0).
    explicit TVDistanceCertificate(std::int64_t elements) : elements(elements) {}

    // The certified RMS distance of the estimate these sums certify (the scale must
    // be the same on every call of a run); NaN where the sums are NaN.
    double distance(const TVObjectiveAndGap& sums);

private:
    std::int64_t elements;
    double bestDual = -INFINITY;  // sigma^2 max h, of the dual points seen
};
