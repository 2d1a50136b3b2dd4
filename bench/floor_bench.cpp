// Physical floors, measured in the same run as the kernels:
//  - floor/compute: the root and two divisions each pixel of smoothen cannot avoid,
//    at full AVX2 width on data in L1 (ns per element);
//  - floor/stream/<size>: the 5 reads and 4 writes of doubles per pixel that one
//    smoothen iteration must move (source, r, s, pPrev, qPrev in; all but source
//    out), at the memory level that size lives in (ns per pixel);
//  - floor/addchain/<size>: one dependent double addition per pixel over an image of
//    that size, which bounds roughness's single sequential sum (ns per pixel).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include <immintrin.h>

#include "bench_images.h"
#include "floor_kernels.h"
#include "simd_path.h"

namespace {

void setPerElement(benchmark::State& state, double elements, const char* name) {
    state.counters[name] = benchmark::Counter(
        elements, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void computeFloor(benchmark::State& state) {
    if (!simdPathSupported(SimdPath::avx2)) {
        state.SkipWithError("no AVX2");
        return;
    }
    const std::int32_t count = 512;  // 5 arrays of 4 KiB: all in L1
    std::vector<double> squares(count, 2.5), r(count, 1.25), s(count, -0.75), p(count), q(count);
    for (auto _ : state) {
        rootAndTwoDivisions(squares.data(), r.data(), s.data(), p.data(), q.data(), count);
        benchmark::ClobberMemory();
    }
    setPerElement(state, count, "ns_per_px");
}

__attribute__((target("avx2"))) void streamFiveInFourOut(const double* source, double* r,
                                                          double* s, double* pPrev,
                                                          double* qPrev, std::int64_t count) {
    for (std::int64_t i = 0; i < count; i += 4) {
        const __m256d x = _mm256_loadu_pd(source + i);
        const __m256d p = _mm256_loadu_pd(pPrev + i);
        const __m256d q = _mm256_loadu_pd(qPrev + i);
        _mm256_storeu_pd(r + i, _mm256_add_pd(_mm256_loadu_pd(r + i), x));
        _mm256_storeu_pd(s + i, _mm256_add_pd(_mm256_loadu_pd(s + i), x));
        _mm256_storeu_pd(pPrev + i, _mm256_add_pd(p, q));
        _mm256_storeu_pd(qPrev + i, _mm256_sub_pd(q, p));
    }
}

void streamFloor(benchmark::State& state, BenchSize size) {
    if (!simdPathSupported(SimdPath::avx2)) {
        state.SkipWithError("no AVX2");
        return;
    }
    const std::int64_t count = std::int64_t{size.rows} * size.cols * size.slices;
    // Start addresses staggered modulo 4 KiB, as the denoiser's arrays are, so that
    // the five streams do not fall into the same cache sets.
    const std::int64_t stagger = 40;  // doubles: 320 bytes
    std::vector<double> block(5 * (count + 5 * stagger), 0.25);
    double* arrays[5];
    for (int a = 0; a < 5; ++a) arrays[a] = block.data() + a * (count + stagger) + a * stagger;
    for (auto _ : state) {
        streamFiveInFourOut(arrays[0], arrays[1], arrays[2], arrays[3], arrays[4], count);
        benchmark::ClobberMemory();
    }
    setPerElement(state, double(count), "ns_per_px");
}

void addChainFloor(benchmark::State& state, BenchSize size) {
    const std::int64_t count = std::int64_t{size.rows} * size.cols * size.slices;
    std::vector<double> x(count, 0.5);
    for (auto _ : state) {
        double sum = 0.0;
        for (std::int64_t i = 0; i < count; ++i) sum = sum + x[i];  // strictly sequential
        benchmark::DoNotOptimize(sum);
    }
    setPerElement(state, double(count), "ns_per_px");
}

}  // namespace

// A floor is the best the machine does, so each is repeated and report.py takes the
// fastest repetition: on a shared machine a neighbour on the same physical core can
// halve the divider's throughput for a while.
void registerFloorBenchmarks() {
    benchmark::RegisterBenchmark("floor/compute", computeFloor)->MinTime(0.2)->Repetitions(8);
    for (const BenchSize& size : benchSizes()) {
        benchmark::RegisterBenchmark(("floor/stream/" + sizeName(size)).c_str(), streamFloor, size)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.2)
            ->Repetitions(5);
        benchmark::RegisterBenchmark(("floor/addchain/" + sizeName(size)).c_str(), addChainFloor,
                                     size)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.2)
            ->Repetitions(5);
    }
}
