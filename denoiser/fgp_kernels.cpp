// fgpIterate and fgpFinalEstimate: the choice of instruction set, and the scalar and
// SSE2 instances of the fused FGP pass (both baseline x86-64 code).
#include "fgp_kernels.h"

#include "fgp_kernel_paths.h"
#include "simd_lanes.h"

#include "fgp_kernel_body.h"

void fgpIterate(SimdPath path, const FgpProblem& problem, std::int32_t iterations,
                FgpDualField& field, double* columnScratch) {
    switch (path) {
#if TVMEX_X86_SIMD
        case SimdPath::avx2:
            fgpIterateAvx2(problem, iterations, field, columnScratch);
            return;
        case SimdPath::sse2:
            FgpPass<Sse2Lanes>::iterate(problem, iterations, field, columnScratch);
            return;
#endif
        default:
            FgpPass<ScalarLanes>::iterate(problem, iterations, field, columnScratch);
            return;
    }
}

void fgpFinalEstimate(SimdPath path, const FgpProblem& problem, const double* r,
                      const double* s, double* target) {
    switch (path) {
#if TVMEX_X86_SIMD
        case SimdPath::avx2:
            fgpFinalEstimateAvx2(problem, r, s, target);
            return;
        case SimdPath::sse2:
            FgpPass<Sse2Lanes>::finalEstimate(problem, r, s, target);
            return;
#endif
        default:
            FgpPass<ScalarLanes>::finalEstimate(problem, r, s, target);
            return;
    }
}
