// The AVX2 build of the coupled-channel pass and gap, four doubles per lane group, compiled
// for AVX2 as a region (TVMEX_AVX2_BEGIN) as fgp_kernels_avx2.cpp is. Never FMA.
#include <cmath>
#include <limits>

#include "fgp_channel_kernels.h"
#include "fgp_recurrences.h"
#include "simd_lanes.h"
#include "tv_channel_gap.h"
#include "tv_weighting.h"

#if TVMEX_X86_SIMD

TVMEX_AVX2_BEGIN
#include "fgp_channel_body.h"
#include "fgp_channel_gap_body.h"
TVMEX_AVX2_END

const FgpChannelBuild fgpChannelAvx2Build = fgpChannelBuild<Avx2Lanes>;
const FgpChannelGapBuild fgpChannelGapAvx2Build = fgpChannelGapBuild<Avx2Lanes>;

#endif  // TVMEX_X86_SIMD
