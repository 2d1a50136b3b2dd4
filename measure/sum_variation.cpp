// sumVariation: the production form runs the direct-indexing kernel of
// variation_kernels.h on the widest instruction set the processor has. The plain
// form, sumVariationReference, has its own translation unit, so that the
// deliverable, which never calls it, does not carry it.
#include "sum_variation.h"

#include <algorithm>

#include "heap_array.h"
#include "variation_kernels.h"

std::optional<double> sumVariation(const double* data, std::int32_t rows, std::int32_t cols,
                                   std::int32_t slices) {
    return sumVariationOn(bestSimdPath(), data, rows, cols, slices);
}

std::optional<double> sumVariationOn(SimdPath path, const double* data, std::int32_t rows,
                                     std::int32_t cols, std::int32_t slices) {
    // The same taps as the plain form's diffKernel, handed to the kernel as data.
    const double diffKernel[3] = {0.0, 1.0, -1.0};
    HeapArray<double> columnScratch(variationColumnScratchCount(rows));
    if (!columnScratch.obtained()) return std::nullopt;
    if (rows <= 0 || cols <= 0 || slices <= 0) return +0.0;  // no pixel to sum
    return sumGradientLengths(path, data, rows, cols, slices, diffKernel, columnScratch.get());
}

std::uint64_t sumVariationScratchBytes(std::int32_t rows, std::int32_t cols) {
    const std::uint64_t m = static_cast<std::uint64_t>(std::max<std::int32_t>(rows, 0));
    const std::uint64_t n = static_cast<std::uint64_t>(std::max<std::int32_t>(cols, 0));
    if (m * n == 0) return 0;
    // The production form holds only the lengths of two columns.
    return static_cast<std::uint64_t>(variationColumnScratchCount(rows)) * sizeof(double);
}
