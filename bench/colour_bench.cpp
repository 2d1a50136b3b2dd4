// Coupled colour ('channels') beside channel by channel ('slices') on noisy colour
// photos (natural_<rows>x<cols>x3.f64, written by bench/make_colour_images.py):
//   colour/kernel/...  the cores' iterations alone, ns per value (pixel and
//                      channel) per iteration, state built and warmed before the
//                      timed loop (set-up excluded): three TV2DDenoiser, one per
//                      channel, against one TVChannelDenoiser; and the plain steps;
//   colour/gap/...     one evaluation of the coupled gap's column sums, ns per
//                      value, its plain form against its lane form on the widest
//                      instruction set, on the state of 20 iterations (set-up
//                      excluded);
//   colour/call/...    whole calls of denoiseTV's extension through the stand-in
//                      host, a fresh input each call, 100 iterations without a
//                      tolerance, on 1 and 4 threads (everything the call does);
//   colour/stop/...    the same with the front end's default stop (at most 1000
//                      iterations, certified RMS distance 2.5e-3 of the range of
//                      x), and, where TVMEX_BENCH_BASELINE_DENOISETV names another
//                      build of the extension, that build's calls beside them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_images.h"
#include "slice_kernels.h"
#include "tv_channel_denoiser.h"
#include "tv_channel_gap.h"
#include "tv_duality_gap.h"
#include "whole_calls.h"

namespace {

constexpr std::int32_t channels = 3;
constexpr std::int32_t warmUpIterations = 20;
constexpr std::int32_t timedIterations = 40;
constexpr std::int32_t callIterations = 100;

// Whether the photo is missing (the benchmark then skipped with the reason).
bool skipped(benchmark::State& state, const BenchImage& image) {
    if (image.error.empty()) return false;
    state.SkipWithError(image.error.c_str());
    return true;
}

// The channels one after the other, each its own slice.
void kernelSlices(benchmark::State& state, BenchSize size) {
    slicesOneByOne(state, {size.rows, size.cols, channels}, TVBoundary::replicate);
}

void kernelChannels(benchmark::State& state, BenchSize size, bool plain) {
    const BenchImage image = benchImage("natural", size.rows, size.cols, channels);
    if (skipped(state, image)) return;
    TVChannelDenoiser denoiser(size.rows, size.cols, channels, -INFINITY, TVBoundary::replicate);
    std::vector<double> target(image.data.size());
    const TVChannelImage where{image.data.data(), target.data(), std::int64_t{size.rows} * size.cols};
    const auto run = [&](std::int32_t iterations) {
        if (plain) denoiser.denoiseReference(where, benchLambda, iterations);
        else denoiser.denoise(where, benchLambda, iterations);
    };
    const std::int32_t iterations = plain ? 4 : timedIterations;
    run(warmUpIterations);
    for (auto _ : state) {
        run(iterations);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    setPerPixel(state, {size.rows, size.cols, channels}, iterations);
}

void gapSums(benchmark::State& state, BenchSize size, bool plain) {
    const BenchImage image = benchImage("natural", size.rows, size.cols, channels);
    if (skipped(state, image)) return;
    TVChannelDenoiser denoiser(size.rows, size.cols, channels, -INFINITY, TVBoundary::replicate);
    std::vector<double> target(image.data.size());
    const std::int64_t plane = std::int64_t{size.rows} * size.cols;
    denoiser.denoise({image.data.data(), target.data(), plane}, benchLambda, warmUpIterations);
    TVChannelGapProblem gap{image.data.data(), target.data(), plane, denoiser.projectedDualRows(),
                            denoiser.projectedDualCols(), size.rows, size.cols, channels,
                            benchLambda, -INFINITY, TVBoundary::replicate};
    gap.scale = tvGapScale(tvChannelLargestMagnitude(gap.source, size.rows, size.cols, channels, plane),
                           benchLambda, -INFINITY);
    std::vector<double> sums(2 * std::int64_t{size.cols});
    std::vector<double> scratch(tvChannelGapScratchCount(size.rows, channels));
    for (auto _ : state) {
        if (plain)
            tvChannelGapColumnSumsReference(gap, 0, size.cols, sums.data(), sums.data() + size.cols,
                                            scratch.data());
        else
            tvChannelGapColumnSums(gap, 0, size.cols, sums.data(), sums.data() + size.cols, scratch.data());
        benchmark::DoNotOptimize(sums.data());
        benchmark::ClobberMemory();
    }
    setPerPixel(state, {size.rows, size.cols, channels}, 1);
}

// The range of the finite values, as the front end's default stop takes it.
double rangeOf(const std::vector<double>& x) {
    double low = INFINITY, high = -INFINITY;
    for (const double v : x)
        if (std::isfinite(v)) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    return high > low ? high - low : 1.0;
}

void timeCalls(benchmark::State& state, const standin::MexModule& module, BenchSize size,
               const std::vector<double>& values, std::int32_t iterations) {
    const BenchImage image = benchImage("natural", size.rows, size.cols, channels);
    if (skipped(state, image)) return;
    const standin::Extents extents{static_cast<mwSize>(size.rows), static_cast<mwSize>(size.cols),
                                   static_cast<mwSize>(channels)};
    std::vector<standin::ArrayPtr> parameters;
    for (const double value : values)
        parameters.push_back(standin::makeScalar(value == -1.0 ? 2.5e-3 * rangeOf(image.data) : value));
    for (auto _ : state) {
        state.PauseTiming();
        standin::ArrayPtr x = standin::makeDoubles(extents, image.data);
        std::vector<const mxArray*> inputs{x.get()};
        for (const standin::ArrayPtr& parameter : parameters) inputs.push_back(parameter.get());
        state.ResumeTiming();
        standin::CallResult result = module.call(1, inputs);
        state.PauseTiming();
        if (result.failed) state.SkipWithError(result.errorMessage.c_str());
        benchmark::DoNotOptimize(result.outputs.data());
        result = standin::CallResult();
        x.reset();
        state.ResumeTiming();
    }
    setPerPixel(state, {size.rows, size.cols, channels}, iterations);
}

void call(benchmark::State& state, BenchSize size, double coupling, double threads) {
    timeCalls(state, benchModules().denoiseTV, size,
              {benchLambda, double(callIterations), 0.0, -INFINITY, 1.0, coupling, threads},
              callIterations);
}

// The default stop: the inputs the front end passes without options (rmsTolerance
// marked -1, replaced by its value for the image). Figures per value and call.
void stopCall(benchmark::State& state, const standin::MexModule* module, BenchSize size,
              double threads) {
    timeCalls(state, *module, size,
              {benchLambda, 1000.0, 0.0, -INFINITY, 1.0, 2.0, threads, 0.0, 0.0, -1.0}, 1);
}

const standin::MexModule* baselineModule() {
    static const char* path = std::getenv("TVMEX_BENCH_BASELINE_DENOISETV");
    static const std::unique_ptr<standin::MexModule> module(
        path != nullptr ? new standin::MexModule(path) : nullptr);
    return module.get();
}

}  // namespace

void registerColourBenchmarks() {
    const BenchSize sizes[] = {{256, 256, 3}, {512, 512, 3}, {400, 600, 3}};
    for (const BenchSize& size : sizes) {
        const std::string suffix = "/" + sizeName(size);
        benchmark::RegisterBenchmark(("colour/kernel/slices" + suffix).c_str(), kernelSlices, size)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("colour/kernel/channels" + suffix).c_str(), kernelChannels,
                                     size, false)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("colour/kernel/channels_plain" + suffix).c_str(),
                                     kernelChannels, size, true)
            ->Unit(benchmark::kMillisecond);
        for (const bool plain : {true, false})
            benchmark::RegisterBenchmark(("colour/gap/" + std::string(plain ? "plain" : "lanes") + suffix).c_str(),
                                         gapSums, size, plain)
                ->Unit(benchmark::kMillisecond);
        for (const double threads : {1.0, 4.0}) {
            const std::string team = "/T" + std::to_string(int(threads));
            benchmark::RegisterBenchmark(("colour/stop/channels" + suffix + team).c_str(), stopCall,
                                         &benchModules().denoiseTV, size, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            if (baselineModule() != nullptr)
                benchmark::RegisterBenchmark(("colour/stop/baseline" + suffix + team).c_str(), stopCall,
                                             baselineModule(), size, threads)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            benchmark::RegisterBenchmark(("colour/call/slices" + suffix + team).c_str(), call, size,
                                         0.0, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("colour/call/channels" + suffix + team).c_str(), call,
                                         size, 2.0, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
}
