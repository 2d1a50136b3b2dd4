// Calls of the denoiser whose dual step overflows: a huge finite value beside
// ordinary ones, or a lambda so small that tau = 1 / (8 lambda) is huge or
// infinite. Held by the kernel tests (every path against the plain form) and by the
// gateway tests (through the stand-in host), each row with the outcome it must have.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <vector>

#include "same_bits.h"
#include "test_images.h"

enum class OverflowOutcome {
    finite,       // every element finite
    equalsInput,  // every element x clamped by the bound, bit for bit
    allNaN,       // every element NaN (lambda = 0)
};

struct OverflowCase {
    const char* name;  // what the row shows
    std::int32_t rows;
    std::int32_t cols;
    std::vector<double> x;
    double lambda;
    std::int32_t iterations;
    double lowerBound;
    OverflowOutcome outcome;
};

inline std::vector<OverflowCase> overflowCases() {
    const std::int32_t rows = 32, cols = 24;
    const double realmax = std::numeric_limits<double>::max();
    const std::vector<double> u = seededValues(rows * cols, 20251222u, 0.0, 1.0);
    auto withPeak = [&](double peak) {
        std::vector<double> x = u;
        x[4 + rows * 4] = peak;  // u(5, 5)
        return x;
    };
    std::vector<double> scaled = u;
    for (double& v : scaled) v *= 1e10;
    std::vector<double> checkerboard(rows * cols);
    for (std::int32_t j = 0; j < cols; ++j)
        for (std::int32_t i = 0; i < rows; ++i)
            checkerboard[i + rows * j] = (i + j) % 2 == 0 ? 1.7e308 : -1.7e308;
    const double noBound = -std::numeric_limits<double>::infinity();
    return {
        {"OneHugeValue", rows, cols, withPeak(1e308), 0.05, 50, 0.0, OverflowOutcome::finite},
        {"OneRealmax", rows, cols, withPeak(realmax), 0.1, 50, 0.0, OverflowOutcome::finite},
        {"OneMinusRealmaxWithoutBound", rows, cols, withPeak(-realmax), 0.1, 20, noBound,
         OverflowOutcome::finite},
        {"HugeCheckerboard", rows, cols, checkerboard, 1.0, 20, 0.0, OverflowOutcome::finite},
        {"HugeCheckerboardWithoutBound", rows, cols, checkerboard, 1.0, 20, noBound,
         OverflowOutcome::finite},
        // 0.125 / lambda overflows below lambda = 6.953355807835e-310.
        {"LambdaWhoseStepOverflows", rows, cols, u, 6.9e-310, 50, 0.0, OverflowOutcome::equalsInput},
        {"SmallestLambdasStepOverflows", rows, cols, u, 4.9406564584124654e-324, 5, 0.0,
         OverflowOutcome::equalsInput},
        {"NegativeLambdaWhoseStepOverflows", rows, cols, u, -6.9e-310, 5, 0.0,
         OverflowOutcome::equalsInput},
        {"LambdaWithTheLargestFiniteStep", rows, cols, u, 7e-310, 50, 0.0,
         OverflowOutcome::equalsInput},
        {"LargeDataTinyLambda", rows, cols, scaled, 1e-300, 50, 0.0, OverflowOutcome::equalsInput},
        {"LambdaZeroStaysNaN", rows, cols, u, 0.0, 1, 0.0, OverflowOutcome::allNaN},
    };
}

// Whether y is what the row's outcome says of x.
inline ::testing::AssertionResult hasOutcome(const OverflowCase& c, const std::vector<double>& y) {
    for (std::size_t e = 0; e < y.size(); ++e) {
        const double clamped = c.lowerBound > c.x[e] ? c.lowerBound : c.x[e];
        const bool ok = c.outcome == OverflowOutcome::finite     ? std::isfinite(y[e])
                        : c.outcome == OverflowOutcome::allNaN   ? std::isnan(y[e])
                                                                 : bitsOf(y[e]) == bitsOf(clamped);
        if (!ok)
            return ::testing::AssertionFailure() << "element " << e << " is " << describe(y[e])
                                                 << " (x " << describe(c.x[e]) << ")";
    }
    return ::testing::AssertionSuccess();
}

// Single-precision data whose dual steps overflow in float: +-0.75 of float's
// largest value, the sign flipping where 7 e is a multiple of 3.
inline std::vector<float> nearFloatMax(std::size_t count) {
    std::vector<float> x(count);
    for (std::size_t e = 0; e < count; ++e)
        x[e] = (e * 7 % 3 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::max() * 0.75f;
    return x;
}

inline void PrintTo(const OverflowCase& c, std::ostream* out) { *out << c.name; }
