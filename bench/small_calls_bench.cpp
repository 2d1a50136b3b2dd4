// denoiseTV's fixed cost per call: whole calls through the stand-in host with 0
// and 1 iterations ('Tolerance' 0: the estimate, one gap evaluation at the end),
// at 256^2 .. 2048^2, on one thread ("t1") and on the extension's default team
// ("default": every processor this process may use), beside the host's own
// creation of an output of that size (small/host_output). Everything in the call
// is timed (set-up included): fresh input, output and working memory every call.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_images.h"
#include "whole_calls.h"

namespace {

void smallCall(benchmark::State& state, BenchSize size, std::int32_t iterations, std::int32_t threads) {
    std::vector<standin::ArrayPtr> parameters;
    for (const double value : {benchLambda, double(iterations), 0.0 /* tolerance */,
                               -HUGE_VAL /* no bound */, 1.0 /* replicate */, 0.0 /* slices */,
                               double(threads)})
        parameters.push_back(standin::makeScalar(value));
    timeWholeCalls(state, benchModules().denoiseTV, size, parameters);
}

}  // namespace

void registerSmallCallBenchmarks() {
    for (const std::int32_t n : {256, 512, 1024, 2048}) {
        const BenchSize size{n, n, 1};
        const std::string suffix = "/" + sizeName(size);
        benchmark::RegisterBenchmark(("small/host_output" + suffix).c_str(), timeHostOutput, size)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.3);
        for (const std::int32_t iterations : {0, 1}) {
            for (const std::int32_t threads : {1, 0}) {
                const std::string name = "small/call" + suffix + "/it" + std::to_string(iterations) +
                                         (threads == 0 ? "/default" : "/t1");
                benchmark::RegisterBenchmark(name.c_str(), smallCall, size, iterations, threads)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->MinTime(0.3);
            }
        }
    }
}
