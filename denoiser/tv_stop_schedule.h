// TVStopSchedule: where a run with a stopping rule evaluates its certificate.
//
// A check costs about three iterations, so checking after every iteration would
// double a run, and checking every tvGapCheckInterval iterations stops up to that
// many iterations after the first one that meets the rule. The schedule instead
// predicts the iteration at which the rule will be met from the checks so far:
// each check gives the ratio r = (certified value) / (tolerance), > 1 until the
// rule is met, and its decay is modelled as a power of the iterations,
//   r(k) = r_i (k / k_i)^-a,   a from the last two checks,
// so the rule is predicted to hold at k* = k_i r_i^(1/a). Towards a k* more than
// half as far again as the iterations run, the next check goes half the way (short
// of k*, so that a model slower than the decay does not overshoot); nearer, in steps
// of a tenth of the iterations run, and to k* itself once it is within a tenth: a
// check that then meets the rule comes at most a tenth after the last one that did
// not, and so after the first iteration that meets it.
//
// The schedule sees only iteration counts and the ratios the certificates give,
// never time, and computes in plain double operations in a fixed order (its own
// logarithm and power of two, not the library's, whose last bits differ between
// platforms), so every platform and every split of the work checks at the same
// iterations.
#pragma once

#include <cstdint>

class TVStopSchedule {
public:
    // A run of at most `total` iterations (>= 0).
    explicit TVStopSchedule(std::int32_t total);

    // Iterations run before the next check (> the last check's, <= total).
    std::int32_t nextCheck() const { return next; }

    // The check after `iterations` iterations found `ratio` (> 1: not yet met; NaN
    // or Inf: no prediction, the step doubles the iterations run; a ratio above the
    // last one: a step of a tenth).
    void observe(std::int32_t iterations, double ratio);

    // Iterations of the first check, and the most a step may grow the iterations run
    // (a run whose ratio falls slowly is not checked more often than at 10, 20,
    // 40, ... iterations).
    static constexpr std::int32_t firstCheck = 10;
    static constexpr double largestGrowth = 2.0;

private:
    std::int32_t total;
    std::int32_t next;
    std::int32_t lastIterations = 0;
    double lastLogRatio = 0.0;  // log2 of the last ratio
    bool seenOne = false;
};

// log2(x) for x > 0 finite, and 2^y, in plain operations with a fixed order (to
// about 1e-9), for the schedule's predictions.
double tvScheduleLog2(double x);
double tvScheduleExp2(double y);
