// timeWholeCalls: one fresh input per call, timed around the call alone.
#include "whole_calls.h"

const BenchModules& benchModules() {
    static const BenchModules opened;
    return opened;
}

standin::Extents benchExtents(const BenchSize& size) {
    standin::Extents extents{static_cast<mwSize>(size.rows), static_cast<mwSize>(size.cols)};
    if (size.slices > 1) extents.push_back(static_cast<mwSize>(size.slices));
    return extents;
}

void timeWholeCalls(benchmark::State& state, const standin::MexModule& module,
                    const BenchSize& size, const std::vector<standin::ArrayPtr>& parameters) {
    const BenchImage image = benchImage("random", size.rows, size.cols, size.slices);
    const standin::Extents extents = benchExtents(size);
    for (auto _ : state) {
        state.PauseTiming();
        standin::ArrayPtr x = standin::makeDoubles(extents, image.data);
        std::vector<const mxArray*> inputs{x.get()};
        for (const standin::ArrayPtr& parameter : parameters) inputs.push_back(parameter.get());
        state.ResumeTiming();
        standin::CallResult result = module.call(1, inputs);
        state.PauseTiming();
        if (result.failed) state.SkipWithError(result.errorMessage.c_str());
        benchmark::DoNotOptimize(result.outputs.data());
        result = standin::CallResult();  // the output and the input go outside the call
        x.reset();
        state.ResumeTiming();
    }
}

void timeSmoothenCalls(benchmark::State& state, const BenchSize& size, std::int32_t iterations) {
    std::vector<standin::ArrayPtr> parameters;
    parameters.push_back(standin::makeScalar(benchLambda));
    parameters.push_back(standin::makeScalar(iterations));
    timeWholeCalls(state, benchModules().smoothen, size, parameters);
}

void timeHostOutput(benchmark::State& state, BenchSize size) {
    const BenchImage image = benchImage("random", size.rows, size.cols, size.slices);
    const standin::Extents extents = benchExtents(size);
    for (auto _ : state) {
        state.PauseTiming();
        standin::ArrayPtr x = standin::makeDoubles(extents, image.data);
        state.ResumeTiming();
        standin::ArrayPtr output = standin::makeArray(mxDOUBLE_CLASS, extents);
        benchmark::DoNotOptimize(output.get());
        state.PauseTiming();
        output.reset();
        x.reset();
        state.ResumeTiming();
    }
}
