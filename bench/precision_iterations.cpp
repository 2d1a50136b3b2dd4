// Iterations (and time) to the tolerance in single against double precision on the
// natural images bench/precision_images.py writes: for every image, tvDenoise on
// one thread with lambda 0.1, 'replicate', no bound, up to 5000 iterations, to each
// tolerance, the double and the single run interleaved, each time the fastest of
// three; and how far the single result lies from the double one (RMS, in the unit
// of the data). Prints a markdown table.
//   tvmex_precision_iterations DIR
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tv_denoise.h"

namespace {

struct Run {
    TVDenoiseReport report;
    double seconds;
};

template <class T>
Run timedRun(const std::vector<T>& x, std::int32_t rows, std::int32_t cols,
             const TVDenoiseSettings& settings, std::vector<T>& y) {
    Run best{{}, INFINITY};
    for (int repeat = 0; repeat < 3; ++repeat) {
        TVDenoiseReport report{};
        const auto start = std::chrono::steady_clock::now();
        if (!tvDenoise(x.data(), rows, cols, 1, settings, y.data(), &report).ok) std::exit(1);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = {report, std::min(best.seconds, seconds)};
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1]))
        if (entry.path().extension() == ".f64") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::printf("| image | size | tolerance | iterations double | iterations single | single/double "
                "| gap double | gap single | ms double | ms single | time single/double | RMS single - double |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const auto& file : files) {
        const std::string stem = file.stem().string();
        const std::size_t cut = stem.rfind('_');
        int rows = 0, cols = 0;
        std::sscanf(stem.c_str() + cut + 1, "%dx%d", &rows, &cols);
        std::vector<double> x(std::size_t(rows) * cols);
        std::ifstream(file, std::ios::binary).read(reinterpret_cast<char*>(x.data()), x.size() * 8);
        const std::vector<float> xf(x.begin(), x.end());
        for (const double tolerance : {1e-4, 1e-5}) {
            const TVDenoiseSettings settings{0.1, 5000, tolerance, -INFINITY, TVBoundary::replicate,
                                             TVCoupling::slices, 1};
            std::vector<double> y(x.size());
            std::vector<float> yf(x.size());
            const Run full = timedRun(x, rows, cols, settings, y);
            const Run single = timedRun(xf, rows, cols, settings, yf);
            double squares = 0.0;
            for (std::size_t e = 0; e < y.size(); ++e) squares += (double(yf[e]) - y[e]) * (double(yf[e]) - y[e]);
            std::printf("| %s | %dx%d | %g | %d | %d | %.2f | %.2e | %.2e | %.1f | %.1f | %.2f | %.1e |\n",
                        stem.substr(0, cut).c_str(), rows, cols, tolerance, full.report.iterations,
                        single.report.iterations,
                        double(single.report.iterations) / full.report.iterations, full.report.gap,
                        single.report.gap, 1e3 * full.seconds, 1e3 * single.seconds,
                        single.seconds / full.seconds, std::sqrt(squares / y.size()));
        }
    }
    return 0;
}
