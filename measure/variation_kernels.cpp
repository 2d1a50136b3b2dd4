// sumVariationOn: the choice of instruction set, and the scalar and SSE2 instances
// of the variation sum (both baseline x86-64 code).
#include "variation_kernels.h"

#include "simd_lanes.h"
#include "variation_kernel_paths.h"

#include "variation_kernel_body.h"

double sumVariationOn(SimdPath path, const double* data, std::int32_t rows, std::int32_t cols,
                      std::int32_t slices, const double* diffKernel, double* columnScratch) {
    switch (path) {
#if TVMEX_X86_SIMD
        case SimdPath::avx2:
            return sumVariationAvx2(data, rows, cols, slices, diffKernel, columnScratch);
        case SimdPath::sse2:
            return VariationPass<Sse2Lanes>::sum(data, rows, cols, slices, diffKernel,
                                                 columnScratch);
#endif
        default:
            return VariationPass<ScalarLanes>::sum(data, rows, cols, slices, diffKernel,
                                                   columnScratch);
    }
}
