// The per-instruction-set entries behind fgpIterate and fgpFinalEstimate; only the
// dispatch in fgp_kernels.cpp calls them.
#pragma once

#include "fgp_kernels.h"

#if TVMEX_X86_SIMD
void fgpIterateAvx2(const FgpProblem& problem, std::int32_t iterations, FgpDualField& field,
                    double* columnScratch);
void fgpFinalEstimateAvx2(const FgpProblem& problem, const double* r, const double* s,
                          double* target);
#endif
