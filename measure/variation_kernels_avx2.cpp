// The AVX2 instance of the variation sum, four lengths per lane group. Compiled for
// AVX2 through the target pragma, so that nothing from the included headers becomes
// AVX2 code. Never FMA.
#include "simd_lanes.h"
#include "variation_kernel_paths.h"

#if TVMEX_X86_SIMD

#pragma GCC push_options
#pragma GCC target("avx2")

#include "variation_kernel_body.h"

double sumVariationAvx2(const double* data, std::int32_t rows, std::int32_t cols,
                        std::int32_t slices, const double* diffKernel, double* columnScratch) {
    return VariationPass<Avx2Lanes>::sum(data, rows, cols, slices, diffKernel, columnScratch);
}

#pragma GCC pop_options

#endif  // TVMEX_X86_SIMD
