// Coupled colour ('channels') beside channel by channel ('slices') on noisy colour
// photos (natural_<rows>x<cols>x3.f64, written by bench/make_colour_images.py):
//   colour/kernel/...  the cores' iterations alone, ns per value (pixel and
//                      channel) per iteration, state built and warmed before the
//                      timed loop (set-up excluded): three TV2DDenoiser, one per
//                      channel, against one TVChannelDenoiser; and the plain steps;
//   colour/call/...    whole calls of denoiseTV's extension through the stand-in
//                      host, a fresh input each call, 100 iterations without a
//                      tolerance, on 1 and 4 threads (everything the call does).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_images.h"
#include "slice_kernels.h"
#include "tv_channel_denoiser.h"
#include "whole_calls.h"

namespace {

constexpr std::int32_t channels = 3;
constexpr std::int32_t warmUpIterations = 20;
constexpr std::int32_t timedIterations = 40;
constexpr std::int32_t callIterations = 100;

// The channels one after the other, each its own slice.
void kernelSlices(benchmark::State& state, BenchSize size) {
    slicesOneByOne(state, {size.rows, size.cols, channels}, TVBoundary::replicate);
}

void kernelChannels(benchmark::State& state, BenchSize size, bool plain) {
    const BenchImage image = benchImage("natural", size.rows, size.cols, channels);
    if (!image.error.empty()) {
        state.SkipWithError(image.error.c_str());
        return;
    }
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

void call(benchmark::State& state, BenchSize size, double coupling, double threads) {
    const BenchImage image = benchImage("natural", size.rows, size.cols, channels);
    if (!image.error.empty()) {
        state.SkipWithError(image.error.c_str());
        return;
    }
    const standin::Extents extents{static_cast<mwSize>(size.rows), static_cast<mwSize>(size.cols),
                                   static_cast<mwSize>(channels)};
    std::vector<standin::ArrayPtr> parameters;
    const double values[] = {benchLambda, double(callIterations), 0.0, -INFINITY, 1.0, coupling, threads};
    for (const double value : values)
        parameters.push_back(standin::makeScalar(value));
    for (auto _ : state) {
        state.PauseTiming();
        standin::ArrayPtr x = standin::makeDoubles(extents, image.data);
        std::vector<const mxArray*> inputs{x.get()};
        for (const standin::ArrayPtr& parameter : parameters) inputs.push_back(parameter.get());
        state.ResumeTiming();
        standin::CallResult result = benchModules().denoiseTV.call(1, inputs);
        state.PauseTiming();
        if (result.failed) state.SkipWithError(result.errorMessage.c_str());
        benchmark::DoNotOptimize(result.outputs.data());
        result = standin::CallResult();
        x.reset();
        state.ResumeTiming();
    }
    setPerPixel(state, {size.rows, size.cols, channels}, callIterations);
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
        for (const double threads : {1.0, 4.0}) {
            const std::string team = "/T" + std::to_string(int(threads));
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
