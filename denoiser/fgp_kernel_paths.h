// The fused FGP pass built for each instruction set: fgp_kernels.cpp builds the
// scalar and SSE2 instances, fgp_kernels_avx2.cpp the AVX2 one, and fgpIterate and
// fgpFinalEstimate choose among them.
#pragma once

#include "fgp_kernels.h"

struct FgpKernelBuild {
    void (*iterate)(const FgpProblem& problem, std::int32_t iterations,
                    const FgpDualField& field, FgpMomentum& momentum, double* columnScratch);
    void (*finalEstimate)(const FgpProblem& problem, const double* r, const double* s,
                          double* target);
};

extern const FgpKernelBuild fgpScalarBuild;
#if TVMEX_X86_SIMD
extern const FgpKernelBuild fgpSse2Build;
extern const FgpKernelBuild fgpAvx2Build;
#endif
