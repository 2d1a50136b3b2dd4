// What a warm start costs: denoiseTV calls of 5 iterations (tolerance 0), as a
// reconstruction loop makes them, on the eight noisy photographs at 512 x 512 and
// 2048 x 2048, on one thread and on all:
//   warm/call_cold/...        the extension as a call without a state makes it
//                             ([y] = denoiseTVNative(x, ...)); whole calls through
//                             the stand-in host, fresh input each time (untimed);
//   warm/call_handback/...    the same, handing the state back (7 outputs);
//   warm/call_warm/...        starting from a state and handing it back: what a
//                             loop pays per step (the state's inputs, made untimed
//                             from the photo's own state after 5 iterations, as the
//                             host holds them from the call before);
//   warm/core_cold, warm/core_warm  tvDenoise alone on the same data, start and
//                             end arrays allocated before the timed loop: kernel
//                             figures that exclude the host's set-up (creating the
//                             outputs) but include the core's own (working memory,
//                             threads, copying the state in and out).
// Each benchmark iteration makes one call per photograph.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_images.h"
#include "mex_module.h"
#include "standin_api.h"
#include "tv_denoise.h"
#include "whole_calls.h"
#include "worker_team.h"

namespace {

constexpr std::int32_t innerIterations = 5;

enum class Start { cold, handBack, warm };

// Outputs of a call that hands the state back: y, the report, the history, the
// settings used, then dual, extrapolated and progress.
constexpr int stateOutputs = 7;

// The settings inputs of the extension: lambda, iterations, tolerance, bound,
// boundary (replicate), coupling (slices), threads (0: all), display, precision,
// rmsTolerance (0: no stop), spacing (1).
std::vector<standin::ArrayPtr> settingInputs(std::int32_t threads) {
    std::vector<standin::ArrayPtr> inputs;
    const double values[] = {benchLambda, double(innerIterations), 0.0, -INFINITY, 1.0, 0.0,
                             double(threads), 0.0, 0.0, 0.0, 1.0};
    for (const double v : values) inputs.push_back(standin::makeScalar(v));
    return inputs;
}

// The state each photograph has after one call of 5 iterations, as host arrays'
// contents: dual, extrapolated, progress.
struct HostState {
    standin::Extents fieldExtents;
    std::vector<double> dual, extrapolated, progress;
};

HostState stateAfterOneCall(const standin::MexModule& module, const standin::Extents& extents,
                            const std::vector<double>& photo,
                            const std::vector<standin::ArrayPtr>& settings) {
    standin::ArrayPtr x = standin::makeDoubles(extents, photo);
    std::vector<const mxArray*> inputs{x.get()};
    for (const standin::ArrayPtr& s : settings) inputs.push_back(s.get());
    const standin::CallResult result = module.call(stateOutputs, inputs);
    if (result.failed) return {};
    return {standin::extentsOf(*result.outputs[4]), standin::doublesOf(*result.outputs[4]),
            standin::doublesOf(*result.outputs[5]), standin::doublesOf(*result.outputs[6])};
}

void wholeCalls(benchmark::State& state, std::int32_t size, std::int32_t threads, Start start) {
    const BenchPhotos& set = benchPhotos(size);
    if (!set.error.empty()) {
        state.SkipWithError(set.error.c_str());
        return;
    }
    const standin::MexModule& module = benchModules().denoiseTV;
    const standin::Extents extents{static_cast<mwSize>(size), static_cast<mwSize>(size)};
    const std::vector<standin::ArrayPtr> settings = settingInputs(threads);
    std::vector<HostState> states;
    if (start == Start::warm)
        for (const std::vector<double>& photo : set.images) {
            states.push_back(stateAfterOneCall(module, extents, photo, settings));
            if (states.back().dual.empty()) {
                state.SkipWithError("the call that makes the start state failed");
                return;
            }
        }
    const int outputs = start == Start::cold ? 1 : stateOutputs;
    for (auto _ : state) {
        for (std::size_t k = 0; k < set.images.size(); ++k) {
            state.PauseTiming();
            standin::ArrayPtr x = standin::makeDoubles(extents, set.images[k]);
            std::vector<standin::ArrayPtr> carried;
            std::vector<const mxArray*> inputs{x.get()};
            for (const standin::ArrayPtr& s : settings) inputs.push_back(s.get());
            if (start == Start::warm) {
                const HostState& from = states[k];
                carried.push_back(standin::makeDoubles(from.fieldExtents, from.dual));
                carried.push_back(standin::makeDoubles(from.fieldExtents, from.extrapolated));
                carried.push_back(standin::makeDoubles({3, 1}, from.progress));
                for (const standin::ArrayPtr& c : carried) inputs.push_back(c.get());
            }
            state.ResumeTiming();
            standin::CallResult result = module.call(outputs, inputs);
            state.PauseTiming();
            if (result.failed) state.SkipWithError(result.errorMessage.c_str());
            benchmark::DoNotOptimize(result.outputs.data());
            result = standin::CallResult();
            carried.clear();
            x.reset();
            state.ResumeTiming();
        }
    }
}

void coreCalls(benchmark::State& state, std::int32_t size, std::int32_t threads, bool warm) {
    const BenchPhotos& set = benchPhotos(size);
    if (!set.error.empty()) {
        state.SkipWithError(set.error.c_str());
        return;
    }
    TVDenoiseSettings settings{benchLambda, innerIterations, 0.0, -INFINITY, TVBoundary::replicate,
                               TVCoupling::slices, threads > 0 ? threads : processorsAvailable()};
    const std::size_t count = static_cast<std::size_t>(size) * size;
    std::vector<double> target(count);
    TVDenoiseReport report{};
    // Per photo: its state after 5 iterations (the start) and room for the end.
    std::vector<std::vector<double>> dual(set.images.size(), std::vector<double>(2 * count));
    std::vector<std::vector<double>> extrapolated = dual;
    std::vector<TVDenoiseProgress> progress(set.images.size());
    std::vector<double> endDual(2 * count), endExtrapolated(2 * count);
    TVDenoiseProgress endProgress{};
    for (std::size_t k = 0; k < set.images.size(); ++k) {
        TVDenoiseCarry carry;
        carry.endDual = dual[k].data();
        carry.endExtrapolated = extrapolated[k].data();
        carry.endProgress = &progress[k];
        tvDenoise(set.images[k].data(), size, size, 1, settings, target.data(), &report, nullptr, &carry);
    }
    for (auto _ : state) {
        for (std::size_t k = 0; k < set.images.size(); ++k) {
            TVDenoiseCarry carry;
            if (warm) {
                carry = {dual[k].data(), extrapolated[k].data(), &progress[k],
                         endDual.data(), endExtrapolated.data(), &endProgress};
            }
            if (!tvDenoise(set.images[k].data(), size, size, 1, settings, target.data(), &report,
                           nullptr, warm ? &carry : nullptr).ok)
                state.SkipWithError("tvDenoise failed");
            benchmark::DoNotOptimize(target.data());
            benchmark::ClobberMemory();
        }
    }
}

}  // namespace

void registerWarmStartBenchmarks() {
    for (const std::int32_t size : {512, 2048}) {
        const std::string side = std::to_string(size);
        const std::string name = "/" + side + "x" + side;
        for (const std::int32_t threads : {1, 0}) {
            const std::string suffix = name + (threads == 1 ? "/threads1" : "/threadsAll");
            const struct {
                const char* label;
                Start start;
            } calls[] = {{"call_cold", Start::cold}, {"call_handback", Start::handBack},
                         {"call_warm", Start::warm}};
            for (const auto& c : calls)
                benchmark::RegisterBenchmark(("warm/" + std::string(c.label) + suffix).c_str(),
                                             wholeCalls, size, threads, c.start)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->MinTime(0.3);
            for (const bool warm : {false, true})
                benchmark::RegisterBenchmark(
                    ("warm/" + std::string(warm ? "core_warm" : "core_cold") + suffix).c_str(),
                    coreCalls, size, threads, warm)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->MinTime(0.3);
        }
    }
}
