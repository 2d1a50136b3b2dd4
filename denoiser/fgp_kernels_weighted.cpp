// The scalar and SSE2 builds of the fused FGP passes and the gap's column sums for
// problems with weights or a spacing (tv_weighting.h; fgp_kernels.cpp chooses them),
// apart from the unweighted builds, whose code they leave as it is.
#include <limits>
#include <type_traits>

#include "fgp_kernel_paths.h"
#include "fgp_recurrences.h"
#include "simd_lanes.h"

#define TVMEX_WEIGHTED_BUILD 1
#include "fgp_kernel_body.h"
#include "fgp_volume_body.h"
#include "fgp_gap_body.h"

const FgpKernelBuild fgpWeightedScalarBuild = fgpKernelBuild<ScalarLanes>;
#if TVMEX_X86_SIMD
const FgpKernelBuild fgpWeightedSse2Build = fgpKernelBuild<Sse2Lanes>;
#endif
