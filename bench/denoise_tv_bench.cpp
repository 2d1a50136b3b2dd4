// denoiseTV core benchmarks, kernel figures that exclude set-up (the state is
// built and warmed before the timed loop, as in smoothen_bench.cpp): ns per pixel
// per iteration of the slice denoiser under both boundaries and of the coupled
// volume denoiser (fused pass and plain steps), and ns per pixel of one evaluation
// of the duality gap (lane groups and plain form).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_images.h"
#include "constraint_projection.h"
#include "tv2d_denoiser.h"
#include "tv3d_denoiser.h"
#include "slice_kernels.h"
#include "tv_duality_gap.h"

namespace {

// Times the denoisers' iterations and the duality gap's column sums on natural images. Each
// benchmark loads its image, skips with the error text if that fails, builds its denoiser, runs
// some untimed iterations and then enters the timed loop. The counter divides the time by pixels
// and, for the denoisers, by the iterations of one pass, so figures for different sizes and
// iteration counts compare directly. The registration at the end picks the kernels that suit each
// size.
constexpr std::int32_t warmUpIterations = 20;
// Iterations inside one pass of the timed loop, not the number of passes, which the library
// chooses from the minimum time.
constexpr std::int32_t timedIterations = 40;

const char* boundaryName(TVBoundary boundary) {
    return boundary == TVBoundary::replicate ? "replicate" : "zero";
}

}  // namespace

// Has external linkage, unlike the other kernels here, because the colour benchmarks call it too,
// with the three channels as slices. Each slice gets its own denoiser, so its state carries over
// from warm-up to timing without mixing with that of other slices.
void slicesOneByOne(benchmark::State& state, BenchSize size, TVBoundary boundary) {
    const BenchImage image = benchImage("natural", size.rows, size.cols, size.slices);
    if (!image.error.empty()) {
        state.SkipWithError(image.error.c_str());
        return;
    }
    const ThresholdConstraintProjectionFunc projection(-INFINITY);
    std::vector<TV2DDenoiser*> denoisers;
    for (std::int32_t k = 0; k < size.slices; ++k)
        denoisers.push_back(new TV2DDenoiser(size.rows, size.cols, &projection, boundary));
    // The 64-bit factor keeps the offset sliceSize * k out of 32-bit arithmetic; for 256 x 256
    // slices, slice 3 starts at double 196608.
    const std::int64_t sliceSize = std::int64_t{size.rows} * size.cols;
    std::vector<double> target(image.data.size());
    const auto run = [&](std::int32_t iterations) {
        for (std::int32_t k = 0; k < size.slices; ++k)
            denoisers[k]->denoise(image.data.data() + sliceSize * k, benchLambda, iterations,
                                  target.data() + sliceSize * k);
    };
    run(warmUpIterations);
    for (auto _ : state) {
        run(timedIterations);
        // Nothing reads target afterwards, so these two calls make the compiler treat its contents
        // as used and keep the stores.
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    // The vector holds owning raw pointers; the early return for a missing image comes before the
    // first allocation, so this loop is the only release needed.
    for (TV2DDenoiser* denoiser : denoisers) delete denoiser;
    setPerPixel(state, size, timedIterations);
}

namespace {

void volume(benchmark::State& state, BenchSize size, TVBoundary boundary, bool plain) {
    const BenchImage image = benchImage("natural", size.rows, size.cols, size.slices);
    if (!image.error.empty()) {
        state.SkipWithError(image.error.c_str());
        return;
    }
    TV3DDenoiser denoiser(size.rows, size.cols, size.slices, -INFINITY, boundary);
    std::vector<double> target(image.data.size());
    const auto run = [&](std::int32_t iterations) {
        if (plain) denoiser.denoiseReference(image.data.data(), benchLambda, iterations, target.data());
        else denoiser.denoise(image.data.data(), benchLambda, iterations, target.data());
    };
    // The plain form does 2 iterations per pass instead of 40. The same variable goes to
    // setPerPixel, so both forms still report time per pixel and iteration; changing one without
    // the other would skew the figure.
    const std::int32_t iterations = plain ? 2 : timedIterations;
    run(plain ? 2 : warmUpIterations);
    for (auto _ : state) {
        run(iterations);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    setPerPixel(state, size, iterations);
}

// One gap evaluation of a slice after the warm-up iterations.
void gap(benchmark::State& state, BenchSize size, bool plain) {
    const BenchImage image = benchImage("natural", size.rows, size.cols, 1);
    if (!image.error.empty()) {
        state.SkipWithError(image.error.c_str());
        return;
    }
    const ThresholdConstraintProjectionFunc projection(-INFINITY);
    TV2DDenoiser denoiser(size.rows, size.cols, &projection, TVBoundary::replicate);
    std::vector<double> target(image.data.size());
    denoiser.denoise(image.data.data(), benchLambda, warmUpIterations, target.data());
    // The problem points into image, target and the denoiser's own arrays, so all three must
    // outlive the loop, and the denoiser must not run again while the sums are timed.
    const TVGapProblem problem{image.data.data(), target.data(), denoiser.projectedDualRows(),
                               denoiser.projectedDualCols(), nullptr, size.rows, size.cols, 1,
                               benchLambda, -INFINITY, TVBoundary::replicate};
    // Two arrays of cols doubles laid end to end: for 2048 columns the vector has 4096 entries and
    // the second array starts at entry 2048.
    std::vector<double> sums(2 * std::int64_t{size.cols});
    std::vector<double> scratch(tvGapColumnScratchCount(size.rows));
    for (auto _ : state) {
        if (plain) {
            tvGapColumnSumsReference(problem, 0, size.cols, sums.data(), sums.data() + size.cols,
                                     scratch.data());
        } else {
            tvGapColumnSums(problem, 0, size.cols, sums.data(), sums.data() + size.cols,
                            scratch.data());
        }
        benchmark::DoNotOptimize(sums.data());
        benchmark::ClobberMemory();
    }
    // One pass is one evaluation, not a number of iterations, hence the factor 1 and a counter
    // name without the iteration part.
    setPerPixel(state, {size.rows, size.cols, 1}, 1, "ns_per_px");
}

}  // namespace

void registerDenoiseTVBenchmarks() {
    for (const BenchSize& size : benchSizes()) {
        const std::string suffix = "/natural/" + sizeName(size);
        for (TVBoundary boundary : {TVBoundary::zero, TVBoundary::replicate}) {
            benchmark::RegisterBenchmark(
                ("denoiseTV/slices_" + std::string(boundaryName(boundary)) + suffix).c_str(),
                slicesOneByOne, size, boundary)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.5);
        }
        // Of the shared sizes only 256 x 256 x 64 takes this branch; the five single images get
        // the gap benchmarks instead, which evaluate one slice.
        if (size.slices > 1) {
            for (TVBoundary boundary : {TVBoundary::zero, TVBoundary::replicate}) {
                benchmark::RegisterBenchmark(
                    ("denoiseTV/volume_" + std::string(boundaryName(boundary)) + suffix).c_str(),
                    volume, size, boundary, false)
                    ->Unit(benchmark::kMillisecond)
                    ->MinTime(0.5);
            }
            // A fixed count of 2 passes replaces the minimum time, so with 2 iterations per pass
            // the plain steps are timed over 4 iterations in all.
            benchmark::RegisterBenchmark(("denoiseTV/volume_replicate_plain" + suffix).c_str(),
                                         volume, size, TVBoundary::replicate, true)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(2);
        } else {
            benchmark::RegisterBenchmark(("denoiseTV/gap" + suffix).c_str(), gap, size, false)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.2);
            benchmark::RegisterBenchmark(("denoiseTV/gap_plain" + suffix).c_str(), gap, size, true)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.2);
        }
    }
}
