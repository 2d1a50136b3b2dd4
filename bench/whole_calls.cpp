// timeWholeCalls: one fresh input per call, timed around the call alone.
#include "whole_calls.h"

// Times calls into the deliverables with the clock stopped while inputs are built and outputs
// destroyed. timeSmoothenCalls only supplies two scalar parameters and hands over to
// timeWholeCalls, while timeHostOutput repeats the same pause and resume pattern around the
// creation of an output alone. The modules live in one function-local static, constructed on the
// first request and shared by reference afterwards.
const BenchModules& benchModules() {
    static const BenchModules opened;
    return opened;
}

standin::Extents benchExtents(const BenchSize& size) {
    standin::Extents extents{static_cast<mwSize>(size.rows), static_cast<mwSize>(size.cols)};
    // {512, 512, 1} gives the two extents 512 x 512; {256, 256, 64} gives three.
    if (size.slices > 1) extents.push_back(static_cast<mwSize>(size.slices));
    return extents;
}

namespace {

standin::ArrayPtr makeInput(const standin::Extents& extents, const std::vector<double>& values,
                            mxClassID xClass) {
    if (xClass != mxSINGLE_CLASS) return standin::makeDoubles(extents, values);
    standin::ArrayPtr x = standin::makeArray(mxSINGLE_CLASS, extents);
    auto* data = static_cast<float*>(standin::realData(*x));
    // Writes values.size() floats into an array sized by extents, so both must describe the same
    // number of elements.
    for (std::size_t k = 0; k < values.size(); ++k) data[k] = static_cast<float>(values[k]);
    return x;
}

}  // namespace

void timeWholeCalls(benchmark::State& state, const standin::MexModule& module,
                    const BenchSize& size, const std::vector<standin::ArrayPtr>& parameters,
                    mxClassID xClass, const char* kind) {
    const BenchImage image = benchImage(kind, size.rows, size.cols, size.slices);
    if (!image.error.empty()) {
        state.SkipWithError(image.error.c_str());
        return;
    }
    const standin::Extents extents = benchExtents(size);
    for (auto _ : state) {
        state.PauseTiming();
        standin::ArrayPtr x = makeInput(extents, image.data, xClass);
        // These are borrowed pointers: x and the parameters keep ownership and must outlive the
        // call. Only x is rebuilt for each iteration; the parameters are reused.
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
        // Only this creation runs on the clock, with x already allocated as it would be during a
        // real call.
        standin::ArrayPtr output = standin::makeArray(mxDOUBLE_CLASS, extents);
        benchmark::DoNotOptimize(output.get());
        state.PauseTiming();
        output.reset();
        x.reset();
        state.ResumeTiming();
    }
}
