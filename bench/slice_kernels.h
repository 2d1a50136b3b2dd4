// A kernel figure two benchmark groups share (set-up excluded): every slice of the
// natural image of `size` with its own TV2DDenoiser, no bound, one after the other,
// 20 iterations to warm up, then 40 per timed iteration, in ns per pixel per iteration.
#pragma once

#include <benchmark/benchmark.h>

#include "bench_images.h"
#include "tv_boundary.h"

void slicesOneByOne(benchmark::State& state, BenchSize size, TVBoundary boundary);
