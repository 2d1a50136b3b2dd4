// The AVX2 build of the variation sum, four lengths per lane group. Compiled for
// AVX2 as a region, so that nothing from the included headers becomes AVX2 code.
// Never FMA.
#include "simd_lanes.h"
#include "variation_kernel_paths.h"

#if TVMEX_X86_SIMD

TVMEX_AVX2_BEGIN
#include "variation_kernel_body.h"
TVMEX_AVX2_END

const VariationKernelBuild variationAvx2Build = VariationPass<Avx2Lanes>::build;

#endif  // TVMEX_X86_SIMD
