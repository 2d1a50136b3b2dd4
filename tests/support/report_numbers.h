// denoiseTV's reports as plain numbers, to compare their bits or to set beside the
// gateway's second output: each report gives iterations, gap, objective,
// converged (1 or 0) and the certified distance, one report after the other.
#pragma once

#include <vector>

#include "tv_denoise.h"

inline std::vector<double> reportNumbers(const std::vector<TVDenoiseReport>& reports) {
    std::vector<double> numbers;
    for (const TVDenoiseReport& report : reports)
        numbers.insert(numbers.end(), {static_cast<double>(report.iterations), report.gap,
                                       report.objective, report.converged ? 1.0 : 0.0,
                                       report.distance});
    return numbers;
}
