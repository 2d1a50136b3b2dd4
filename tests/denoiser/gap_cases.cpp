// Prints small denoising problems and what tvDenoise returns for them after several
// iteration counts and at certified RMS tolerances (the estimate, its objective,
// relative gap and certified RMS distance), one JSON object
// per line, for gap_certificate.py to hold against an independent solver; every run
// in double and in single precision.
#include <cstdint>
#include <cstdio>
#include <limits>
#include <type_traits>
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
    std::int32_t channels = 1;  // coupling channels: slices = images * channels
    // Weights per element: none (the scalar lambda), or lambda times a pattern that
    // varies over the grid and is 0 on some elements; and the grid spacing.
    bool weighted = false;
    TVSpacing spacing{};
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
    {"ZeroColour", 4, 5, 3, 0.15, -inf, TVBoundary::zero, TVCoupling::channels, 9u, 3},
    {"ReplicateColourBounded", 5, 4, 3, 0.2, 0.4, TVBoundary::replicate, TVCoupling::channels, 10u, 3},
    {"ZeroColourStackBounded", 3, 4, 4, 0.1, 0.375, TVBoundary::zero, TVCoupling::channels, 11u, 2},
    {"ReplicateTwoChannels", 6, 3, 2, 0.25, -inf, TVBoundary::replicate, TVCoupling::channels, 12u, 2},
    // Weights and spacing: each boundary and coupling.
    {"ZeroSliceWeighted", 5, 4, 1, 0.15, -inf, TVBoundary::zero, TVCoupling::slices, 19u, 1, true},
    {"ReplicateSlicesWeighted", 4, 5, 2, 0.2, 0.375, TVBoundary::replicate, TVCoupling::slices, 20u, 1, true},
    {"ZeroSliceSpaced", 5, 4, 1, 0.15, -inf, TVBoundary::zero, TVCoupling::slices, 21u, 1, false, {0.5, 2.0, 1.0}},
    {"ReplicateSliceSpacedWeighted", 4, 5, 1, 0.2, 0.5, TVBoundary::replicate, TVCoupling::slices, 22u, 1, true, {1.5, 0.75, 1.0}},
    {"ZeroVolumeWeighted", 3, 4, 3, 0.12, -inf, TVBoundary::zero, TVCoupling::volume, 23u, 1, true},
    {"ReplicateVolumeSpaced", 4, 3, 3, 0.2, -inf, TVBoundary::replicate, TVCoupling::volume, 17u, 1, false, {0.5, 1.0, 2.0}},
    {"ZeroVolumeSpacedWeighted", 3, 3, 4, 0.15, 0.5, TVBoundary::zero, TVCoupling::volume, 25u, 1, true, {0.8, 1.25, 2.5}},
    {"ReplicateVolumeSpacedWeighted", 3, 4, 3, 0.1, -inf, TVBoundary::replicate, TVCoupling::volume, 26u, 1, true, {2.0, 1.0, 0.5}},
    // Coupled channels: a lambda per pixel, shared by the channels, and a spacing.
    {"ZeroColourWeighted", 4, 5, 3, 0.15, -inf, TVBoundary::zero, TVCoupling::channels, 27u, 3, true},
    {"ReplicateColourSpacedWeighted", 5, 4, 3, 0.2, 0.4, TVBoundary::replicate, TVCoupling::channels, 28u, 3, true, {1.5, 0.75, 1.0}},
    {"ZeroColourStackSpaced", 3, 4, 4, 0.1, 0.375, TVBoundary::zero, TVCoupling::channels, 29u, 2, false, {0.5, 2.0, 1.0}},
    {"ReplicateTwoChannelsSpacedWeighted", 6, 3, 2, 0.25, -inf, TVBoundary::replicate, TVCoupling::channels, 30u, 2, true, {2.0, 0.5, 1.0}},
    {"ZeroColourStackSpacedWeighted", 4, 3, 4, 0.12, -inf, TVBoundary::zero, TVCoupling::channels, 31u, 2, true, {0.8, 1.25, 1.0}},
};

const char* couplingName(TVCoupling coupling) {
    switch (coupling) {
        case TVCoupling::slices: return "slices";
        case TVCoupling::volume: return "volume";
        case TVCoupling::channels: return "channels";
    }
    return "";
}

const std::int32_t iterationCounts[] = {0, 3, 10, 40, 160, 640, 5000};

void printArray(const char* key, const double* values, std::size_t count) {
    std::printf(", \"%s\": [", key);
    for (std::size_t i = 0; i < count; ++i) std::printf(i == 0 ? "%.17g" : ", %.17g", values[i]);
    std::printf("]");
}

// lambda (0, 0.5, 1, 1.5, 2, 2.5 repeating over the elements, shifted per column),
// one per element, or per pixel of each colour image of coupled channels.
std::vector<double> weightsOf(const Case& c) {
    const std::int32_t images = c.coupling == TVCoupling::channels ? c.slices / c.channels : c.slices;
    std::vector<double> w(static_cast<std::size_t>(c.rows) * c.cols * images);
    for (std::size_t e = 0; e < w.size(); ++e)
        w[e] = c.lambda * 0.5 * static_cast<double>((e + e / c.rows) % 6);
    return w;
}

// One run of tvDenoise on x, in double or (single) in float, printed as a line.
template <class T>
bool printRun(const Case& c, const std::vector<double>& x, std::int32_t iterations,
              double rmsTolerance = 0.0) {
    TVDenoiseSettings settings{c.lambda, iterations, 0.0, c.lowerBound, c.boundary, c.coupling, 1};
    settings.channels = c.channels;
    const std::vector<double> weights = weightsOf(c);
    if (c.weighted) settings.weights = weights.data();
    settings.spacing = c.spacing;
    settings.rmsTolerance = rmsTolerance;
    const std::vector<T> source(x.begin(), x.end());
    std::vector<T> y(x.size());
    std::vector<TVDenoiseReport> reports(tvReportCount(c.slices, c.coupling, c.channels));
    if (!tvDenoise(source.data(), c.rows, c.cols, c.slices, settings, y.data(), reports.data()).ok)
        return false;
    // A run in float solves (and certifies) the problem with lambda and the bound
    // rounded to float, on the data rounded to float; a single run widened to
    // double (coupled channels, weights or a spacing) the problem with its own lambda and
    // bound on those data.
    const bool single = std::is_same_v<T, float> && tvSingleComputesInSingle(settings);
    const double lambda = single ? double(float(c.lambda)) : c.lambda;
    const double lowerBound = single ? double(float(c.lowerBound)) : c.lowerBound;
    std::printf("{\"name\": \"%s\", \"element\": \"%s\", \"computes\": \"%s\", "
                "\"rows\": %d, \"cols\": %d, "
                "\"slices\": %d, \"lambda\": %.17g, \"boundary\": \"%s\", \"coupling\": \"%s\", "
                "\"channels\": %d, \"iterations\": %d, \"rmsTolerance\": %.17g",
                c.name, std::is_same_v<T, float> ? "single" : "double", single ? "single" : "double", c.rows, c.cols, c.slices, lambda,
                c.boundary == TVBoundary::zero ? "zero" : "replicate",
                couplingName(c.coupling), c.channels, iterations, rmsTolerance);
    // JSON has no infinity: no bound is null.
    if (lowerBound == -inf) std::printf(", \"lowerBound\": null");
    else std::printf(", \"lowerBound\": %.17g", lowerBound);
    if (c.weighted) printArray("weights", weights.data(), weights.size());
    const double spacing[3] = {c.spacing.rows, c.spacing.cols, c.spacing.slices};
    printArray("spacing", spacing, 3);
    const std::vector<double> xs(source.begin(), source.end()), ys(y.begin(), y.end());
    printArray("x", xs.data(), xs.size());
    printArray("y", ys.data(), ys.size());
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
    return true;
}

}  // namespace

int main() {
    for (const Case& c : cases) {
        std::vector<double> x;
        for (std::int32_t k = 0; k < c.slices; ++k) {
            const TestSlice slice = noisyBlocks(c.rows, c.cols, c.seed + 100 * k, 0.3);
            x.insert(x.end(), slice.noisy.begin(), slice.noisy.end());
        }
        for (std::int32_t iterations : iterationCounts) {
            if (!printRun<double>(c, x, iterations) || !printRun<float>(c, x, iterations)) return 1;
        }
        // Runs stopped at a certified RMS distance, whose certificate takes the best
        // dual point of the checks the schedule placed.
        for (const double rmsTolerance : {1e-2, 1e-3})
            if (!printRun<double>(c, x, 5000, rmsTolerance)) return 1;
    }
    return 0;
}
