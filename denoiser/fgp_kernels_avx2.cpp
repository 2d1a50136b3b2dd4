// The AVX2 instance of the fused FGP pass, four doubles per lane group. Compiled for
// AVX2 through the target pragma (not a file-wide -mavx2), so that nothing outside
// this pass, and nothing from the included headers, becomes AVX2 code. Never FMA.
#include "fgp_kernel_paths.h"
#include "simd_lanes.h"

#if TVMEX_X86_SIMD

#pragma GCC push_options
#pragma GCC target("avx2")

#include "fgp_kernel_body.h"

void fgpIterateAvx2(const FgpProblem& problem, std::int32_t iterations, FgpDualField& field,
                    double* columnScratch) {
    FgpPass<Avx2Lanes>::iterate(problem, iterations, field, columnScratch);
}

void fgpFinalEstimateAvx2(const FgpProblem& problem, const double* r, const double* s,
                          double* target) {
    FgpPass<Avx2Lanes>::finalEstimate(problem, r, s, target);
}

#pragma GCC pop_options

#endif  // TVMEX_X86_SIMD
