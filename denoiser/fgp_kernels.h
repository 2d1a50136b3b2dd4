// Fast FGP kernels for one slice under a lower-bound projection: the production
// form of TV2DDenoiser's iteration, giving the same bits as the four plain steps.
//
// One iteration is one pass over the slice, column by column (contiguous memory),
// several iterations interleaved as a wavefront (fgpWavefrontDepth):
// the primal estimate is formed one column ahead in a two-column window and never
// written out, and the dual step, the disc projection, the extrapolation and the
// bookkeeping copy are done on each element while it is in registers. pPrev and
// qPrev are updated in place; p and q, which after every iteration equal pPrev and
// qPrev, are not written (TV2DDenoiser gives out the Prev pair as the projected field).
//
// Declared here too: the same sweep over a band of columns (for a team of workers),
// the volume pass of TV3DDenoiser in units a team can share, and the duality gap's
// column sums.
#pragma once

#include <cstdint>

#include "fgp_recurrences.h"
#include "simd_path.h"
#include "tv_boundary.h"
#include "tv_weighting.h"
#include "tv_gap_problem.h"

// The problem, field and momentum types take the element type T of the arrays and
// of every operation on them; the entries below are built for double, the slice
// and volume entries for float too.
template <class T>
struct FgpProblemOf {
    const T* source;  // rows x cols, read in every iteration
    std::int32_t rows;
    std::int32_t cols;
    T lambda;
    T lowerBound;     // every primal estimate becomes lowerBound > x ? lowerBound : x
    // replicate: r of the last row and s of the last column are never formed and
    // stay as they are (+0.0 in a denoiser's field).
    TVBoundary boundary = TVBoundary::zero;
    // lambda per element (rows x cols), or nullptr: lambda for all (tv_weighting.h).
    const T* weights = nullptr;
    TVSpacingOf<T> spacing{};  // rows and cols
};

// The dual arrays one iteration reads and writes (each rows x cols).
template <class T>
struct FgpDualFieldOf {
    T* r;
    T* s;
    T* pPrev;
    T* qPrev;
};

// The momentum sequence: t of the current iteration, tNext computed in it.
template <class T>
struct FgpMomentumOf {
    T t;
    T tNext;
};

using FgpProblem = FgpProblemOf<double>;
using FgpDualField = FgpDualFieldOf<double>;
using FgpMomentum = FgpMomentumOf<double>;

// One iteration's step of the sequence; returns its extrapolation weight.
template <class T>
T fgpAdvanceMomentum(FgpMomentumOf<T>& momentum) {
    momentum.tNext = fgpNextMomentum(momentum.t);
    const T c = fgpExtrapolationWeight(momentum.t, momentum.tNext);
    momentum.t = momentum.tNext;
    return c;
}

// Iterations that sweep a slice together, each one column behind the previous one
// (a wavefront), so that a slice too large for the cache is streamed from memory
// once per this many iterations instead of once per iteration.
constexpr std::int32_t fgpWavefrontDepth = 4;

// Elements of scratch fgpIterate needs: two estimate columns per iteration in the
// wavefront, each with a +0.0 below its last row (the missing neighbour of the
// forward difference).
inline std::int64_t fgpColumnScratchCount(std::int32_t rows) {
    return 2 * fgpWavefrontDepth * (std::int64_t{rows} + 1);
}

// Runs `iterations` FGP iterations (none when <= 0) on a slice with rows, cols >= 1.
// columnScratch holds fgpColumnScratchCount(rows) elements. `path` must be supported.
void fgpIterate(SimdPath path, const FgpProblem& problem, std::int32_t iterations,
                const FgpDualField& field, FgpMomentum& momentum, double* columnScratch);

// The final primal step: target = max(lowerBound, source - lambda * L(r, s)).
void fgpFinalEstimate(SimdPath path, const FgpProblem& problem, const double* r,
                      const double* s, double* target);

// A band of columns [begin, end) that one worker sweeps while others sweep the
// bands beside it, and its ghosts: copies of the fgpWavefrontDepth columns on
// each side (r, s, pPrev and qPrev, each fgpWavefrontDepth * rows elements, column
// after column) as the neighbouring band left them before the sweep. The sweep
// repeats on them what the neighbour computes there and the band's own columns
// read, and never writes the field outside the band. A band over the whole slice
// needs no ghosts; a band that has a neighbour must be at least fgpWavefrontDepth
// columns wide, as must the neighbour.
template <class T>
struct FgpBandOf {
    std::int32_t begin;
    std::int32_t end;
    FgpDualFieldOf<T> leftGhost;   // columns begin - fgpWavefrontDepth .. begin - 1 (begin > 0)
    FgpDualFieldOf<T> rightGhost;  // columns end .. end + fgpWavefrontDepth - 1 (end < cols)
};

using FgpBand = FgpBandOf<double>;

// One sweep of `depth` (1 .. fgpWavefrontDepth) iterations over a band: after it
// the band's columns of the field hold exactly what `depth` more iterations of
// fgpIterate leave there. momentum advances by `depth` iterations; columnScratch
// as for fgpIterate.
void fgpSweepBand(SimdPath path, const FgpProblem& problem, const FgpDualField& field,
                  const FgpBand& band, std::int32_t depth, FgpMomentum& momentum,
                  double* columnScratch);

// fgpFinalEstimate of columns [begin, end) only.
void fgpFinalEstimateColumns(SimdPath path, const FgpProblem& problem, const double* r,
                             const double* s, std::int32_t begin, std::int32_t end,
                             double* target);

// The same slice entries for float: the same schedule and the same formula, every
// operation rounded in float (the single-precision path, with bits of its own).
void fgpIterate(SimdPath path, const FgpProblemOf<float>& problem, std::int32_t iterations,
                const FgpDualFieldOf<float>& field, FgpMomentumOf<float>& momentum,
                float* columnScratch);
void fgpFinalEstimate(SimdPath path, const FgpProblemOf<float>& problem, const float* r,
                      const float* s, float* target);
void fgpSweepBand(SimdPath path, const FgpProblemOf<float>& problem,
                  const FgpDualFieldOf<float>& field, const FgpBandOf<float>& band,
                  std::int32_t depth, FgpMomentumOf<float>& momentum, float* columnScratch);
void fgpFinalEstimateColumns(SimdPath path, const FgpProblemOf<float>& problem, const float* r,
                             const float* s, std::int32_t begin, std::int32_t end, float* target);

// A volume with its slices coupled: rows x cols x slices, element (i, j, k) at
// i + rows (j + cols k), TV3DDenoiser's iteration in one pass per iteration
// (fgp_volume_body.h says how).
template <class T>
struct FgpVolumeProblemOf {
    const T* source;
    std::int32_t rows;
    std::int32_t cols;
    std::int32_t slices;
    T lambda;
    T lowerBound;
    TVBoundary boundary;
    const T* weights = nullptr;  // rows x cols x slices, or nullptr (tv_weighting.h)
    TVSpacingOf<T> spacing{};
};

template <class T>
struct FgpVolumeFieldOf {
    T* r;
    T* s;
    T* w;
    T* pPrev;
    T* qPrev;
    T* zPrev;
};

using FgpVolumeProblem = FgpVolumeProblemOf<double>;
using FgpVolumeField = FgpVolumeFieldOf<double>;

// Elements of scratch the volume entries need: two planes of estimates, each column
// with a +0.0 below its last row, and a column of +0.0.
inline std::int64_t fgpVolumeScratchCount(std::int32_t rows, std::int32_t cols) {
    return 2 * std::int64_t{cols} * (std::int64_t{rows} + 1) + rows;
}

// Runs `iterations` iterations (none when <= 0) on a volume with rows, cols,
// slices >= 1; scratch holds fgpVolumeScratchCount(rows, cols) elements.
void fgpVolumeIterate(SimdPath path, const FgpVolumeProblem& problem, std::int32_t iterations,
                      const FgpVolumeField& field, FgpMomentum& momentum, double* scratch);

// target = max(lowerBound, source - lambda * L(r, s, w)).
void fgpVolumeFinalEstimate(SimdPath path, const FgpVolumeProblem& problem, const double* r,
                            const double* s, const double* w, double* target, double* scratch);

// The units of one volume iteration, for a team that splits each over the columns
// and waits for all after each: fgpVolumeEstimateFirstSlice, then
// fgpVolumeUpdateSlice for k = 0 .. slices - 1. Any split of the columns gives the
// bits of fgpVolumeIterate. The team shares the scratch, prepared once
// (fgpVolumePrepareScratch); c is the iteration's extrapolation weight.
void fgpVolumePrepareScratch(SimdPath path, const FgpVolumeProblem& problem, double* scratch);
void fgpVolumeEstimateFirstSlice(SimdPath path, const FgpVolumeProblem& problem,
                                 const FgpVolumeField& field, double c, std::int32_t jBegin,
                                 std::int32_t jEnd, double* scratch);
void fgpVolumeUpdateSlice(SimdPath path, const FgpVolumeProblem& problem,
                          const FgpVolumeField& field, double c, std::int32_t k,
                          std::int32_t jBegin, std::int32_t jEnd, double* scratch);
// fgpVolumeFinalEstimate of columns [jBegin, jEnd) of every slice, scratch prepared.
void fgpVolumeFinalEstimateColumns(SimdPath path, const FgpVolumeProblem& problem,
                                   const double* r, const double* s, const double* w,
                                   std::int32_t jBegin, std::int32_t jEnd, double* target,
                                   double* scratch);

// The same volume entries for float, every operation rounded in float.
void fgpVolumeIterate(SimdPath path, const FgpVolumeProblemOf<float>& problem,
                      std::int32_t iterations, const FgpVolumeFieldOf<float>& field,
                      FgpMomentumOf<float>& momentum, float* scratch);
void fgpVolumeFinalEstimate(SimdPath path, const FgpVolumeProblemOf<float>& problem,
                            const float* r, const float* s, const float* w, float* target,
                            float* scratch);
void fgpVolumePrepareScratch(SimdPath path, const FgpVolumeProblemOf<float>& problem,
                             float* scratch);
void fgpVolumeEstimateFirstSlice(SimdPath path, const FgpVolumeProblemOf<float>& problem,
                                 const FgpVolumeFieldOf<float>& field, float c,
                                 std::int32_t jBegin, std::int32_t jEnd, float* scratch);
void fgpVolumeUpdateSlice(SimdPath path, const FgpVolumeProblemOf<float>& problem,
                          const FgpVolumeFieldOf<float>& field, float c, std::int32_t k,
                          std::int32_t jBegin, std::int32_t jEnd, float* scratch);
void fgpVolumeFinalEstimateColumns(SimdPath path, const FgpVolumeProblemOf<float>& problem,
                                   const float* r, const float* s, const float* w,
                                   std::int32_t jBegin, std::int32_t jEnd, float* target,
                                   float* scratch);

// The duality gap's column sums in lane groups (tvGapColumnSumsOn calls it).
void fgpGapColumnSums(SimdPath path, const TVGapProblem& problem, std::int64_t begin,
                      std::int64_t end, double* objectiveSums, double* gapSums, double* scratch);
// The same for a float run, its columns widened to double as the walk reaches them
// (tv_duality_gap.h; scratch: tvGapColumnScratchCountOf<float>).
void fgpFloatGapColumnSums(SimdPath path, const TVGapProblemOf<float>& problem,
                           std::int64_t begin, std::int64_t end, double* objectiveSums,
                           double* gapSums, double* scratch);
