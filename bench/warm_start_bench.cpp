// What a warm start costs: denoiseTV calls of 5 iterations (tolerance 0), as a
// reconstruction loop makes them, on the eight noisy photographs at 512 x 512 and
// 2048 x 2048, on one thread and on all. Whole calls through the stand-in host, a
// fresh x each time (made untimed), each photograph its own loop:
//   warm/call_cold/...        [y] = denoiseTVNative(x, ...): a call without a state;
//   warm/call_report/...      [y, report, history]: what [y, info] = denoiseTV(...)
//                             asks for (the report's gap at the end included, which
//                             every call handing a state back also computes);
//   warm/call_handback/...    the same handing the state back (7 outputs), the
//                             state freed after the call: a loop's first call;
//   warm/call_warm/...        a warm start ('WarmStart'): the dual field of the
//                             photograph's previous call passed as the dual and as
//                             the extrapolated field (one array twice, as the front
//                             end passes it), a new progress, the state handed back;
//                             the previous state freed after the call, the new one
//                             the next call's start;
//   warm/call_continue/...    the same going on ('State'): the previous call's dual,
//                             extrapolated and progress as they came back;
//   warm/core_cold, warm/core_warm  tvDenoise alone on the same data, start and
//                             end arrays allocated (and faulted in) before the timed
//                             loop: kernel figures that exclude the host's set-up
//                             (creating and freeing the arrays) but include the
//                             core's own (working memory, threads, the copy of the
//                             state in).
// Every y, report and state is freed untimed after its call, in the order a loop
// frees them. The stand-in host's uninitialised arrays are left as malloc gives them.
// Each benchmark iteration makes one call per photograph; the counter page_faults
// is the process's minor page faults per timed call (getrusage, around the call).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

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

enum class Start { cold, report, handBack, warm, goOn };

// Outputs of a call that hands the state back: y, the report, the history, the
// settings used, then dual, extrapolated and progress.
constexpr int stateOutputs = 7;
constexpr int dualOutput = 4, extrapolatedOutput = 5, progressOutput = 6;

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

std::int64_t minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The state a loop holds between two calls of one photograph: the previous call's
// outputs.
struct HeldState {
    standin::ArrayPtr dual, extrapolated, progress;
};

void wholeCalls(benchmark::State& state, std::int32_t size, std::int32_t threads, Start start) {
    standin::setFreshFill(false);
    const BenchPhotos& set = benchPhotos(size);
    if (!set.error.empty()) {
        state.SkipWithError(set.error.c_str());
        return;
    }
    const standin::MexModule& module = benchModules().denoiseTV;
    const standin::Extents extents{static_cast<mwSize>(size), static_cast<mwSize>(size)};
    const std::vector<standin::ArrayPtr> settings = settingInputs(threads);
    const bool carries = start == Start::warm || start == Start::goOn;
    const int outputs = start == Start::cold ? 1 : start == Start::report ? 3 : stateOutputs;
    // A loop's first call (untimed) hands back the state the timed ones start from.
    std::vector<HeldState> held(set.images.size());
    std::int64_t faults = 0, calls = 0;
    const auto callOnce = [&](std::size_t k, bool timed) {
        if (timed) state.PauseTiming();
        standin::ArrayPtr x = standin::makeDoubles(extents, set.images[k]);
        std::vector<const mxArray*> inputs{x.get()};
        for (const standin::ArrayPtr& s : settings) inputs.push_back(s.get());
        standin::ArrayPtr newProgress;
        if (carries && held[k].dual) {
            if (start == Start::warm) {
                newProgress = standin::makeDoubles({3, 1}, {1.0, 0.0, INFINITY});
                inputs.insert(inputs.end(), {held[k].dual.get(), held[k].dual.get(), newProgress.get()});
            } else {
                inputs.insert(inputs.end(), {held[k].dual.get(), held[k].extrapolated.get(),
                                             held[k].progress.get()});
            }
        }
        const std::int64_t faultsBefore = minorFaults();
        if (timed) state.ResumeTiming();
        standin::CallResult result = module.call(carries && !timed ? stateOutputs : outputs, inputs);
        if (timed) state.PauseTiming();
        if (timed) faults += minorFaults() - faultsBefore, ++calls;
        if (result.failed) state.SkipWithError(result.errorMessage.c_str());
        benchmark::DoNotOptimize(result.outputs.data());
        // The loop frees what the call replaced: the previous state, then keeps the new.
        if (carries && !result.failed) {
            held[k] = {std::move(result.outputs[dualOutput]), std::move(result.outputs[extrapolatedOutput]),
                       std::move(result.outputs[progressOutput])};
        }
        result = standin::CallResult();
        x.reset();
        if (timed) state.ResumeTiming();
    };
    if (carries)
        for (std::size_t k = 0; k < set.images.size(); ++k) callOnce(k, false);
    for (auto _ : state)
        for (std::size_t k = 0; k < set.images.size(); ++k) callOnce(k, true);
    state.counters["page_faults"] = calls > 0 ? double(faults) / double(calls) : 0.0;
}

void coreCalls(benchmark::State& state, std::int32_t size, std::int32_t threads, bool warm) {
    const BenchPhotos& set = benchPhotos(size);
    if (!set.error.empty()) {
        state.SkipWithError(set.error.c_str());
        return;
    }
    TVDenoiseSettings settings{benchLambda, innerIterations, 0.0, -INFINITY, TVBoundary::replicate,
                               TVCoupling::slices, threads > 0 ? threads : processorsAvailable()};
    // All threads as the extension takes threads 0: at most as many as the work pays for.
    settings.fewerThreadsAllowed = threads == 0;
    const std::size_t count = static_cast<std::size_t>(size) * size;
    std::vector<double> target(count);
    TVDenoiseReport report{};
    // Per photo: its dual field after 5 iterations (the start, as a warm start passes
    // it: the same array as dual and extrapolated field) and room for the end.
    std::vector<std::vector<double>> dual(set.images.size(), std::vector<double>(2 * count));
    std::vector<double> extrapolated(2 * count);
    std::vector<TVDenoiseProgress> progress(set.images.size());
    std::vector<double> endDual(2 * count), endExtrapolated(2 * count);
    TVDenoiseProgress endProgress{};
    for (std::size_t k = 0; k < set.images.size(); ++k) {
        TVDenoiseCarry carry;
        carry.endDual = dual[k].data();
        carry.endExtrapolated = extrapolated.data();
        carry.endProgress = &progress[k];
        tvDenoise(set.images[k].data(), size, size, 1, settings, target.data(), &report, nullptr, &carry);
        progress[k] = {1.0, 0, INFINITY};
    }
    std::int64_t faults = 0, calls = 0;
    for (auto _ : state) {
        for (std::size_t k = 0; k < set.images.size(); ++k) {
            const std::int64_t faultsBefore = minorFaults();
            TVDenoiseCarry carry;
            if (warm) {
                carry = {dual[k].data(), dual[k].data(), &progress[k],
                         endDual.data(), endExtrapolated.data(), &endProgress};
            }
            if (!tvDenoise(set.images[k].data(), size, size, 1, settings, target.data(), &report,
                           nullptr, warm ? &carry : nullptr).ok)
                state.SkipWithError("tvDenoise failed");
            benchmark::DoNotOptimize(target.data());
            benchmark::ClobberMemory();
            faults += minorFaults() - faultsBefore;
            ++calls;
        }
    }
    state.counters["page_faults"] = calls > 0 ? double(faults) / double(calls) : 0.0;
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
            } calls[] = {{"call_cold", Start::cold}, {"call_report", Start::report},
                         {"call_handback", Start::handBack},
                         {"call_warm", Start::warm}, {"call_continue", Start::goOn}};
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
