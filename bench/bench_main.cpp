// The benchmark executable: registers every group, then runs Google Benchmark with
// its usual command line (--benchmark_filter, --benchmark_out, ...).
#include <benchmark/benchmark.h>

// Runs the benchmark program: each group adds its benchmarks to the library's global list, and
// only then is the command line parsed and the list run. A group registered after the run call
// would not be measured.
void registerSmoothenBenchmarks();
void registerRoughnessBenchmarks();
void registerFloorBenchmarks();
void registerWholeCallBenchmarks();
void registerDenoiseTVBenchmarks();
void registerThreadsBenchmarks();
void registerTeamsBenchmarks();
void registerMonitorBenchmarks();
void registerSmallCallBenchmarks();
void registerColourBenchmarks();
void registerPrecisionBenchmarks();
void registerWarmStartBenchmarks();

int main(int argc, char** argv) {
    registerFloorBenchmarks();
    registerSmoothenBenchmarks();
    registerRoughnessBenchmarks();
    registerWholeCallBenchmarks();
    registerDenoiseTVBenchmarks();
    registerThreadsBenchmarks();
    registerTeamsBenchmarks();
    registerMonitorBenchmarks();
    registerSmallCallBenchmarks();
    registerColourBenchmarks();
    registerPrecisionBenchmarks();
    registerWarmStartBenchmarks();
    benchmark::Initialize(&argc, argv);
    // Initialize has taken the flags it knows out of argv, so whatever is left is a mistyped or
    // foreign argument and ends the program before anything is timed.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
