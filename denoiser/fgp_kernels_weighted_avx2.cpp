// The AVX2 build of the fused FGP passes and the gap's column sums for problems
// with weights or a spacing, compiled for AVX2 as a region as fgp_kernels_avx2.cpp
// is. Never FMA.
#include <limits>
#include <type_traits>

#include "fgp_kernel_paths.h"
#include "fgp_recurrences.h"
#include "simd_lanes.h"

#if TVMEX_X86_SIMD

#define TVMEX_WEIGHTED_BUILD 1
// The always-inlined volumeEstimate makes MinGW's GCC note that an AVX return changes
// the ABI; the bodies have internal linkage, so no call crosses translation units.
#pragma GCC diagnostic ignored "-Wpsabi"
TVMEX_AVX2_BEGIN
#include "fgp_kernel_body.h"
#include "fgp_volume_body.h"
#include "fgp_gap_body.h"
TVMEX_AVX2_END

const FgpKernelBuild fgpWeightedAvx2Build = fgpKernelBuild<Avx2Lanes>;

#endif  // TVMEX_X86_SIMD
