// ThresholdConstraintProjectionFuncOf::project: the lower bound applied element by
// element to every primal estimate of the denoiser.
#include "constraint_projection.h"

#include <cassert>

#include "int32_products.h"

template <class T>
void ThresholdConstraintProjectionFuncOf<T>::project(const T* input, std::int32_t m,
                                                     std::int32_t n, std::int32_t k,
                                                     T* output) const {
    assert(int32ProductsFit(m, n, k));
    const std::int32_t count = (m * n) * k;  // a count <= 0 leaves output untouched
    for (std::int32_t i = 0; i < count; ++i) {
        // The strict ordered comparison passes the input on bit for bit whenever it is
        // false: NaN elements stay NaN, a NaN threshold copies, and an element equal
        // to the threshold keeps its own sign of zero.
        output[i] = threshold > input[i] ? threshold : input[i];
    }
}

template class ThresholdConstraintProjectionFuncOf<double>;
template class ThresholdConstraintProjectionFuncOf<float>;
