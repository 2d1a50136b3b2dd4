// TVChannelDenoiser: total-variation denoising of one colour image (rows x cols
// pixels of `channels` values) whose channels share one isotropic TV, by fast
// gradient projection (FGP) on the dual problem.
//
// It approximates the minimiser of 1/2 ||x - b||^2 + lambda TV(x) over x >= lowerBound,
// TV(x) the sum over pixels of |(x_c - x_c(i+1), x_c - x_c(j+1))_{c = 0 .. C-1}|, the
// norm of R^{2C}, under the chosen boundary (tv_boundary.h): the channels share
// their edges. The dual field (r_c, s_c) takes projected gradient steps of size
// 1 / (8 lambda) (|D|^2 <= 8 for every channel, which has its own differences), each
// pixel projected onto the unit ball of R^{2C}, with the momentum sequence of the
// slice denoiser. With one channel every bit is TV2DDenoiser's.
//
// Weights and spacing (tv_weighting.h): an image may carry a lambda per pixel,
// shared by its channels (the sum over pixels of lambda_e |D y|_e, the dual field
// not scaled, each pixel's 2C components projected onto the ball of radius
// lambda_e), and the denoiser a grid spacing (hy, hx): the differences are divided
// by it and the step is 1 / |D|^2, |D|^2 <= 4/hy^2 + 4/hx^2 (times 1 / lambda
// without weights). With one channel the bits are those of TV2DDenoiser weighed
// with the same weights and spacing.
//
// Images: the source and the result hold channel c of pixel (i, j) at
// i + rows * j + channelStride * c (the host's x(:, :, c), or x(:, :, p, c) of a
// stack). State persists between calls: k1 then k2 iterations equal k1 + k2 in one
// call; restart() begins a new image.
#pragma once

#include <cstdint>

#include "fgp_channel_kernels.h"
#include "fgp_kernels.h"
#include "heap_array.h"
#include "simd_path.h"
#include "tv_boundary.h"
#include "tv_weighting.h"
#include "worker_team.h"
#include "zeroed_block.h"

// Where an image lies: source and target (distinct) with their channel stride, and
// its lambda per pixel (rows x cols values >= 0 and finite, pixel (i, j) at
// i + rows * j) or nullptr (the lambda of each call). An image must keep the same
// weighting from its first iteration on: a field of one means nothing to another.
struct TVChannelImage {
    const double* source;
    double* target;
    std::int64_t channelStride;
    const double* weights = nullptr;
};

// Read-only access to the iteration state, for tests. Defined by the tests.
struct TVChannelDenoiserInspector;

class TVChannelDenoiser final {
public:
    // Obtains one zero-filled block for the four working arrays (rows * cols *
    // channels doubles each) and the estimate columns and ghosts of up to
    // `workers` workers.
    // Throws nothing: when memory cannot be obtained, obtainedMemory() is false and
    // the denoiser must not be used.
    // spacing: the grid's (rows and cols; its slices are not used).
    TVChannelDenoiser(std::int32_t rows, std::int32_t cols, std::int32_t channels,
                      double lowerBound, TVBoundary boundary, std::int32_t workers = 1,
                      const TVSpacing& spacing = TVSpacing{}) noexcept;
    TVChannelDenoiser(const TVChannelDenoiser&) = delete;
    TVChannelDenoiser& operator=(const TVChannelDenoiser&) = delete;

    bool obtainedMemory() const noexcept { return obtained; }

    // Runs `iterations` iterations (none when <= 0) from the state the last call
    // left, then writes the final estimate into image.target, with the fused pass
    // (fgp_channel_body.h) on the widest instruction set; denoiseOn on a chosen one.
    // Both leave the bits of denoiseReference.
    void denoise(const TVChannelImage& image, double lambda, std::int32_t iterations);
    void denoiseOn(SimdPath path, const TVChannelImage& image, double lambda,
                   std::int32_t iterations);

    // The iterations without the final estimate (image.target indeterminate).
    void iterate(const TVChannelImage& image, double lambda, std::int32_t iterations);

    // The same on a team of at most `workers` workers (the constructor's), each
    // calling with its own member and momentum (starting at {1, 0}): the columns
    // split into bands that sweep up to fgpChannelWavefrontDepth iterations side
    // by side, two barriers per sweep. The bits of denoise for any team.
    void iterateOnTeam(TeamMember& member, FgpMomentum& momentum, const TVChannelImage& image,
                       double lambda, std::int32_t iterations);
    // The final estimate of the member's columns, into image.target.
    void finalEstimateOnTeam(TeamMember& member, const TVChannelImage& image, double lambda);

    // The plain form, each step a full pass in its written order.
    void denoiseReference(const TVChannelImage& image, double lambda, std::int32_t iterations);

    // Back to the state before the first iteration (the field +0.0, the momentum
    // initial), for the next image; restartOnTeam clears the member's columns.
    void restart();
    void restartOnTeam(TeamMember& member);

    // The dual field as the last iteration projected it onto the unit ball (the
    // ball of radius lambda_e with weights; +0.0 before the first), channel c of pixel (i, j) at i + rows * (c + channels * j).
    const double* projectedDualRows() const { return pPrev; }
    const double* projectedDualCols() const { return qPrev; }

    // What the constructor obtains for a team of `workers`, in this order (the
    // zero-filled block of the four arrays, then every worker's columns), and its
    // bytes as the system or heap hold them (none for negative extents).
    struct MemoryPlan {
        ZeroedPiece<double> arrays;
        HeapPiece<double> columns;

        std::uint64_t bytes() const noexcept { return arrays.bytes() + columns.bytes(); }
    };
    static MemoryPlan memoryPlan(std::int32_t rows, std::int32_t cols, std::int32_t channels,
                                 std::int32_t workers);
    static std::uint64_t workingMemoryBytes(std::int32_t rows, std::int32_t cols,
                                            std::int32_t channels, std::int32_t workers = 1);

private:
    friend struct TVChannelDenoiserInspector;

    FgpChannelProblem problemOf(const TVChannelImage& image, double lambda) const;
    double* scratchOf(std::int32_t worker) const;
    void iterateOn(SimdPath path, const TVChannelImage& image, double lambda,
                   std::int32_t iterations);
    void iterateReference(const TVChannelImage& image, double lambda, std::int32_t iterations);
    void primalStep(const TVChannelImage& image, double lambda) const;
    void dualStep(const TVChannelImage& image, double lambda);
    void projectAndExtrapolate(const TVChannelImage& image, double c);

    ZeroedBlock arrays;          // r, s, pPrev, qPrev, each staggered within its page
    HeapArray<double> columns;   // per worker: its wavefront's estimate columns and ghosts
    bool obtained = false;
    double* r = nullptr;
    double* s = nullptr;
    double* pPrev = nullptr;
    double* qPrev = nullptr;
    double t = 1.0;
    double tNext = 0.0;
    std::int32_t rows;
    std::int32_t cols;
    std::int32_t channels;
    std::int32_t workers;
    std::int64_t count;  // rows * cols * channels
    double lowerBound;
    TVBoundary boundary;
    TVSpacing spacing;
};
