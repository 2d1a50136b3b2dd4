// denoiseTV's default team against one thread on small and thin shapes, in both
// couplings (bench/run_teams.sh, report_teams.py):
//  - teams/call/<coupling>/<shape>/it<N>/<threads>: whole calls through the stand-in
//    host as a host makes them (fresh input and output every call; the call chooses
//    its team, starts it, obtains its memory, iterates and evaluates the gap once),
//    'Tolerance' 0, replicate boundary, no bound; <threads> is "default" (the
//    extension's own choice on every processor this process may use: the threads
//    input 0) or "t1". Everything in the call is timed. The report takes the steady
//    cost per iteration from the difference of N = 200 and N = 40, which cancels
//    every cost paid once per call (set-up excluded);
//  - the team the default call ran on is the counter "team" (tvDenoiseTeamSize).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_images.h"
#include "tv_denoise.h"
#include "whole_calls.h"
#include "worker_team.h"

namespace {

struct TeamShape {
    BenchSize size;
    TVCoupling coupling;
};

const char* couplingName(TVCoupling coupling) {
    return coupling == TVCoupling::volume ? "volume" : "slices";
}

void denoiseTVCall(benchmark::State& state, TeamShape shape, std::int32_t iterations,
                   std::int32_t threads) {
    std::vector<standin::ArrayPtr> parameters;
    const double coupling = shape.coupling == TVCoupling::volume ? 1.0 : 0.0;
    for (const double value : {benchLambda, double(iterations), 0.0 /* tolerance */,
                               -HUGE_VAL /* no bound */, 1.0 /* replicate */, coupling,
                               double(threads)})
        parameters.push_back(standin::makeScalar(value));
    timeWholeCalls(state, benchModules().denoiseTV, shape.size, parameters);
    setPerPixel(state, shape.size, iterations);
    TVDenoiseSettings settings{benchLambda, iterations, 0.0, -HUGE_VAL, TVBoundary::replicate,
                               shape.coupling, threads == 0 ? processorsAvailable() : threads};
    state.counters["team"] =
        tvDenoiseTeamSize(shape.size.rows, shape.size.cols, shape.size.slices, settings);
}

}  // namespace

void registerTeamsBenchmarks() {
    const BenchSize sizes[] = {
        {32, 32, 1},    {64, 64, 1},   {128, 128, 1}, {256, 256, 1},   {1, 100000, 1},
        {100000, 1, 1}, {4096, 8, 1},  {8, 4096, 1},  {16, 16, 1000},  {64, 64, 100},
        {128, 128, 500}, {1, 1, 100000}, {2, 2, 20000}, {32, 32, 32},  {1, 4000, 30}};
    for (const TVCoupling coupling : {TVCoupling::slices, TVCoupling::volume}) {
        for (const BenchSize& size : sizes) {
            const TeamShape shape{size, coupling};
            const std::string prefix =
                std::string("teams/call/") + couplingName(coupling) + "/" + sizeName(size) + "/it";
            for (const std::int32_t iterations : {40, 200}) {
                for (const std::int32_t threads : {0, 1}) {
                    const std::string name = prefix + std::to_string(iterations) +
                                             (threads == 0 ? "/default" : "/t1");
                    benchmark::RegisterBenchmark(name.c_str(), denoiseTVCall, shape, iterations,
                                                 threads)
                        ->Unit(benchmark::kMillisecond)
                        ->UseRealTime()
                        ->MinTime(0.2);
                }
            }
        }
    }
}
