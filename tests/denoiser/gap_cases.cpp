// Prints small denoising problems and what tvDenoise returns for them after several
// iteration counts (the estimate, its objective and relative gap), one JSON object
// per line, for gap_certificate.py to hold against an independent solver.
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "test_images.h"
#include "tv_denoise.h"

namespace {

// Weights per element: none (the scalar lambda), or lambda times a pattern that
// varies over the grid and is 0 on some elements (no smoothing there).
enum class Weights { none, varying };

struct Case {
    const char* name;
    std::int32_t rows, cols, slices;
    double lambda;
    double lowerBound;
    TVBoundary boundary;
    TVCoupling coupling;
    std::uint32_t seed;
    Weights weights = Weights::none;
    TVSpacing spacing{};
};

// lambda (0, 0.5, 1, 1.5, 2, 2.5 repeating over the elements, shifted per column).
std::vector<double> weightsOf(const Case& c) {
    std::vector<double> w(static_cast<std::size_t>(c.rows) * c.cols * c.slices);
    for (std::size_t e = 0; e < w.size(); ++e)
        w[e] = c.lambda * 0.5 * static_cast<double>((e + e / c.rows) % 6);
    return w;
}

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
    // Weights and spacing: each boundary and coupling.
    {"ZeroSliceWeighted", 5, 4, 1, 0.15, -inf, TVBoundary::zero, TVCoupling::slices, 9u, Weights::varying},
    {"ReplicateSlicesWeighted", 4, 5, 2, 0.2, 0.4, TVBoundary::replicate, TVCoupling::slices, 10u, Weights::varying},
    {"ZeroSliceSpaced", 5, 4, 1, 0.15, -inf, TVBoundary::zero, TVCoupling::slices, 11u, Weights::none, {0.5, 2.0, 1.0}},
    {"ReplicateSliceSpacedWeighted", 4, 5, 1, 0.2, 0.45, TVBoundary::replicate, TVCoupling::slices, 12u, Weights::varying, {1.5, 0.75, 1.0}},
    {"ZeroVolumeWeighted", 3, 4, 3, 0.12, -inf, TVBoundary::zero, TVCoupling::volume, 13u, Weights::varying},
    {"ReplicateVolumeSpaced", 4, 3, 3, 0.2, -inf, TVBoundary::replicate, TVCoupling::volume, 17u, Weights::none, {0.5, 1.0, 2.0}},
    {"ZeroVolumeSpacedWeighted", 3, 3, 4, 0.15, 0.5, TVBoundary::zero, TVCoupling::volume, 15u, Weights::varying, {0.8, 1.25, 2.5}},
    {"ReplicateVolumeSpacedWeighted", 3, 4, 3, 0.1, -inf, TVBoundary::replicate, TVCoupling::volume, 16u, Weights::varying, {2.0, 1.0, 0.5}},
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
        const std::vector<double> weights = weightsOf(c);
        for (std::int32_t iterations : iterationCounts) {
            TVDenoiseSettings settings{c.lambda, iterations, 0.0, c.lowerBound,
                                       c.boundary, c.coupling, 1};
            if (c.weights == Weights::varying) settings.weights = weights.data();
            settings.spacing = c.spacing;
            std::vector<double> y(x.size());
            std::vector<TVDenoiseReport> reports(tvReportCount(c.slices, c.coupling));
            if (!tvDenoise(x.data(), c.rows, c.cols, c.slices, settings, y.data(), reports.data()).ok)
                return 1;
            std::printf("{\"name\": \"%s\", \"rows\": %d, \"cols\": %d, \"slices\": %d, "
                        "\"lambda\": %.17g, \"boundary\": \"%s\", \"coupling\": \"%s\", "
                        "\"iterations\": %d",
                        c.name, c.rows, c.cols, c.slices, c.lambda,
                        c.boundary == TVBoundary::zero ? "zero" : "replicate",
                        c.coupling == TVCoupling::volume ? "volume" : "slices", iterations);
            // JSON has no infinity: no bound is null.
            if (c.lowerBound == -inf) std::printf(", \"lowerBound\": null");
            else std::printf(", \"lowerBound\": %.17g", c.lowerBound);
            if (c.weights == Weights::varying) printArray("weights", weights.data(), weights.size());
            const double spacing[3] = {c.spacing.rows, c.spacing.cols, c.spacing.slices};
            printArray("spacing", spacing, 3);
            printArray("x", x.data(), x.size());
            printArray("y", y.data(), y.size());
            std::vector<double> gaps, objectives;
            for (const TVDenoiseReport& report : reports) {
                gaps.push_back(report.gap);
                objectives.push_back(report.objective);
            }
            printArray("gap", gaps.data(), gaps.size());
            printArray("objective", objectives.data(), objectives.size());
            std::printf("}\n");
        }
    }
    return 0;
}
