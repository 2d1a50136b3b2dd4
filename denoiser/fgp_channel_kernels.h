// Fast FGP kernels for a colour image whose channels share one isotropic TV: the
// production form of TVChannelDenoiser's iteration, giving the bits of its plain
// steps.
//
// The image has rows x cols pixels of `channels` values. The source (and the
// result) hold channel c of pixel (i, j) at i + rows * j + channelStride * c, as the
// host lays out x(:, :, c) (or x(:, :, p, c) with channelStride = rows * cols * P).
// The dual field keeps the channels of one column together: channel c of pixel
// (i, j) at i + rows * (c + channels * j), so a sweep streams four arrays whatever
// the number of channels.
//
// Weights per pixel and a grid spacing take the policies of tv_weighting.h, as the
// slice pass does; one scalar lambda on a unit grid keeps the operations it had.
//
// One iteration is one pass over the columns: the estimate of the next column is
// formed (every channel) into a two-column window before the column itself takes
// its dual step, projection and extrapolation, so the estimate is never written out.
// Up to fgpChannelWavefrontDepth iterations sweep together, each a column behind
// the one before (fgpChannelWavefront); a team of workers sweeps bands of columns
// side by side, each with ghost copies of its neighbours' edge columns.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "fgp_recurrences.h"
#include "simd_path.h"
#include "tv_boundary.h"
#include "tv_weighting.h"

template <class T>
struct FgpChannelProblemOf {
    const T* source;
    std::int64_t channelStride;
    std::int32_t rows;
    std::int32_t cols;
    std::int32_t channels;
    T lambda;
    T lowerBound;  // every primal estimate becomes lowerBound > x ? lowerBound : x
    TVBoundary boundary;
    // lambda per pixel (rows x cols, pixel (i, j) at i + rows * j, shared by every
    // channel; the dual field then not scaled, |p| <= lambda_e, and lambda unused),
    // or nullptr; the grid spacing (rows and cols; tv_weighting.h).
    const T* weights = nullptr;
    TVSpacingOf<T> spacing{};
};

// The dual arrays one iteration reads and writes (rows x channels x cols each).
template <class T>
struct FgpChannelFieldOf {
    T* r;
    T* s;
    T* pPrev;
    T* qPrev;
};

// One component of the 2C dual components of a pixel divided by their norm, where
// that norm overflowed to +Inf from finite estimates: `along` is the component,
// `infinite` the number of infinite components (>= 0). A finite component tends to
// along / Inf (+-0), an infinite one to its sign over the root of `infinite`
// (fgpBallLimit's values for 1, 2 and 3; beyond, the root of the rounded 1 / k).
// For one channel this is fgpDiscLimit.
template <class T>
T fgpChannelBallLimit(T along, std::int32_t infinite) {
    constexpr T inf = std::numeric_limits<T>::infinity();
    if (!std::isinf(along)) return along / inf;
    const T root = infinite == 1   ? T(1)
                   : infinite == 2 ? FgpUnitRoots<T>::half
                   : infinite == 3 ? FgpUnitRoots<T>::third
                                   : std::sqrt(T(1) / T(infinite));
    return std::copysign(root, along);
}

using FgpChannelProblem = FgpChannelProblemOf<double>;
using FgpChannelField = FgpChannelFieldOf<double>;

// Elements of one estimate column of every channel (channel after channel).
inline std::int64_t fgpChannelColumnCount(std::int32_t rows, std::int32_t channels) {
    return std::int64_t{rows} * channels;
}

// The primal estimate max(lowerBound, source - lambda * L(r, s)) of column j (with
// weights max(lowerBound, source - L(r, s)), L spaced as the grid is), every
// channel: channel c into estimate + outStride * c (rows elements).
void fgpChannelEstimateColumn(SimdPath path, const FgpChannelProblem& problem, const double* r,
                              const double* s, std::int32_t j, double* estimate,
                              std::int64_t outStride);

// Iterations one wavefront sweeps together, each one column behind the previous,
// so that an image too large for the cache is streamed once per this many.
constexpr std::int32_t fgpChannelWavefrontDepth = 4;

// Elements of scratch a wavefront needs: two estimate columns per iteration.
inline std::int64_t fgpChannelWavefrontCount(std::int32_t rows, std::int32_t channels) {
    return 2 * fgpChannelWavefrontDepth * fgpChannelColumnCount(rows, channels);
}

// The columns [begin, end) one worker sweeps while others sweep the columns beside
// it, with its ghosts: copies of the columns [ghostBegin, begin) and [end, ghostEnd)
// of the field (r, s, pPrev and qPrev, column after column) as they were before the
// sweep, ghostBegin = max(0, begin - fgpChannelWavefrontDepth) and ghostEnd =
// min(cols, end + fgpChannelWavefrontDepth). The sweep repeats in the ghosts what
// the neighbours compute there and the band's own columns read; it writes the
// field only in [begin, end). The whole image is the band {0, cols, 0, cols}.
template <class T>
struct FgpChannelBandOf {
    std::int32_t begin;
    std::int32_t end;
    std::int32_t ghostBegin;
    std::int32_t ghostEnd;
    FgpChannelFieldOf<T> leftGhost;
    FgpChannelFieldOf<T> rightGhost;
};

using FgpChannelBand = FgpChannelBandOf<double>;

// `depth` (1 .. fgpChannelWavefrontDepth) iterations over a band, with
// extrapolation weights weights[0 .. depth - 1] in order: after it the band's
// columns hold the bits of as many iterations over the whole image, one at a
// time. scratch holds fgpChannelWavefrontCount elements.
void fgpChannelWavefront(SimdPath path, const FgpChannelProblem& problem,
                         const FgpChannelField& field, const FgpChannelBand& band,
                         const double* weights, std::int32_t depth, double* scratch);

struct FgpChannelBuild {
    void (*estimateColumn)(const FgpChannelProblem& problem, const double* r, const double* s,
                           std::int32_t j, double* estimate, std::int64_t outStride);
    void (*wavefront)(const FgpChannelProblem& problem, const FgpChannelField& field,
                      const FgpChannelBand& band, const double* weights, std::int32_t depth,
                      double* scratch);
};

extern const FgpChannelBuild fgpChannelScalarBuild;
#if TVMEX_X86_SIMD
extern const FgpChannelBuild fgpChannelSse2Build;
extern const FgpChannelBuild fgpChannelAvx2Build;
#endif

struct TVChannelGapProblem;

// The coupled gap's column sums of columns [begin, end) (tv_channel_gap.h) in lane
// groups (fgp_channel_gap_body.h), for an edge rule with a fused pass: the bits of
// its plain form. scratch holds tvChannelGapScratchCount doubles.
void fgpChannelGapColumnSums(SimdPath path, const TVChannelGapProblem& problem, std::int32_t begin,
                             std::int32_t end, double* objectiveSums, double* gapSums,
                             double* scratch);

struct FgpChannelGapBuild {
    void (*columnSums)(const TVChannelGapProblem& problem, std::int32_t begin, std::int32_t end,
                       double* objectiveSums, double* gapSums, double* scratch);
};

extern const FgpChannelGapBuild fgpChannelGapScalarBuild;
#if TVMEX_X86_SIMD
extern const FgpChannelGapBuild fgpChannelGapSse2Build;
extern const FgpChannelGapBuild fgpChannelGapAvx2Build;
#endif
