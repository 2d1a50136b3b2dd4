// roughness benchmarks: ns per pixel of the production variation sum (widest path)
// and of the plain form through convolvePeriodic.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "bench_images.h"
#include "sum_variation.h"

namespace {

// Times a full variation measurement over a prepared image. Registration crosses two image kinds
// with the shared sizes and enters two timings per pair, the measured function being a template
// argument so that one body serves both result types.
template <typename Sum, Sum (*measure)(const double*, std::int32_t, std::int32_t, std::int32_t)>
void roughness(benchmark::State& state, std::string kind, BenchSize size) {
    const BenchImage image = benchImage(kind, size.rows, size.cols, size.slices);
    // Returning before the loop leaves the benchmark reported as skipped with the image's own
    // error text, and nothing is measured on missing data.
    if (!image.error.empty()) {
        state.SkipWithError(image.error.c_str());
        return;
    }
    for (auto _ : state) {
        // Nothing else reads the result, so without DoNotOptimize the compiler could drop the call
        // being timed.
        benchmark::DoNotOptimize(measure(image.data.data(), size.rows, size.cols, size.slices));
    }
    setPerPixel(state, size, 1, "ns_per_px");
}

}  // namespace

void registerRoughnessBenchmarks() {
    for (const std::string kind : {"random", "natural"}) {
        for (const BenchSize& size : benchSizes()) {
            const std::string suffix = "/" + kind + "/" + sizeName(size);
            benchmark::RegisterBenchmark(("roughness/ours" + suffix).c_str(),
                                         roughness<std::optional<double>, sumVariation>, kind, size)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.5);
            benchmark::RegisterBenchmark(("roughness/reference" + suffix).c_str(),
                                         roughness<double, sumVariationReference>, kind, size)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.5);
        }
    }
}
