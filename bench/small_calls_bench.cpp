// denoiseTV's fixed cost per call: whole calls through the stand-in host with 0, 1
// and 5 iterations ('Tolerance' 0, no stop), y only, at 64^2 .. 2048^2 and a
// 256 x 256 x 64 volume, on one thread ("t1") and on the extension's default team
// ("default": every processor this process may use, fewer where the work is
// small) and on an exact 'Threads' of every processor ("all"), beside the host's
// own creation of an output of that size (small/host_output). Everything in the call is timed (set-up included): fresh
// input, output and working memory every call. The input is the noisy natural
// image of bench/make_images.py ($TVMEX_BENCH_IMAGES). With
// TVMEX_BENCH_BASELINE_DENOISETV naming another build of the extension, the same
// calls of that build run beside ("small/before/...").
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_images.h"
#include "whole_calls.h"
#include "worker_team.h"

namespace {

const standin::MexModule* baselineModule() {
    static const char* path = std::getenv("TVMEX_BENCH_BASELINE_DENOISETV");
    static const std::unique_ptr<standin::MexModule> module(
        path != nullptr ? new standin::MexModule(path) : nullptr);
    return module.get();
}

void smallCall(benchmark::State& state, const standin::MexModule* module, BenchSize size,
               std::int32_t iterations, std::int32_t threads) {
    std::vector<standin::ArrayPtr> parameters;
    for (const double value : {benchLambda, double(iterations), 0.0 /* tolerance */,
                               -HUGE_VAL /* no bound */, 1.0 /* replicate */,
                               size.slices > 1 ? 1.0 : 0.0 /* volume or slices */, double(threads)})
        parameters.push_back(standin::makeScalar(value));
    timeWholeCalls(state, *module, size, parameters, mxDOUBLE_CLASS, "natural");
}

}  // namespace

void registerSmallCallBenchmarks() {
    const BenchSize sizes[] = {{64, 64, 1}, {256, 256, 1}, {512, 512, 1}, {2048, 2048, 1}, {256, 256, 64}};
    for (const BenchSize& size : sizes) {
        const std::string suffix = "/" + sizeName(size);
        benchmark::RegisterBenchmark(("small/host_output" + suffix).c_str(), timeHostOutput, size)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.2);
        for (const std::int32_t iterations : {0, 1, 5}) {
            for (const std::int32_t threads : {1, 0, processorsAvailable()}) {
                const std::string call = suffix + "/it" + std::to_string(iterations) +
                                         (threads == 0 ? "/default" : threads == 1 ? "/t1" : "/all");
                benchmark::RegisterBenchmark(("small/call" + call).c_str(), smallCall,
                                             &benchModules().denoiseTV, size, iterations, threads)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->MinTime(0.2);
                if (baselineModule() != nullptr)
                    benchmark::RegisterBenchmark(("small/before" + call).c_str(), smallCall,
                                                 baselineModule(), size, iterations, threads)
                        ->Unit(benchmark::kMillisecond)
                        ->UseRealTime()
                        ->MinTime(0.2);
            }
        }
    }
}
