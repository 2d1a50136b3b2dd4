// denoiseTV's core on a colour image file, for bench/colour_quality.py: reads
// rows x cols x channels raw column-major doubles, denoises it with the replicate
// boundary and no bound, channel by channel ('slices') or coupled ('channels'), once
// per lambda given, and writes each result after the other into the output file;
// prints the iterations and gap of each run. The stop: the relative gap 1e-4 and
// at most 1000 iterations (the core's defaults), or as the options say
// (--iterations N, --tolerance T, --rms R: the certified RMS distance; --rms alone
// sets the tolerance to 0, as the front end does).
//
//   tvmex_colour_denoise IN.f64 ROWS COLS CHANNELS slices|channels THREADS OUT.f64
//                        [--iterations N] [--tolerance T] [--rms R] LAMBDA...
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tv_denoise.h"

int main(int argc, char** argv) {
    if (argc < 9) {
        std::fprintf(stderr, "usage: %s IN ROWS COLS CHANNELS slices|channels THREADS OUT LAMBDA...\n", argv[0]);
        return 2;
    }
    const std::int32_t rows = std::atoi(argv[2]), cols = std::atoi(argv[3]);
    const std::int32_t channels = std::atoi(argv[4]);
    const bool coupled = std::strcmp(argv[5], "channels") == 0;
    const std::int32_t threads = std::atoi(argv[6]);
    std::vector<double> x(static_cast<std::size_t>(rows) * cols * channels);
    std::FILE* in = std::fopen(argv[1], "rb");
    if (in == nullptr || std::fread(x.data(), sizeof(double), x.size(), in) != x.size()) return 1;
    std::fclose(in);
    std::FILE* out = std::fopen(argv[7], "wb");
    if (out == nullptr) return 1;
    std::vector<double> y(x.size());
    std::int32_t iterations = tvDefaultIterations;
    double tolerance = tvDefaultTolerance, rms = 0.0;
    bool toleranceGiven = false;
    int a = 8;
    for (; a + 1 < argc && std::strncmp(argv[a], "--", 2) == 0; a += 2) {
        if (std::strcmp(argv[a], "--iterations") == 0) iterations = std::atoi(argv[a + 1]);
        else if (std::strcmp(argv[a], "--tolerance") == 0) tolerance = std::atof(argv[a + 1]), toleranceGiven = true;
        else if (std::strcmp(argv[a], "--rms") == 0) rms = std::atof(argv[a + 1]);
        else return 2;
    }
    if (rms > 0.0 && !toleranceGiven) tolerance = 0.0;
    for (; a < argc; ++a) {
        TVDenoiseSettings settings{std::atof(argv[a]), iterations, tolerance,
                                   -INFINITY, TVBoundary::replicate,
                                   coupled ? TVCoupling::channels : TVCoupling::slices, threads};
        settings.channels = coupled ? channels : 1;
        settings.rmsTolerance = rms;
        std::vector<TVDenoiseReport> reports(tvReportCount(channels, settings.coupling, settings.channels));
        if (!tvDenoise(x.data(), rows, cols, channels, settings, y.data(), reports.data()).ok) return 1;
        std::fwrite(y.data(), sizeof(double), y.size(), out);
        for (const TVDenoiseReport& report : reports)
            std::printf("%s %d %.3g\n", argv[a], report.iterations, report.gap);
    }
    std::fclose(out);
    return 0;
}
