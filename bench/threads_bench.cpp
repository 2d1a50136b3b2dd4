// denoiseTV on 1, 2, 4, 8 and all threads, beside the floors of the same machine
// measured in the same run (bench/run_threads.sh, report_threads.py):
//  - threads/call/denoiseTV/<size>/it<N>/t<T>: whole calls through the stand-in host
//    as a host makes them (fresh input and output every call; the call starts the
//    threads, obtains its memory, iterates, writes the estimate and evaluates the
//    gap once), 'Boundary' 'zero', 'Coupling' 'slices', 'Tolerance' 0, bound 0:
//    the work of smoothen(x, 0.1, N). Everything in the call is timed. The report
//    takes the steady cost per iteration from the difference of N = 200 and N = 40,
//    which cancels every cost paid once per call (set-up excluded);
//  - threads/call/smoothen/<size>/it<N>: smoothen's whole call on the same work;
//  - threads/host_output/<size>: the host's own part of those calls, the output
//    created and zero-filled on the calling thread, which no thread count changes;
//  - threads/floor/stream/t<T>: a streaming loop a = b + c over arrays far beyond the
//    last-level cache (2 reads + 1 write of doubles per element), split over T
//    workers of the team denoiseTV runs on: GB/s, the memory bandwidth T threads see;
//  - threads/floor/compute/t<T>: one root and two divisions per element at AVX2
//    width on data in L1, on each of T workers: ns per element for all of them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <immintrin.h>

#include "bench_images.h"
#include "floor_kernels.h"
#include "simd_path.h"
#include "whole_calls.h"
#include "worker_team.h"

namespace {

// Whole calls, with the counter per pixel and iteration.
void denoiseTVCall(benchmark::State& state, BenchSize size, std::int32_t iterations,
                   std::int32_t threads) {
    std::vector<standin::ArrayPtr> parameters;
    for (const double value : {benchLambda, double(iterations), 0.0 /* tolerance */,
                               0.0 /* lower bound */, 0.0 /* zero */, 0.0 /* slices */,
                               double(threads)})
        parameters.push_back(standin::makeScalar(value));
    timeWholeCalls(state, benchModules().denoiseTV, size, parameters);
    setPerPixel(state, size, iterations);
}

void smoothenCall(benchmark::State& state, BenchSize size, std::int32_t iterations) {
    timeSmoothenCalls(state, size, iterations);
    setPerPixel(state, size, iterations);
}

// a = b + c on [begin, end), AVX2 width.
__attribute__((target("avx2"))) void addArrays(const double* b, const double* c, double* a,
                                               std::int64_t begin, std::int64_t end) {
    for (std::int64_t i = begin; i < end; i += 4)
        _mm256_storeu_pd(a + i, _mm256_add_pd(_mm256_loadu_pd(b + i), _mm256_loadu_pd(c + i)));
}

void streamFloor(benchmark::State& state, std::int32_t threads) {
    if (!simdPathSupported(SimdPath::avx2)) {
        state.SkipWithError("no AVX2");
        return;
    }
    // Three arrays of 64 MiB: twice the last-level cache of this machine each.
    const std::int64_t count = std::int64_t{8} << 20;
    std::vector<double> a(count), b(count, 0.5), c(count, 0.25);
    auto stream = [&](TeamMember& member) {
        // Each worker its own part, first touched by it in the warm-up.
        const std::int64_t share = count / member.size() / 4 * 4;
        const std::int64_t begin = share * member.index();
        const std::int64_t end = member.index() + 1 == member.size() ? count : begin + share;
        addArrays(b.data(), c.data(), a.data(), begin, end);
    };
    runWorkerTeam(threads, 0, stream);
    for (auto _ : state) {
        if (runWorkerTeam(threads, 0, stream) != TeamStatus::completed) state.SkipWithError("team");
        benchmark::ClobberMemory();
    }
    state.counters["GB_per_s"] = benchmark::Counter(
        double(count) * 3 * sizeof(double) / 1e9, benchmark::Counter::kIsIterationInvariantRate);
}

void computeFloor(benchmark::State& state, std::int32_t threads) {
    if (!simdPathSupported(SimdPath::avx2)) {
        state.SkipWithError("no AVX2");
        return;
    }
    constexpr std::int32_t count = 512;  // 5 arrays of 4 KiB per worker: all in L1
    constexpr std::int32_t rounds = 2000;
    auto compute = [&](TeamMember&) {
        std::vector<double> squares(count, 2.5), r(count, 1.25), s(count, -0.75), p(count), q(count);
        for (std::int32_t round = 0; round < rounds; ++round) {
            rootAndTwoDivisions(squares.data(), r.data(), s.data(), p.data(), q.data(), count);
            benchmark::ClobberMemory();
        }
    };
    for (auto _ : state) {
        if (runWorkerTeam(threads, 0, compute) != TeamStatus::completed) state.SkipWithError("team");
    }
    state.counters["ns_per_px"] = benchmark::Counter(
        double(count) * rounds * threads,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

void registerThreadsBenchmarks() {
    const std::int32_t all = processorsAvailable();
    std::vector<std::int32_t> counts;
    for (const std::int32_t t : {1, 2, 4, 8})
        if (t < all) counts.push_back(t);
    counts.push_back(all);
    const BenchSize sizes[] = {{512, 512, 1}, {2048, 2048, 1}, {4096, 4096, 1}, {256, 256, 64}};
    for (const BenchSize& size : sizes) {
        benchmark::RegisterBenchmark(("threads/host_output/" + sizeName(size)).c_str(),
                                     timeHostOutput, size)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.3);
        const std::string prefix = "/" + sizeName(size) + "/it";
        for (const std::int32_t iterations : {40, 200}) {
            const std::string it = std::to_string(iterations);
            benchmark::RegisterBenchmark(("threads/call/smoothen" + prefix + it).c_str(),
                                         smoothenCall, size, iterations)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(0.3);
            for (const std::int32_t threads : counts) {
                benchmark::RegisterBenchmark(
                    ("threads/call/denoiseTV" + prefix + it + "/t" + std::to_string(threads)).c_str(),
                    denoiseTVCall, size, iterations, threads)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->MinTime(0.3);
            }
        }
    }
    for (const std::int32_t threads : counts) {
        benchmark::RegisterBenchmark(("threads/floor/stream/t" + std::to_string(threads)).c_str(),
                                     streamFloor, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.3);
        benchmark::RegisterBenchmark(("threads/floor/compute/t" + std::to_string(threads)).c_str(),
                                     computeFloor, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.3);
    }
}
