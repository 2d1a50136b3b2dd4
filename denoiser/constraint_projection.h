// Constraint projections applied to every primal estimate of the denoiser.
//
// ConstraintProjectionFunc is the one abstract operation the denoiser knows;
// ThresholdConstraintProjectionFunc enforces a lower bound element by element.
// Both take the element type (the names without "Of" hold doubles; the
// single-precision denoiser takes the float ones). Neither has a virtual
// destructor: projections are always destroyed through their own type, never
// through the interface.
#pragma once

#include <cstdint>

template <class T>
class ConstraintProjectionFuncOf {
public:
    // Maps the m·n·k contiguous elements of `input` onto the feasible set, into
    // `output`. `input` and `output` are the same array or do not overlap.
    virtual void project(const T* input, std::int32_t m, std::int32_t n, std::int32_t k,
                         T* output) const = 0;

protected:
    ConstraintProjectionFuncOf() = default;
    ConstraintProjectionFuncOf(const ConstraintProjectionFuncOf&) = default;
    ConstraintProjectionFuncOf& operator=(const ConstraintProjectionFuncOf&) = default;
    ~ConstraintProjectionFuncOf() = default;
};

template <class T>
class ThresholdConstraintProjectionFuncOf : public ConstraintProjectionFuncOf<T> {
public:
    explicit ThresholdConstraintProjectionFuncOf(T threshold) : threshold(threshold) {}

    void project(const T* input, std::int32_t m, std::int32_t n, std::int32_t k,
                 T* output) const override;

    const T threshold;
};

using ConstraintProjectionFunc = ConstraintProjectionFuncOf<double>;
using ThresholdConstraintProjectionFunc = ThresholdConstraintProjectionFuncOf<double>;

extern template class ThresholdConstraintProjectionFuncOf<double>;
extern template class ThresholdConstraintProjectionFuncOf<float>;
