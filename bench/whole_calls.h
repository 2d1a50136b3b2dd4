// Whole calls as a host makes them, shared by the benchmarks that time them: a
// deliverable's mexFunction, opened once for the whole run through the stand-in
// host's loader, called
// with a fresh input (made untimed before each call) and its output destroyed
// (untimed) after it, so that everything the call does is timed and nothing else.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_images.h"
#include "mex_module.h"
#include "standin_api.h"

// The three deliverables, opened on first use and kept open for the whole run.
struct BenchModules {
    standin::MexModule smoothen{TVMEX_SMOOTHEN_MEX};
    standin::MexModule roughness{TVMEX_ROUGHNESS_MEX};
    standin::MexModule denoiseTV{TVMEX_DENOISETVNATIVE_MEX};
};
const BenchModules& benchModules();

// The host's extents of a benchmark size (two for a single slice).
standin::Extents benchExtents(const BenchSize& size);

// Times module.call(1, {x, parameters...}) on x of that size (benchImage of the
// kind, random by default), a double array or (xClass mxSINGLE_CLASS) the same
// values rounded to single.
void timeWholeCalls(benchmark::State& state, const standin::MexModule& module,
                    const BenchSize& size, const std::vector<standin::ArrayPtr>& parameters,
                    mxClassID xClass = mxDOUBLE_CLASS, const char* kind = "random");

// timeWholeCalls of smoothen(x, benchLambda, iterations).
void timeSmoothenCalls(benchmark::State& state, const BenchSize& size, std::int32_t iterations);

// The host's own part of such a call: an output of the size of x created
// (allocated and zero-filled by the host) with everything around it as in
// timeWholeCalls (a fresh x before, both destroyed after, untimed), so that the
// host's heap is in the state it is in during a call.
void timeHostOutput(benchmark::State& state, BenchSize size);
