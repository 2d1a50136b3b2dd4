// The AVX2 build of the float slice passes, eight floats per lane group, compiled
// for AVX2 as a region as fgp_kernels_avx2.cpp is. Never FMA.
#include <limits>
#include <type_traits>

#include "fgp_kernel_paths.h"
#include "fgp_recurrences.h"
#include "simd_lanes.h"

#if TVMEX_X86_SIMD

TVMEX_AVX2_BEGIN
#include "fgp_kernel_body.h"
#include "fgp_volume_body.h"
#include "fgp_float_build.h"
TVMEX_AVX2_END

const FgpFloatKernelBuild fgpFloatAvx2Build = fgpFloatKernelBuild<Avx2FloatLanes>;

#endif  // TVMEX_X86_SIMD
