// The duality gap of coupled channels (TVChannelDenoiser): the certificate of
// tv_duality_gap.h for TV(y) = sum over pixels of |D y| in R^{2C}.
//
// Per pixel, in the form of tv_duality_gap.h with every sum over the channels taken
// channel after channel (row difference, then column difference):
//   objective: sum_c 1/2 (y_c - b_c)^2 + lambda |D y|,
//   gap:       sum_c 1/2 (y_c - x_c)((y_c - b_c) + (x_c - b_c)) + lambda (|D y| - <D x, p>),
// x = max(lowerBound, b - lambda L p), every difference scaled by sigma. With a
// lambda per pixel (the dual not scaled, |p| <= lambda_e) x = max(lowerBound,
// b - L p) and the lambda terms are (sigma lambda_e) |D y| and (sigma lambda_e) |D y|
// - sigma <D x, p>; on a spaced grid every difference (of y, of x and the
// divergence's) is multiplied by its axis's 1/h, as in tv_duality_gap.cpp. Columns are
// summed as tvGapColumnSums sums them (four partial sums by row modulo 4), so a
// single channel gives the bits of the slice gap, and any split of the columns the
// same sums.
#pragma once

#include <cstdint>

#include "simd_path.h"
#include "tv_boundary.h"
#include "tv_weighting.h"

struct TVChannelGapProblem {
    const double* source;       // b, channel c of pixel (i, j) at i + rows j + channelStride c
    const double* estimate;     // y, laid out as b
    std::int64_t channelStride;
    const double* dualRows;     // p, channel c of pixel (i, j) at i + rows (c + channels j)
    const double* dualCols;
    std::int32_t rows;
    std::int32_t cols;
    std::int32_t channels;
    double lambda;
    double lowerBound;
    TVBoundary boundary;
    double scale = 1.0;         // sigma (tvGapScale)
    // lambda per pixel (rows x cols, pixel (i, j) at i + rows j; lambda above then
    // unused) or nullptr; the grid spacing (rows and cols).
    const double* weights = nullptr;
    TVSpacing spacing{};
};

// Doubles of scratch the column sums need: two columns of x(p), every channel.
inline std::int64_t tvChannelGapScratchCount(std::int32_t rows, std::int32_t channels) {
    return 2 * std::int64_t{rows} * channels;
}

// The objective and gap sums of columns [begin, end) into objectiveSums[j] and
// gapSums[j]; add them with tvGapTotal(cols, ...). On the widest instruction set the
// processor has; tvChannelGapColumnSumsOn on a chosen one (lane groups,
// fgp_channel_gap_body.h, for the rules with a fused pass), tvChannelGapColumnSumsReference
// the plain form. All give the same bits.
void tvChannelGapColumnSums(const TVChannelGapProblem& problem, std::int32_t begin,
                            std::int32_t end, double* objectiveSums, double* gapSums,
                            double* scratch);
void tvChannelGapColumnSumsOn(SimdPath path, const TVChannelGapProblem& problem,
                              std::int32_t begin, std::int32_t end, double* objectiveSums,
                              double* gapSums, double* scratch);
void tvChannelGapColumnSumsReference(const TVChannelGapProblem& problem, std::int32_t begin,
                                     std::int32_t end, double* objectiveSums, double* gapSums,
                                     double* scratch);

// The largest |b| of the image, every channel (tvLargestMagnitude of each plane).
double tvChannelLargestMagnitude(const double* source, std::int32_t rows, std::int32_t cols,
                                 std::int32_t channels, std::int64_t channelStride);
