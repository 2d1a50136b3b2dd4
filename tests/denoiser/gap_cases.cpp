// Prints small denoising problems and what tvDenoise returns for them after several
// iteration counts and at certified RMS tolerances (the estimate, its objective,
// relative gap and certified RMS distance), one JSON object per line, for gap_certificate.py to hold against an independent solver.
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "test_images.h"
#include "tv_denoise.h"

namespace {

struct Case {
    const char* name;
    std::int32_t rows, cols, slices;
    double lambda;
    double lowerBound;
    TVBoundary boundary;
    TVCoupling coupling;
    std::uint32_t seed;
};

constexpr double inf = std::numeric_limits<double>::infinity();

const Case cases[] = {
    {"ZeroSlice", 5, 4, 1, 0.15, -inf, TVBoundary::zero, TVCoupling::slices, 1u},
    {"ZeroSliceBounded", 4, 5, 1, 0.2, 0.45, TVBoundary::zero, TVCoupling::slices, 2u},
    {"ReplicateSlice", 6, 4, 1, 0.25, -inf, TVBoundary::replicate, TVCoupling::slices, 3u},
    {"ReplicateSliceBounded", 5, 5, 1, 0.1, 0.4, TVBoundary::replicate, TVCoupling::slices, 4u},
    {"ReplicateTwoSlices", 4, 3, 2, 0.3, -inf, TVBoundary::replicate, TVCoupling::slices, 5u},
    {"ZeroVolume", 3, 4, 3, 0.12, -inf, TVBoundary::zero, TVCoupling::volume, 6u},
    {"ReplicateVolume", 4, 3, 3, 0.2, -inf, TVBoundary::replicate, TVCoupling::volume, 7u},
    {"ReplicateVolumeBounded", 3, 3, 4, 0.15, 0.5, TVBoundary::replicate, TVCoupling::volume, 8u},
};

const std::int32_t iterationCounts[] = {0, 3, 10, 40, 160, 640, 5000};

void printArray(const char* key, const double* values, std::size_t count) {
    std::printf(", \"%s\": [", key);
    for (std::size_t i = 0; i < count; ++i) std::printf(i == 0 ? "%.17g" : ", %.17g", values[i]);
    std::printf("]");
}

}  // namespace

int main() {
    for (const Case& c : cases) {
        std::vector<double> x;
        for (std::int32_t k = 0; k < c.slices; ++k) {
            const TestSlice slice = noisyBlocks(c.rows, c.cols, c.seed + 100 * k, 0.3);
            x.insert(x.end(), slice.noisy.begin(), slice.noisy.end());
        }
        // Fixed iteration counts, then runs stopped at a certified RMS distance (whose
        // certificate takes the best dual point of the checks the schedule placed).
        for (const double rmsTolerance : {0.0, 1e-2, 1e-3}) {
            for (std::int32_t iterations : iterationCounts) {
                if (rmsTolerance > 0.0 && iterations != 5000) continue;
                TVDenoiseSettings settings{c.lambda, iterations, 0.0, c.lowerBound,
                                           c.boundary, c.coupling, 1};
                settings.rmsTolerance = rmsTolerance;
                std::vector<double> y(x.size());
                std::vector<TVDenoiseReport> reports(tvReportCount(c.slices, c.coupling));
                if (!tvDenoise(x.data(), c.rows, c.cols, c.slices, settings, y.data(), reports.data()).ok)
                    return 1;
                std::printf("{\"name\": \"%s\", \"rows\": %d, \"cols\": %d, \"slices\": %d, "
                            "\"lambda\": %.17g, \"boundary\": \"%s\", \"coupling\": \"%s\", "
                            "\"iterations\": %d, \"rmsTolerance\": %.17g",
                            c.name, c.rows, c.cols, c.slices, c.lambda,
                            c.boundary == TVBoundary::zero ? "zero" : "replicate",
                            c.coupling == TVCoupling::volume ? "volume" : "slices", iterations,
                            rmsTolerance);
                // JSON has no infinity: no bound is null.
                if (c.lowerBound == -inf) std::printf(", \"lowerBound\": null");
                else std::printf(", \"lowerBound\": %.17g", c.lowerBound);
                printArray("x", x.data(), x.size());
                printArray("y", y.data(), y.size());
                std::vector<double> gaps, objectives, distances, ran;
                for (const TVDenoiseReport& report : reports) {
                    gaps.push_back(report.gap);
                    objectives.push_back(report.objective);
                    distances.push_back(report.distance);
                    ran.push_back(report.iterations);
                }
                printArray("gap", gaps.data(), gaps.size());
                printArray("objective", objectives.data(), objectives.size());
                printArray("distance", distances.data(), distances.size());
                printArray("ran", ran.data(), ran.size());
                std::printf("}\n");
            }
        }
    }
    return 0;
}
