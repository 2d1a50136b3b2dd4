// sumGradientLengths: the choice of instruction set, and the scalar and SSE2 builds
// of the variation sum (both baseline x86-64 code).
#include "variation_kernels.h"

#include "simd_lanes.h"
#include "variation_kernel_paths.h"

#include "variation_kernel_body.h"

const VariationKernelBuild variationScalarBuild = VariationPass<ScalarLanes>::build;
#if TVMEX_X86_SIMD
const VariationKernelBuild variationSse2Build = VariationPass<Sse2Lanes>::build;
#endif

namespace {

constexpr SimdBuilds<VariationKernelBuild> variationBuilds TVMEX_SIMD_BUILDS(
    variationScalarBuild, variationSse2Build, variationAvx2Build);

}  // namespace

double sumGradientLengths(SimdPath path, const double* data, std::int32_t rows,
                          std::int32_t cols, std::int32_t slices, const double* diffKernel,
                          double* columnScratch) {
    return variationBuilds.on(path).sum(data, rows, cols, slices, diffKernel, columnScratch);
}
