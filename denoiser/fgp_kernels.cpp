// fgpIterate and fgpFinalEstimate: the choice of instruction set, and the scalar and
// SSE2 builds of the fused FGP pass (both baseline x86-64 code).
#include "fgp_kernels.h"

#include "fgp_kernel_paths.h"
#include "fgp_recurrences.h"
#include "simd_lanes.h"

#include "fgp_kernel_body.h"

const FgpKernelBuild fgpScalarBuild = FgpPass<ScalarLanes>::build;
#if TVMEX_X86_SIMD
const FgpKernelBuild fgpSse2Build = FgpPass<Sse2Lanes>::build;
#endif

namespace {

constexpr SimdBuilds<FgpKernelBuild> fgpBuilds TVMEX_SIMD_BUILDS(fgpScalarBuild, fgpSse2Build,
                                                                 fgpAvx2Build);

}  // namespace

void fgpIterate(SimdPath path, const FgpProblem& problem, std::int32_t iterations,
                const FgpDualField& field, FgpMomentum& momentum, double* columnScratch) {
    fgpBuilds.on(path).iterate(problem, iterations, field, momentum, columnScratch);
}

void fgpFinalEstimate(SimdPath path, const FgpProblem& problem, const double* r,
                      const double* s, double* target) {
    fgpBuilds.on(path).finalEstimate(problem, r, s, target);
}
