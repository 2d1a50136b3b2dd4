// The entries of fgp_kernels.h: the choice of instruction set, and the scalar and
// SSE2 builds of the fused FGP passes (both baseline x86-64 code).
#include "fgp_kernels.h"

#include <limits>
#include <type_traits>

#include "fgp_kernel_paths.h"
#include "fgp_recurrences.h"
#include "simd_lanes.h"

// Each entry here makes two choices and then hands its arguments on unchanged. The problem's
// weights and spacing pick a table of builds, the caller's path picks the build within it, and one
// call through a function pointer runs the pass. Both choices are made once per call, outside the
// loops over iterations and columns. The macro must be set before the bodies below, which are
// compiled here in their unweighted form.
#define TVMEX_WEIGHTED_BUILD 0
#include "fgp_kernel_body.h"
#include "fgp_volume_body.h"
#include "fgp_gap_body.h"

// External linkage comes from the extern declaration in fgp_kernel_paths.h; a namespace-scope
// const without it would be local to this translation unit.
const FgpKernelBuild fgpScalarBuild = fgpKernelBuild<ScalarLanes>;
#if TVMEX_X86_SIMD
const FgpKernelBuild fgpSse2Build = fgpKernelBuild<Sse2Lanes>;
#endif

namespace {

// The SSE2 and AVX2 names are declared only under TVMEX_X86_SIMD, so the macro has to drop them on
// other targets.
constexpr SimdBuilds<FgpKernelBuild> fgpPlainBuilds TVMEX_SIMD_BUILDS(fgpScalarBuild, fgpSse2Build,
                                                                      fgpAvx2Build);
constexpr SimdBuilds<FgpKernelBuild> fgpWeightedBuilds TVMEX_SIMD_BUILDS(
    fgpWeightedScalarBuild, fgpWeightedSse2Build, fgpWeightedAvx2Build);

// The builds that hold a problem's weighting.
template <class Problem>
const SimdBuilds<FgpKernelBuild>& fgpBuildsFor(const Problem& problem) {
    // Either condition alone rules out the plain builds: null weights with a non-unit spacing
    // still need the weighted ones, as do weights on a unit grid.
    const bool plain = problem.weights == nullptr && isUnitSpacing(problem.spacing);
    return plain ? fgpPlainBuilds : fgpWeightedBuilds;
}

}  // namespace

void fgpIterate(SimdPath path, const FgpProblem& problem, std::int32_t iterations,
                const FgpDualField& field, FgpMomentum& momentum, double* columnScratch) {
    fgpBuildsFor(problem).on(path).iterate(problem, iterations, field, momentum, columnScratch);
}

void fgpFinalEstimate(SimdPath path, const FgpProblem& problem, const double* r,
                      const double* s, double* target) {
    fgpBuildsFor(problem).on(path).finalEstimate(problem, r, s, target);
}

// The sweep advances momentum by depth, so workers on neighbouring bands each need their own copy,
// all starting from the same value.
void fgpSweepBand(SimdPath path, const FgpProblem& problem, const FgpDualField& field,
                  const FgpBand& band, std::int32_t depth, FgpMomentum& momentum,
                  double* columnScratch) {
    fgpBuildsFor(problem).on(path).sweepBand(problem, field, band, depth, momentum, columnScratch);
}

void fgpFinalEstimateColumns(SimdPath path, const FgpProblem& problem, const double* r,
                             const double* s, std::int32_t begin, std::int32_t end,
                             double* target) {
    fgpBuildsFor(problem).on(path).finalEstimateColumns(problem, r, s, begin, end, target);
}

void fgpVolumeIterate(SimdPath path, const FgpVolumeProblem& problem, std::int32_t iterations,
                      const FgpVolumeField& field, FgpMomentum& momentum, double* scratch) {
    fgpBuildsFor(problem).on(path).volumeIterate(problem, iterations, field, momentum, scratch);
}

void fgpVolumeFinalEstimate(SimdPath path, const FgpVolumeProblem& problem, const double* r,
                            const double* s, const double* w, double* target, double* scratch) {
    fgpBuildsFor(problem).on(path).volumeFinalEstimate(problem, r, s, w, target, scratch);
}

// One call serves all later iterations, because the estimates fill only the first rows elements of
// each column and leave the +0.0 below them intact.
void fgpVolumePrepareScratch(SimdPath path, const FgpVolumeProblem& problem, double* scratch) {
    fgpBuildsFor(problem).on(path).volumePrepareScratch(problem, scratch);
}

// Every column must be done before slice 0 is updated, since a column's update reads the estimate
// to its right: with a split at column 4, column 3 needs column 4's.
void fgpVolumeEstimateFirstSlice(SimdPath path, const FgpVolumeProblem& problem,
                                 const FgpVolumeField& field, double c, std::int32_t jBegin,
                                 std::int32_t jEnd, double* scratch) {
    fgpBuildsFor(problem).on(path).volumeEstimateFirstSlice(problem, field, c, jBegin, jEnd, scratch);
}

// Slices must go in ascending order. With k = 2 the pass reads plane 0 and writes slice 3's
// estimates into plane 1, over those of slice 1.
void fgpVolumeUpdateSlice(SimdPath path, const FgpVolumeProblem& problem,
                          const FgpVolumeField& field, double c, std::int32_t k,
                          std::int32_t jBegin, std::int32_t jEnd, double* scratch) {
    fgpBuildsFor(problem).on(path).volumeUpdateSlice(problem, field, c, k, jBegin, jEnd, scratch);
}

// Workers need no barrier between slices here: the dual arrays are only read, and each call writes
// just its own columns of target.
void fgpVolumeFinalEstimateColumns(SimdPath path, const FgpVolumeProblem& problem,
                                   const double* r, const double* s, const double* w,
                                   std::int32_t jBegin, std::int32_t jEnd, double* target,
                                   double* scratch) {
    fgpBuildsFor(problem).on(path).volumeFinalEstimateColumns(problem, r, s, w, jBegin, jEnd, target, scratch);
}

void fgpGapColumnSums(SimdPath path, const TVGapProblem& problem, std::int64_t begin,
                      std::int64_t end, double* objectiveSums, double* gapSums, double* scratch) {
    fgpBuildsFor(problem).on(path).gapColumnSums(problem, begin, end, objectiveSums, gapSums, scratch);
}

void fgpFloatGapColumnSums(SimdPath path, const TVGapProblemOf<float>& problem,
                           std::int64_t begin, std::int64_t end, double* objectiveSums,
                           double* gapSums, double* scratch) {
    // The plain table is used directly, so this entry never looks at weights or spacing.
    fgpPlainBuilds.on(path).floatGapColumnSums(problem, begin, end, objectiveSums, gapSums, scratch);
}
