// The fused FGP passes (slice and volume) and the duality gap's column sums, built
// for each instruction set (the slice and volume passes also for float):
// fgp_kernels.cpp builds the scalar and SSE2 instances, fgp_kernels_avx2.cpp the
// AVX2 one, and the entries of fgp_kernels.h choose among them (and between these
// and the weighted builds).
#pragma once

#include "fgp_kernels.h"
#include "tv_gap_problem.h"

struct FgpKernelBuild {
    void (*iterate)(const FgpProblem& problem, std::int32_t iterations,
                    const FgpDualField& field, FgpMomentum& momentum, double* columnScratch);
    void (*finalEstimate)(const FgpProblem& problem, const double* r, const double* s,
                          double* target);
    void (*volumeIterate)(const FgpVolumeProblem& problem, std::int32_t iterations,
                          const FgpVolumeField& field, FgpMomentum& momentum, double* scratch);
    void (*volumeFinalEstimate)(const FgpVolumeProblem& problem, const double* r,
                                const double* s, const double* w, double* target,
                                double* scratch);
    void (*gapColumnSums)(const TVGapProblem& problem, std::int64_t begin, std::int64_t end,
                          double* objectiveSums, double* gapSums, double* scratch);
    void (*sweepBand)(const FgpProblem& problem, const FgpDualField& field, const FgpBand& band,
                      std::int32_t depth, FgpMomentum& momentum, double* columnScratch);
    void (*finalEstimateColumns)(const FgpProblem& problem, const double* r, const double* s,
                                 std::int32_t begin, std::int32_t end, double* target);
    void (*volumePrepareScratch)(const FgpVolumeProblem& problem, double* scratch);
    void (*volumeEstimateFirstSlice)(const FgpVolumeProblem& problem, const FgpVolumeField& field,
                                     double c, std::int32_t jBegin, std::int32_t jEnd,
                                     double* scratch);
    void (*volumeUpdateSlice)(const FgpVolumeProblem& problem, const FgpVolumeField& field,
                              double c, std::int32_t k, std::int32_t jBegin, std::int32_t jEnd,
                              double* scratch);
    void (*volumeFinalEstimateColumns)(const FgpVolumeProblem& problem, const double* r,
                                       const double* s, const double* w, std::int32_t jBegin,
                                       std::int32_t jEnd, double* target, double* scratch);
    // A float run's gap, in double lanes (the plain builds only: a float run has no
    // weights nor spacing).
    void (*floatGapColumnSums)(const TVGapProblemOf<float>& problem, std::int64_t begin,
                               std::int64_t end, double* objectiveSums, double* gapSums,
                               double* scratch);
};

extern const FgpKernelBuild fgpScalarBuild;
#if TVMEX_X86_SIMD
extern const FgpKernelBuild fgpSse2Build;
extern const FgpKernelBuild fgpAvx2Build;
#endif

// The same entries for problems with weights or a spacing (tv_weighting.h), built
// apart (fgp_kernels_weighted.cpp, fgp_kernels_weighted_avx2.cpp) so that the
// builds above hold the scalar lambda on a unit grid alone.
extern const FgpKernelBuild fgpWeightedScalarBuild;
#if TVMEX_X86_SIMD
extern const FgpKernelBuild fgpWeightedSse2Build;
extern const FgpKernelBuild fgpWeightedAvx2Build;
#endif

// The slice and volume passes built for float (fgp_float_kernels.cpp,
// fgp_float_kernels_avx2.cpp).
struct FgpFloatKernelBuild {
    using Problem = FgpProblemOf<float>;
    using Field = FgpDualFieldOf<float>;
    using Momentum = FgpMomentumOf<float>;
    void (*iterate)(const Problem& problem, std::int32_t iterations, const Field& field,
                    Momentum& momentum, float* columnScratch);
    void (*finalEstimate)(const Problem& problem, const float* r, const float* s, float* target);
    void (*sweepBand)(const Problem& problem, const Field& field, const FgpBandOf<float>& band,
                      std::int32_t depth, Momentum& momentum, float* columnScratch);
    void (*finalEstimateColumns)(const Problem& problem, const float* r, const float* s,
                                 std::int32_t begin, std::int32_t end, float* target);
    using VolumeProblem = FgpVolumeProblemOf<float>;
    using VolumeField = FgpVolumeFieldOf<float>;
    void (*volumeIterate)(const VolumeProblem& problem, std::int32_t iterations,
                          const VolumeField& field, Momentum& momentum, float* scratch);
    void (*volumeFinalEstimate)(const VolumeProblem& problem, const float* r, const float* s,
                                const float* w, float* target, float* scratch);
    void (*volumePrepareScratch)(const VolumeProblem& problem, float* scratch);
    void (*volumeEstimateFirstSlice)(const VolumeProblem& problem, const VolumeField& field,
                                     float c, std::int32_t jBegin, std::int32_t jEnd,
                                     float* scratch);
    void (*volumeUpdateSlice)(const VolumeProblem& problem, const VolumeField& field, float c,
                              std::int32_t k, std::int32_t jBegin, std::int32_t jEnd,
                              float* scratch);
    void (*volumeFinalEstimateColumns)(const VolumeProblem& problem, const float* r,
                                       const float* s, const float* w, std::int32_t jBegin,
                                       std::int32_t jEnd, float* target, float* scratch);
};

extern const FgpFloatKernelBuild fgpFloatScalarBuild;
#if TVMEX_X86_SIMD
extern const FgpFloatKernelBuild fgpFloatSse2Build;
extern const FgpFloatKernelBuild fgpFloatAvx2Build;
#endif
