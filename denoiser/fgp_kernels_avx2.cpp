// The AVX2 build of the fused FGP passes, four doubles per lane group. Compiled for
// AVX2 as a region (TVMEX_AVX2_BEGIN, not a file-wide -mavx2), so that nothing
// outside this pass, and nothing from the included headers, becomes AVX2 code.
// Never FMA.
#include <limits>
#include <type_traits>

#include "fgp_kernel_paths.h"
#include "fgp_recurrences.h"
#include "simd_lanes.h"

#if TVMEX_X86_SIMD

#define TVMEX_WEIGHTED_BUILD 0
TVMEX_AVX2_BEGIN
#include "fgp_kernel_body.h"
#include "fgp_volume_body.h"
#include "fgp_gap_body.h"
TVMEX_AVX2_END

const FgpKernelBuild fgpAvx2Build = fgpKernelBuild<Avx2Lanes>;

#endif  // TVMEX_X86_SIMD
