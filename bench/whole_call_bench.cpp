// Whole calls as a host makes them: each deliverable's mexFunction, opened once
// through the stand-in host's loader, called with a fresh input, a fresh output
// and fresh working memory every time (random data, lambda 0.1), at the sizes and
// iteration counts users pick. Everything the deliverable does is timed, and with
// it the host's own part of the call: creating the output (allocation and zero
// fill) and the loader's bookkeeping. That part is measured on its own too
// (call/host_output: the same output created and destroyed through the host), so
// the report can separate it. Not timed: making the input and destroying the
// output after the call, which a host does outside the call.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench_images.h"
#include "whole_calls.h"

namespace {

void smoothenCall(benchmark::State& state, BenchSize size, std::int32_t iterations) {
    timeSmoothenCalls(state, size, iterations);
}

void roughnessCall(benchmark::State& state, BenchSize size) {
    timeWholeCalls(state, benchModules().roughness, size, {});
}

}  // namespace

void registerWholeCallBenchmarks() {
    const BenchSize sizes[] = {{512, 512, 1}, {2048, 2048, 1}, {256, 256, 64}};
    for (const BenchSize& size : sizes) {
        const std::string suffix = "/" + sizeName(size);
        for (const std::int32_t iterations : {0, 1, 10, 40, 200}) {
            benchmark::RegisterBenchmark(
                ("call/smoothen" + suffix + "/it" + std::to_string(iterations)).c_str(),
                smoothenCall, size, iterations)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(0.5);
        }
        benchmark::RegisterBenchmark(("call/roughness" + suffix).c_str(), roughnessCall, size)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.5);
        benchmark::RegisterBenchmark(("call/host_output" + suffix).c_str(), timeHostOutput, size)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.5);
    }
}
