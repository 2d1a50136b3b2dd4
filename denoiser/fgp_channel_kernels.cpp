// The entries of fgp_channel_kernels.h: the choice of instruction set, and the
// scalar and SSE2 builds of the coupled-channel pass and gap (both baseline x86-64
// code).
#include "fgp_channel_kernels.h"

#include <cmath>
#include <limits>

#include "fgp_recurrences.h"
#include "simd_lanes.h"
#include "tv_channel_gap.h"
#include "tv_weighting.h"

#include "fgp_channel_body.h"
#include "fgp_channel_gap_body.h"

// Each build is a table of function pointers made by instantiating one pass template on a lane
// type, so the instruction sets share one algorithm. An entry picks the table for the caller's
// SimdPath and forwards its arguments unchanged, once per call and not inside the loops. Field,
// sums and scratch belong to the caller.
const FgpChannelBuild fgpChannelScalarBuild = fgpChannelBuild<ScalarLanes>;
#if TVMEX_X86_SIMD
const FgpChannelBuild fgpChannelSse2Build = fgpChannelBuild<Sse2Lanes>;
#endif
const FgpChannelGapBuild fgpChannelGapScalarBuild = fgpChannelGapBuild<ScalarLanes>;
#if TVMEX_X86_SIMD
const FgpChannelGapBuild fgpChannelGapSse2Build = fgpChannelGapBuild<Sse2Lanes>;
#endif

namespace {

// The AVX2 tables are only declared here, so a constexpr object can refer to them but cannot copy
// their pointers.
constexpr SimdBuilds<FgpChannelBuild> fgpChannelBuilds TVMEX_SIMD_BUILDS(
    fgpChannelScalarBuild, fgpChannelSse2Build, fgpChannelAvx2Build);
constexpr SimdBuilds<FgpChannelGapBuild> fgpChannelGapBuilds TVMEX_SIMD_BUILDS(
    fgpChannelGapScalarBuild, fgpChannelGapSse2Build, fgpChannelGapAvx2Build);

}  // namespace

void fgpChannelEstimateColumn(SimdPath path, const FgpChannelProblem& problem, const double* r,
                              const double* s, std::int32_t j, double* estimate,
                              std::int64_t outStride) {
    fgpChannelBuilds.on(path).estimateColumn(problem, r, s, j, estimate, outStride);
}

void fgpChannelWavefront(SimdPath path, const FgpChannelProblem& problem,
                         const FgpChannelField& field, const FgpChannelBand& band,
                         const double* weights, std::int32_t depth, double* scratch) {
    fgpChannelBuilds.on(path).wavefront(problem, field, band, weights, depth, scratch);
}

// Sums land at the absolute column index: begin 4 and end 8 fill entries 4 to 7 of both arrays.
// Concurrent calls need separate scratch, since each writes its x(p) columns there.
void fgpChannelGapColumnSums(SimdPath path, const TVChannelGapProblem& problem, std::int32_t begin,
                             std::int32_t end, double* objectiveSums, double* gapSums,
                             double* scratch) {
    fgpChannelGapBuilds.on(path).columnSums(problem, begin, end, objectiveSums, gapSums, scratch);
}
