// Single against double precision, side by side in one run (bench/run_precision.sh
// interleaves the repetitions):
//  - precision/kernel/<element>/<size>: the slice denoiser's fused pass on one
//    thread, ns per pixel and iteration, state built and warmed before the timed
//    loop (set-up excluded);
//  - precision/gap/<element>/<size>: one evaluation of the duality gap, ns per
//    pixel (single: formed in double from the float arrays, plain form);
//  - precision/call/<element>/<size>/it<N>/t<T>: whole calls of denoiseTV's
//    extension through the stand-in host, as a host makes them (fresh x of that
//    class and fresh output every call; everything in the call timed), 'zero',
//    'slices', 'Tolerance' 0, no bound, on T threads; the report takes the cost per
//    iteration from the difference of N = 200 and N = 40, which cancels what a
//    call pays once (set-up excluded that way), and shows the working memory the
//    core states for the call (working_MiB).
// The same three for a volume, 'Coupling' 'volume' (precision/volume-kernel: the
// volume denoiser's fused pass on one thread; precision/volume-gap: the volume's gap;
// precision/call/.../volume: its whole calls). precision/gap-plain/single and
// precision/volume-gap-plain/single: a single run's gap in its plain form (each value
// widened where it is read), beside the lane form above (same bits).
// precision/stop/<element>/<size>/t<T>/volume: whole calls to the default stop
// (certified RMS distance 2.5e-3 of the range of x, as the front end sets it) on
// the noisy natural stack of bench/make_images.py ($TVMEX_BENCH_IMAGES), 'replicate',
// as a volume, everything in the call timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_images.h"
#include "constraint_projection.h"
#include "tv2d_denoiser.h"
#include "tv3d_denoiser.h"
#include "tv_denoise.h"
#include "tv_duality_gap.h"
#include "whole_calls.h"
#include "worker_team.h"

namespace {

constexpr std::int32_t warmUpIterations = 20;
constexpr std::int32_t timedIterations = 40;

template <class T>
const char* elementName() {
    return sizeof(T) == 4 ? "single" : "double";
}

// A slice denoiser on random data, warmed up: its state, source and estimate.
template <class T>
struct Warmed {
    std::vector<T> source;
    ThresholdConstraintProjectionFuncOf<T> projection{-INFINITY};
    TV2DDenoiserOf<T> denoiser;
    std::vector<T> target;

    explicit Warmed(BenchSize size)
        : source(randomSource(size)), denoiser(size.rows, size.cols, &projection, TVBoundary::zero),
          target(source.size()) {
        denoiser.denoise(source.data(), static_cast<T>(benchLambda), warmUpIterations, target.data());
    }

    static std::vector<T> randomSource(BenchSize size) {
        const BenchImage image = benchImage("random", size.rows, size.cols, 1);
        return std::vector<T>(image.data.begin(), image.data.end());
    }
};

// The same for a volume denoiser.
template <class T>
struct WarmedVolume {
    std::vector<T> source;
    TV3DDenoiserOf<T> denoiser;
    std::vector<T> target;

    explicit WarmedVolume(BenchSize size)
        : source(randomSource(size)),
          denoiser(size.rows, size.cols, size.slices, T(-INFINITY), TVBoundary::zero),
          target(source.size()) {
        denoiser.denoise(source.data(), static_cast<T>(benchLambda), warmUpIterations, target.data());
    }

    static std::vector<T> randomSource(BenchSize size) {
        const BenchImage image = benchImage("random", size.rows, size.cols, size.slices);
        return std::vector<T>(image.data.begin(), image.data.end());
    }
};

template <class T>
void volumeKernel(benchmark::State& state, BenchSize size) {
    WarmedVolume<T> warmed(size);
    const T lambda = static_cast<T>(benchLambda);
    for (auto _ : state) {
        warmed.denoiser.iterate(warmed.source.data(), lambda, timedIterations, warmed.target.data());
        benchmark::DoNotOptimize(warmed.target.data());
        benchmark::ClobberMemory();
    }
    setPerPixel(state, size, timedIterations);
}

// The gap's column sums, the lane form or the plain one.
template <class T>
void sumGap(bool plain, const TVGapProblemOf<T>& problem, std::int64_t columns, double* sums,
            double* scratch) {
    if (plain)
        tvGapColumnSumsReference(problem, 0, columns, sums, sums + columns, scratch);
    else
        tvGapColumnSums(problem, 0, columns, sums, sums + columns, scratch);
}

template <class T>
void volumeGap(benchmark::State& state, BenchSize size, bool plain) {
    WarmedVolume<T> warmed(size);
    const TV3DDenoiserOf<T>& d = warmed.denoiser;
    const TVGapProblemOf<T> problem{warmed.source.data(), warmed.target.data(), d.projectedDualRows(),
                                    d.projectedDualCols(), d.projectedDualSlices(), size.rows,
                                    size.cols, size.slices, double(static_cast<T>(benchLambda)),
                                    -INFINITY, TVBoundary::zero};
    const std::int64_t columns = std::int64_t{size.cols} * size.slices;
    std::vector<double> sums(2 * columns);
    std::vector<double> scratch(tvGapColumnScratchCountOf<T>(size.rows, true));
    for (auto _ : state) {
        sumGap(plain, problem, columns, sums.data(), scratch.data());
        benchmark::DoNotOptimize(sums.data());
        benchmark::ClobberMemory();
    }
    setPerPixel(state, size, 1, "ns_per_px");
}

template <class T>
void kernel(benchmark::State& state, BenchSize size) {
    Warmed<T> warmed(size);
    auto& [source, projection, denoiser, target] = warmed;
    const T lambda = static_cast<T>(benchLambda);
    for (auto _ : state) {
        denoiser.iterate(source.data(), lambda, timedIterations, target.data());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    setPerPixel(state, size, timedIterations);
}

template <class T>
void gap(benchmark::State& state, BenchSize size, bool plain) {
    Warmed<T> warmed(size);
    auto& [source, projection, denoiser, target] = warmed;
    const TVGapProblemOf<T> problem{source.data(), target.data(), denoiser.projectedDualRows(),
                                    denoiser.projectedDualCols(), nullptr, size.rows, size.cols, 1,
                                    double(static_cast<T>(benchLambda)), -INFINITY, TVBoundary::zero};
    std::vector<double> sums(2 * std::int64_t{size.cols});
    std::vector<double> scratch(tvGapColumnScratchCountOf<T>(size.rows, false));
    for (auto _ : state) {
        sumGap(plain, problem, size.cols, sums.data(), scratch.data());
        benchmark::DoNotOptimize(sums.data());
        benchmark::ClobberMemory();
    }
    setPerPixel(state, {size.rows, size.cols, 1}, 1, "ns_per_px");
}

template <class T>
void call(benchmark::State& state, BenchSize size, std::int32_t iterations, std::int32_t threads,
          TVCoupling coupling) {
    std::vector<standin::ArrayPtr> parameters;
    const double couplingCode = coupling == TVCoupling::volume ? 1.0 : 0.0;
    for (const double value : {benchLambda, double(iterations), 0.0 /* tolerance */,
                               -double(INFINITY) /* lower bound */, 0.0 /* zero */, couplingCode,
                               double(threads)})
        parameters.push_back(standin::makeScalar(value));
    timeWholeCalls(state, benchModules().denoiseTV, size, parameters,
                   sizeof(T) == 4 ? mxSINGLE_CLASS : mxDOUBLE_CLASS);
    setPerPixel(state, size, iterations);
    const TVDenoiseSettings settings{benchLambda, iterations, 0.0, -INFINITY, TVBoundary::zero,
                                     coupling, threads};
    const std::uint64_t bytes =
        sizeof(T) == 4 ? tvDenoiseSingleWorkingBytes(size.rows, size.cols, size.slices, settings)
                       : tvDenoiseWorkingBytes(size.rows, size.cols, size.slices, settings);
    state.counters["working_MiB"] = double(bytes) / (1 << 20);
}

template <class T>
void stopCall(benchmark::State& state, BenchSize size, std::int32_t threads) {
    const BenchImage image = benchImage("natural", size.rows, size.cols, size.slices);
    if (!image.error.empty()) {
        state.SkipWithError(image.error.c_str());
        return;
    }
    const auto [lo, hi] = std::minmax_element(image.data.begin(), image.data.end());
    std::vector<standin::ArrayPtr> parameters;
    for (const double value : {benchLambda, 1000.0 /* iterations */, 0.0 /* tolerance */,
                               -double(INFINITY) /* lower bound */, 1.0 /* replicate */,
                               1.0 /* volume */, double(threads), 0.0 /* display */,
                               0.0 /* native */, 2.5e-3 * (*hi - *lo) /* RMS tolerance */})
        parameters.push_back(standin::makeScalar(value));
    timeWholeCalls(state, benchModules().denoiseTV, size, parameters,
                   sizeof(T) == 4 ? mxSINGLE_CLASS : mxDOUBLE_CLASS, "natural");
}

template <class T>
void registerElement(const BenchSize& size, const std::vector<std::int32_t>& threadCounts,
                     TVCoupling coupling) {
    const std::string element = elementName<T>();
    const std::string at = "/" + element + "/" + sizeName(size);
    const bool volume = coupling == TVCoupling::volume;
    const std::string prefix = volume ? "precision/volume-" : "precision/";
    benchmark::RegisterBenchmark((prefix + "kernel" + at).c_str(), volume ? volumeKernel<T> : kernel<T>, size)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.3);
    benchmark::RegisterBenchmark((prefix + "gap" + at).c_str(), volume ? volumeGap<T> : gap<T>, size, false)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.2);
    if (sizeof(T) == 4) {
        benchmark::RegisterBenchmark((prefix + "gap-plain" + at).c_str(), volume ? volumeGap<T> : gap<T>,
                                     size, true)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.2);
    }
    if (volume) {
        for (const std::int32_t threads : threadCounts) {
            benchmark::RegisterBenchmark(("precision/stop" + at + "/t" + std::to_string(threads) + "/volume").c_str(),
                                         stopCall<T>, size, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(0.3);
        }
    }
    for (const std::int32_t iterations : {40, 200}) {
        for (const std::int32_t threads : threadCounts) {
            benchmark::RegisterBenchmark(("precision/call" + at + "/it" + std::to_string(iterations) +
                                          "/t" + std::to_string(threads) + (volume ? "/volume" : ""))
                                             .c_str(),
                                         call<T>, size, iterations, threads, coupling)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(0.3);
        }
    }
}

}  // namespace

void registerPrecisionBenchmarks() {
    const std::vector<std::int32_t> threadCounts{1, processorsAvailable()};
    for (const BenchSize& size : {BenchSize{512, 512, 1}, BenchSize{2048, 2048, 1}}) {
        registerElement<double>(size, threadCounts, TVCoupling::slices);
        registerElement<float>(size, threadCounts, TVCoupling::slices);
    }
    const BenchSize volume{256, 256, 64};
    registerElement<double>(volume, threadCounts, TVCoupling::volume);
    registerElement<float>(volume, threadCounts, TVCoupling::volume);
}
