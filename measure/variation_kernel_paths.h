// The variation sum built for each instruction set: variation_kernels.cpp builds
// the scalar and SSE2 instances, variation_kernels_avx2.cpp the AVX2 one, and
// sumGradientLengths chooses among them.
#pragma once

#include "variation_kernels.h"

struct VariationKernelBuild {
    double (*sum)(const double* data, std::int32_t rows, std::int32_t cols,
                  std::int32_t slices, const double* diffKernel, double* columnScratch);
};

extern const VariationKernelBuild variationScalarBuild;
#if TVMEX_X86_SIMD
extern const VariationKernelBuild variationSse2Build;
extern const VariationKernelBuild variationAvx2Build;
#endif
