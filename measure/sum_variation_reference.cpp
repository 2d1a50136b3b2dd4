// sumVariationReference, the plain form: per slice, the periodic backward
// differences along both dimensions come from convolvePeriodic with the kernel
// (0, 1, -1); the gradient lengths sqrt(a*a + b*b) of all pixels of all slices go
// into one running sum, in element order, slice after slice. This literal form is
// the reference the fast kernel must match bit for bit; only tests and benchmarks
// call it, so it lives apart from the production form.
#include <cmath>
#include <new>

#include "convolve_periodic.h"
#include "heap_array.h"
#include "slice_offset.h"
#include "sum_variation.h"

double sumVariationReference(const double* data, std::int32_t rows, std::int32_t cols,
                             std::int32_t slices) {
    // Reversed by convolvePeriodic, this weighs x[k-1] by -1, x[k] by 1 and x[k+1] by
    // 0: the backward difference. The zero tap stays so that an infinite neighbour
    // makes the difference NaN rather than vanish.
    const double diffKernel[3] = {0.0, 1.0, -1.0};
    // A negative extent (outside the supported range) measures as an empty slice
    // instead of summing scratch that no convolution has written.
    const std::int64_t sliceSize = rows > 0 && cols > 0 ? std::int64_t{rows} * cols : 0;

    HeapArray<double> diffDim1(sliceSize);
    HeapArray<double> diffDim2(sliceSize);
    if (!diffDim1.obtained() || !diffDim2.obtained()) throw std::bad_alloc();

    // One accumulator for the whole stack, never reset and never split into partial
    // sums: the result depends on this exact order of additions.
    double s = +0.0;
    for (std::int32_t k = 0; k < slices; ++k) {
        const double* slice = data + sliceOffset(rows, cols, k);
        convolvePeriodic(slice, rows, cols, diffKernel, 3, 0, diffDim1.get());
        convolvePeriodic(slice, rows, cols, diffKernel, 3, 1, diffDim2.get());
        for (std::int64_t e = 0; e < sliceSize; ++e) {
            const double a = diffDim1[e];
            const double b = diffDim2[e];
            // The direct expression, not hypot: it overflows to +inf where the squares do.
            s = s + std::sqrt(a * a + b * b);
        }
    }
    return s;
}
