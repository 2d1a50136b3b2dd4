// What watching a denoiseTV call costs: the core's stop polls (worker 0 asks
// between sweeps) and the checks passed to a monitor, and 'Display','iter', side by
// side with the same calls unwatched, in one run (bench/run_monitor.sh).
//
// Each benchmark iteration denoises all eight noisy photographs of one size
// (bench/make_monitor_images.py) in turn, with the default threads, either to the
// default stopping rule (tolerance 1e-4, at most 1000 iterations) or for 100
// iterations with no tolerance (no check on the way: the polls alone):
//   monitor/core_<rule>_<watch>/<size>: tvDenoise itself, its set-up included;
//     watch: unwatched (no monitor: the path of a call before the monitor
//     existed), polled (a monitor that never stops: what the gateway passes),
//     displayed (also formats a line per check, as 'Display','iter' does);
//   monitor/call_<rule>_display<0|1>/<size>: whole calls through the stand-in
//     host, as a host makes them (fresh x, output destroyed, untimed); with
//     display 1 the gateway prints every check (the run sends standard output
//     to /dev/null);
//   monitor/call_<rule>_baseline/<size>: the same whole call of the deliverable
//     named by TVMEX_BENCH_BASELINE_DENOISETV (e.g. a build from before the
//     monitor), skipped without it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_images.h"
#include "mex_module.h"
#include "standin_api.h"
#include "tv_denoise.h"
#include "whole_calls.h"
#include "worker_team.h"

namespace {

enum class Rule { defaults, fixed100 };
enum class Watch { unwatched, polled, displayed };

TVDenoiseSettings settingsOf(Rule rule) {
    const bool defaults = rule == Rule::defaults;
    return {benchLambda, defaults ? tvDefaultIterations : 100, defaults ? tvDefaultTolerance : 0.0,
            -INFINITY, TVBoundary::replicate, TVCoupling::slices, processorsAvailable()};
}

class BenchMonitor final : public TVDenoiseMonitor {
public:
    explicit BenchMonitor(bool formats) : formats(formats) {}
    bool stopRequested() noexcept override {
        ++questions;
        return false;
    }
    void checked(const TVGapCheck& check) noexcept override {
        if (formats)
            std::snprintf(line, sizeof line, "%8d %11d %12.4e %11.3f\n", check.entry + 1,
                          check.iterations, check.gap, check.seconds);
        benchmark::DoNotOptimize(line);
    }
    std::int64_t questions = 0;

private:
    bool formats;
    char line[64] = {};
};

void core(benchmark::State& state, std::int32_t size, Rule rule, Watch watch) {
    const BenchPhotos& set = benchPhotos(size);
    if (!set.error.empty()) {
        state.SkipWithError(set.error.c_str());
        return;
    }
    const TVDenoiseSettings settings = settingsOf(rule);
    std::vector<double> target(set.images[0].size());
    TVDenoiseReport report{};
    std::int64_t iterations = 0;
    std::int64_t questions = 0;
    for (auto _ : state) {
        iterations = 0;
        for (const std::vector<double>& image : set.images) {
            BenchMonitor monitor(watch == Watch::displayed);
            TVDenoiseMonitor* watching = watch == Watch::unwatched ? nullptr : &monitor;
            if (!tvDenoise(image.data(), size, size, 1, settings, target.data(), &report, watching).ok)
                state.SkipWithError("tvDenoise failed");
            iterations += report.iterations;
            questions += monitor.questions;
        }
        benchmark::DoNotOptimize(target.data());
    }
    state.counters["iterations"] = static_cast<double>(iterations);
    state.counters["questions_per_call"] =
        static_cast<double>(questions) / static_cast<double>(state.iterations() * set.images.size());
}

void call(benchmark::State& state, const standin::MexModule* module, std::int32_t size, Rule rule,
          double display) {
    const BenchPhotos& set = benchPhotos(size);
    if (!set.error.empty()) {
        state.SkipWithError(set.error.c_str());
        return;
    }
    const TVDenoiseSettings settings = settingsOf(rule);
    std::vector<standin::ArrayPtr> parameters;
    for (const double value : {benchLambda, double(settings.maxIterations), settings.tolerance,
                               -double(INFINITY), 1.0, 0.0, 0.0})
        parameters.push_back(standin::makeScalar(value));
    if (display >= 0) parameters.push_back(standin::makeScalar(display));
    const standin::Extents extents{static_cast<mwSize>(size), static_cast<mwSize>(size)};
    for (auto _ : state) {
        for (const std::vector<double>& image : set.images) {
            state.PauseTiming();
            standin::ArrayPtr x = standin::makeDoubles(extents, image);
            std::vector<const mxArray*> inputs{x.get()};
            for (const standin::ArrayPtr& parameter : parameters) inputs.push_back(parameter.get());
            state.ResumeTiming();
            standin::CallResult result = module->call(1, inputs);
            state.PauseTiming();
            if (result.failed) state.SkipWithError(result.errorMessage.c_str());
            result = standin::CallResult();
            x.reset();
            state.ResumeTiming();
        }
    }
}

const standin::MexModule* baselineModule() {
    static const char* path = std::getenv("TVMEX_BENCH_BASELINE_DENOISETV");
    static const std::unique_ptr<standin::MexModule> module(
        path != nullptr ? new standin::MexModule(path) : nullptr);
    return module.get();
}

}  // namespace

void registerMonitorBenchmarks() {
    for (const std::int32_t size : {512, 2048}) {
        const std::string suffix = "/" + std::to_string(size) + "x" + std::to_string(size);
        for (const Rule rule : {Rule::defaults, Rule::fixed100}) {
            const std::string ruleName = rule == Rule::defaults ? "defaults" : "fixed100";
            const struct {
                const char* name;
                Watch watch;
            } watches[] = {{"unwatched", Watch::unwatched}, {"polled", Watch::polled},
                           {"displayed", Watch::displayed}};
            for (const auto& w : watches)
                benchmark::RegisterBenchmark(("monitor/core_" + ruleName + "_" + w.name + suffix).c_str(),
                                             core, size, rule, w.watch)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->MinTime(1.0);
            for (const double display : {0.0, 1.0})
                benchmark::RegisterBenchmark(
                    ("monitor/call_" + ruleName + "_display" + std::to_string(int(display)) + suffix).c_str(),
                    call, &benchModules().denoiseTV, size, rule, display)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->MinTime(1.0);
            if (baselineModule() != nullptr)
                benchmark::RegisterBenchmark(("monitor/call_" + ruleName + "_baseline" + suffix).c_str(),
                                             call, baselineModule(), size, rule, -1.0)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->MinTime(1.0);
        }
    }
}
