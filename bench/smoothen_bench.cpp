// smoothen benchmarks: ns per pixel per iteration of the production denoiser (the
// widest path through TV2DOn3DDenoiser, as the gateway runs it), of the narrower
// paths at 512 x 512, and of the plain four-step form.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench_images.h"
#include "constraint_projection.h"
#include "simd_path.h"
#include "tv2d_denoiser.h"
#include "tv2d_on3d_denoiser.h"

namespace {

// Times a denoiser in three forms on the same kinds of image. Each benchmark function builds its
// image and denoiser, runs a warm-up outside the timed loop, then repeats a fixed number of
// iterations on the same denoiser and target and reports the time per pixel and iteration.
// Registration pairs the whole-image and plain forms for every kind and size, and adds runs on a
// chosen instruction path for some sizes.
constexpr std::int32_t warmUpIterations = 20;  // past the first, atypical iterations

void smoothenOurs(benchmark::State& state, std::string kind, BenchSize size) {
    const BenchImage image = benchImage(kind, size.rows, size.cols, size.slices);
    if (!image.error.empty()) {
        state.SkipWithError(image.error.c_str());
        return;
    }
    // The denoiser receives the projection's address, so the projection is declared first and is
    // destroyed last.
    const ThresholdConstraintProjectionFunc projection(0.0);
    TV2DOn3DDenoiser denoiser(size.rows, size.cols, size.slices, &projection);
    std::vector<double> target(image.data.size());
    denoiser.denoise(image.data.data(), benchLambda, warmUpIterations, target.data());
    const std::int32_t iterations = 40;  // calls run hundreds; the final step is included
    for (auto _ : state) {
        denoiser.denoise(image.data.data(), benchLambda, iterations, target.data());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    // The count must match the one run in the loop, since it divides the time: at 512 x 512 x 1, a
    // timed pass covers 512 * 512 * 40 = 10485760 pixel iterations.
    setPerPixel(state, size, iterations);
}

// Works on a single slice through TV2DDenoiser directly, because denoiseOn takes the path to run
// as an argument.
void smoothenOnPath(benchmark::State& state, std::string kind, BenchSize size, SimdPath path) {
    const BenchImage image = benchImage(kind, size.rows, size.cols, 1);
    // Two causes share this skip, and an image error is reported ahead of an unsupported path.
    // Checking support first keeps denoiseOn from being asked for a path this processor lacks.
    if (!image.error.empty() || !simdPathSupported(path)) {
        state.SkipWithError(image.error.empty() ? "path not supported" : image.error.c_str());
        return;
    }
    const ThresholdConstraintProjectionFunc projection(0.0);
    TV2DDenoiser denoiser(size.rows, size.cols, &projection);
    std::vector<double> target(image.data.size());
    denoiser.denoiseOn(path, image.data.data(), benchLambda, warmUpIterations, target.data());
    const std::int32_t iterations = 40;
    for (auto _ : state) {
        denoiser.denoiseOn(path, image.data.data(), benchLambda, iterations, target.data());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    setPerPixel(state, size, iterations);
}

void smoothenReference(benchmark::State& state, std::string kind, BenchSize size) {
    const BenchImage image = benchImage(kind, size.rows, size.cols, size.slices);
    if (!image.error.empty()) {
        state.SkipWithError(image.error.c_str());
        return;
    }
    const ThresholdConstraintProjectionFunc projection(0.0);
    std::vector<std::unique_ptr<TV2DDenoiser>> slices;
    // Each slice gets its own denoiser, so the warm-up and the timed run of slice k use the same
    // object.
    for (std::int32_t k = 0; k < size.slices; ++k)
        slices.push_back(std::make_unique<TV2DDenoiser>(size.rows, size.cols, &projection));
    // Widened before multiplying so that the offsets are computed in 64 bits. Slice k starts at
    // sliceSize * k: with 256 x 256 slices, slice 2 starts at element 131072.
    const std::int64_t sliceSize = std::int64_t{size.rows} * size.cols;
    std::vector<double> target(image.data.size());
    const auto run = [&](std::int32_t iterations) {
        for (std::int32_t k = 0; k < size.slices; ++k)
            slices[k]->denoiseReference(image.data.data() + sliceSize * k, benchLambda,
                                        iterations, target.data() + sliceSize * k);
    };
    run(2);  // the plain form is slow; a short warm-up only
    const std::int32_t iterations = 1;
    for (auto _ : state) {
        run(iterations);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    setPerPixel(state, size, iterations);
}

}  // namespace

void registerSmoothenBenchmarks() {
    for (const std::string kind : {"random", "natural"}) {
        for (const BenchSize& size : benchSizes()) {
            const std::string suffix = "/" + kind + "/" + sizeName(size);
            // Converting the first factor makes the whole product floating point, so large volumes
            // cannot overflow a 32-bit integer.
            const double pixels = double(size.rows) * size.cols * size.slices;
            benchmark::RegisterBenchmark(("smoothen/ours" + suffix).c_str(), smoothenOurs, kind, size)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.5);
            // The plain form takes ~0.5 s per iteration at 2048 x 2048: few repetitions.
            auto* reference = benchmark::RegisterBenchmark(("smoothen/reference" + suffix).c_str(),
                                                           smoothenReference, kind, size)
                                  ->Unit(benchmark::kMillisecond);
            // A fixed count replaces the minimum time for large images: 2048 x 2048 is 4194304
            // pixels and runs three times, while 512 x 512 is 262144 and runs for at least 0.5 s.
            if (pixels >= 1e6) reference->Iterations(3);
            else reference->MinTime(0.5);
            if (size.rows == 512 && size.slices == 1) {
                for (SimdPath path : {SimdPath::sse2, SimdPath::scalar}) {
                    benchmark::RegisterBenchmark(
                        ("smoothen/ours_" + std::string(simdPathName(path)) + suffix).c_str(),
                        smoothenOnPath, kind, size, path)
                        ->Unit(benchmark::kMillisecond)
                        ->MinTime(0.5);
                }
            }
        }
    }
}
