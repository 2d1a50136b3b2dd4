// The per-instruction-set entry behind sumVariationOn; only its dispatch calls it.
#pragma once

#include "variation_kernels.h"

#if TVMEX_X86_SIMD
double sumVariationAvx2(const double* data, std::int32_t rows, std::int32_t cols,
                        std::int32_t slices, const double* diffKernel, double* columnScratch);
#endif
