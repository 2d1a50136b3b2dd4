// Constraint projections applied to every primal estimate of the denoiser.
//
// ConstraintProjectionFunc is the one abstract operation the denoiser knows;
// ThresholdConstraintProjectionFunc enforces a lower bound element by element.
// Neither has a virtual destructor: projections are always destroyed through
// their own type, never through the interface.
#pragma once

#include <cstdint>

class ConstraintProjectionFunc {
public:
    // Maps the m·n·k contiguous doubles of `input` onto the feasible set, into
    // `output`. `input` and `output` are the same array or do not overlap.
    virtual void project(const double* input, std::int32_t m, std::int32_t n, std::int32_t k,
                         double* output) const = 0;

protected:
    ConstraintProjectionFunc() = default;
    ConstraintProjectionFunc(const ConstraintProjectionFunc&) = default;
    ConstraintProjectionFunc& operator=(const ConstraintProjectionFunc&) = default;
    ~ConstraintProjectionFunc() = default;
};

class ThresholdConstraintProjectionFunc : public ConstraintProjectionFunc {
public:
    explicit ThresholdConstraintProjectionFunc(double threshold) : threshold(threshold) {}

    void project(const double* input, std::int32_t m, std::int32_t n, std::int32_t k,
                 double* output) const override;

    const double threshold;
};
