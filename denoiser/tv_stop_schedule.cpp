// The check schedule of a run with a stopping rule (tv_stop_schedule.h).
#include "tv_stop_schedule.h"

#include <algorithm>
#include <cmath>

namespace {

// A prediction within directReach of the iterations run is checked directly; one
// within nearReach, or any once the ratio is below nearRatio, is approached in
// steps of directReach (so that a check that meets the rule comes at most that
// share after one that did not, however the decay bends: certificates may stall
// and then fall steeply); towards a farther one the next step goes shareOfTheWay.
constexpr double directReach = 0.1;
constexpr double nearReach = 0.5;
constexpr double nearRatio = 1.3;
constexpr double shareOfTheWay = 0.5;
// The exponent assumed after the first check: the certified distance falls about
// as k^-1 and the relative gap as k^-2 in the first tens of iterations.
constexpr double firstExponent = 2.0;

constexpr double lnTwo = 0.6931471805599453;
constexpr double log2OfE = 1.4426950408889634;

}  // namespace

double tvScheduleLog2(double x) {
    // x = m 2^e with m in [1, 2); ln m = 2 atanh(z), z = (m - 1) / (m + 1) <= 1/3.
    int e = 0;
    const double m = 2.0 * std::frexp(x, &e);
    const double z = (m - 1.0) / (m + 1.0);
    const double z2 = z * z;
    double series = 1.0 / 17.0;
    for (int n = 15; n >= 1; n -= 2) series = 1.0 / n + z2 * series;
    return (e - 1) + 2.0 * z * series * log2OfE;
}

double tvScheduleExp2(double y) {
    // 2^y = 2^n e^(f ln 2), n = floor(y), f in [0, 1): the Taylor series to f^14.
    const double n = std::floor(y);
    const double u = (y - n) * lnTwo;
    double series = 1.0;
    for (int k = 14; k >= 1; --k) series = 1.0 + u * series / k;
    return std::ldexp(series, static_cast<int>(n));
}

TVStopSchedule::TVStopSchedule(std::int32_t total)
    : total(total > 0 ? total : 0), next(std::min(firstCheck, this->total)) {}

void TVStopSchedule::observe(std::int32_t iterations, double ratio) {
    const double k = iterations;
    const double farthest = std::min(double(total), std::floor(k * largestGrowth));
    double target = farthest;
    const bool predictable = ratio > 1.0 && ratio < INFINITY;
    const double logRatio = predictable ? tvScheduleLog2(ratio) : 0.0;
    if (predictable) {
        // The decay's exponent from the last two checks; after the first, a guess
        // faster than the ratios fall (so that the step is short rather than long).
        double exponent = firstExponent;
        if (seenOne && iterations > lastIterations)
            exponent = (lastLogRatio - logRatio) / (tvScheduleLog2(k) - tvScheduleLog2(lastIterations));
        // A ratio that rose (the estimate's objective is not monotone) predicts
        // nothing: a short step, as near the tolerance.
        target = std::floor(k * (1.0 + directReach));
        if (exponent > 0.0) {
            // The power of two that reaches the tolerance, capped where the step
            // is capped anyway (beyond largestGrowth) before it could overflow.
            const double reach = logRatio / exponent;
            const double predicted = reach < 1.0 ? k * tvScheduleExp2(reach) : farthest;
            if (predicted <= k * (1.0 + directReach))
                target = std::ceil(predicted);
            else if (predicted > k * (1.0 + nearReach) && ratio > nearRatio)
                target = std::floor(k + shareOfTheWay * (predicted - k));
        }
    }
    target = std::max(target, k + 1.0);
    next = static_cast<std::int32_t>(std::min(target, double(total)));
    lastIterations = iterations;
    lastLogRatio = logRatio;
    seenOne = predictable;
}
