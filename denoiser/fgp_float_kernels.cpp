// The float entries of fgp_kernels.h: the choice of instruction set, and the scalar
// and SSE2 builds of the slice and volume passes in single precision (both baseline x86-64
// code; four floats per SSE2 lane group).
#include <limits>
#include <type_traits>

#include "fgp_kernel_paths.h"
#include "fgp_kernels.h"
#include "fgp_recurrences.h"
#include "simd_lanes.h"

#include "fgp_kernel_body.h"
#include "fgp_volume_body.h"
#include "fgp_float_build.h"

// The single-precision overloads differ from other entries of the same name by their argument
// types alone. Each looks up the table for the given SimdPath and makes one indirect call, so
// whole sweeps run without further dispatch. The path is not remembered between calls; a caller
// that splits an iteration into several calls passes it each time, along with the same field and
// scratch. The duality gap of a float run has no entry in this table, because
// FgpGapPass::floatSums adds it in double and sits in the double build.
const FgpFloatKernelBuild fgpFloatScalarBuild = fgpFloatKernelBuild<ScalarLanesOf<float>>;
#if TVMEX_X86_SIMD
const FgpFloatKernelBuild fgpFloatSse2Build = fgpFloatKernelBuild<Sse2FloatLanes>;
#endif

namespace {

// The AVX2 table is defined in its own source, so naming it here brings no AVX2 code into this
// baseline file.
constexpr SimdBuilds<FgpFloatKernelBuild> fgpFloatBuilds TVMEX_SIMD_BUILDS(
    fgpFloatScalarBuild, fgpFloatSse2Build, fgpFloatAvx2Build);

}  // namespace

// momentum is taken by non-const reference, so what the pass leaves in it reaches the caller and
// can carry into the next call.
void fgpIterate(SimdPath path, const FgpProblemOf<float>& problem, std::int32_t iterations,
                const FgpDualFieldOf<float>& field, FgpMomentumOf<float>& momentum,
                float* columnScratch) {
    fgpFloatBuilds.on(path).iterate(problem, iterations, field, momentum, columnScratch);
}

void fgpFinalEstimate(SimdPath path, const FgpProblemOf<float>& problem, const float* r,
                      const float* s, float* target) {
    fgpFloatBuilds.on(path).finalEstimate(problem, r, s, target);
}

void fgpSweepBand(SimdPath path, const FgpProblemOf<float>& problem,
                  const FgpDualFieldOf<float>& field, const FgpBandOf<float>& band,
                  std::int32_t depth, FgpMomentumOf<float>& momentum, float* columnScratch) {
    fgpFloatBuilds.on(path).sweepBand(problem, field, band, depth, momentum, columnScratch);
}

void fgpFinalEstimateColumns(SimdPath path, const FgpProblemOf<float>& problem, const float* r,
                             const float* s, std::int32_t begin, std::int32_t end, float* target) {
    fgpFloatBuilds.on(path).finalEstimateColumns(problem, r, s, begin, end, target);
}

void fgpVolumeIterate(SimdPath path, const FgpVolumeProblemOf<float>& problem,
                      std::int32_t iterations, const FgpVolumeFieldOf<float>& field,
                      FgpMomentumOf<float>& momentum, float* scratch) {
    fgpFloatBuilds.on(path).volumeIterate(problem, iterations, field, momentum, scratch);
}

// r, s and w share one type, so the compiler would not notice two of them swapped.
void fgpVolumeFinalEstimate(SimdPath path, const FgpVolumeProblemOf<float>& problem,
                            const float* r, const float* s, const float* w, float* target,
                            float* scratch) {
    fgpFloatBuilds.on(path).volumeFinalEstimate(problem, r, s, w, target, scratch);
}

// Takes neither the dual field nor momentum, so what it writes to scratch cannot depend on the
// current iterate.
void fgpVolumePrepareScratch(SimdPath path, const FgpVolumeProblemOf<float>& problem,
                             float* scratch) {
    fgpFloatBuilds.on(path).volumePrepareScratch(problem, scratch);
}

void fgpVolumeEstimateFirstSlice(SimdPath path, const FgpVolumeProblemOf<float>& problem,
                                 const FgpVolumeFieldOf<float>& field, float c,
                                 std::int32_t jBegin, std::int32_t jEnd, float* scratch) {
    fgpFloatBuilds.on(path).volumeEstimateFirstSlice(problem, field, c, jBegin, jEnd, scratch);
}

// Unlike fgpVolumeIterate, the slice steps get c from the caller and no momentum object, so
// advancing the momentum between iterations is left to the caller.
void fgpVolumeUpdateSlice(SimdPath path, const FgpVolumeProblemOf<float>& problem,
                          const FgpVolumeFieldOf<float>& field, float c, std::int32_t k,
                          std::int32_t jBegin, std::int32_t jEnd, float* scratch) {
    fgpFloatBuilds.on(path).volumeUpdateSlice(problem, field, c, k, jBegin, jEnd, scratch);
}

void fgpVolumeFinalEstimateColumns(SimdPath path, const FgpVolumeProblemOf<float>& problem,
                                   const float* r, const float* s, const float* w,
                                   std::int32_t jBegin, std::int32_t jEnd, float* target,
                                   float* scratch) {
    fgpFloatBuilds.on(path).volumeFinalEstimateColumns(problem, r, s, w, jBegin, jEnd, target, scratch);
}
