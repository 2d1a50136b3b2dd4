// denoise_example: denoises a synthetic noisy image in memory with TV2DOn3DDenoiser
// and prints its RMS error against the clean image before and after.
//
// The image is 128 x 128: a few flat rectangles on a dark background plus seeded
// Gaussian noise, the kind of piecewise-constant picture total-variation denoising
// restores well. Values are clamped from below at 0, as smoothen does by default.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "constraint_projection.h"
#include "tv2d_on3d_denoiser.h"

namespace {

constexpr std::int32_t rows = 128;
constexpr std::int32_t cols = 128;
constexpr double noiseSigma = 0.15;
constexpr double lambda = 0.12;
constexpr std::int32_t iterations = 100;
constexpr double lowerBound = 0.0;

struct Rectangle {
    std::int32_t top, left, bottom, right;  // rows [top, bottom), columns [left, right)
    double value;
};

// Column-major, element (i, j) at i + rows * j; later rectangles paint over earlier.
std::vector<double> cleanImage() {
    const Rectangle rectangles[] = {
        {16, 12, 70, 60, 0.8},
        {40, 50, 110, 100, 0.5},
        {85, 20, 120, 45, 1.0},
        {10, 80, 35, 120, 0.3},
    };
    std::vector<double> image(static_cast<std::size_t>(rows) * cols, 0.1);
    for (const Rectangle& r : rectangles) {
        for (std::int32_t j = r.left; j < r.right; ++j) {
            for (std::int32_t i = r.top; i < r.bottom; ++i) image[i + rows * j] = r.value;
        }
    }
    return image;
}

std::vector<double> withNoise(const std::vector<double>& image, std::uint32_t seed) {
    std::mt19937 generator(seed);
    std::normal_distribution<double> noise(0.0, noiseSigma);
    std::vector<double> noisy(image);
    for (double& value : noisy) value += noise(generator);
    return noisy;
}

double rmsError(const std::vector<double>& image, const std::vector<double>& reference) {
    double sum = 0.0;
    for (std::size_t k = 0; k < image.size(); ++k) {
        const double difference = image[k] - reference[k];
        sum += difference * difference;
    }
    return std::sqrt(sum / static_cast<double>(image.size()));
}

}  // namespace

int main() {
    const std::vector<double> clean = cleanImage();
    const std::vector<double> noisy = withNoise(clean, 20240611u);
    std::vector<double> denoised(noisy.size());

    const ThresholdConstraintProjectionFunc projection(lowerBound);
    TV2DOn3DDenoiser denoiser(rows, cols, 1, &projection);
    denoiser.denoise(noisy.data(), lambda, iterations, denoised.data());

    std::printf("TV denoising of a %d x %d synthetic image (Gaussian noise, sigma %.2f)\n", rows,
                cols, noiseSigma);
    std::printf("lambda %.2f, %d iterations, lower bound %.1f\n", lambda, iterations, lowerBound);
    std::printf("RMS error against the clean image: before %.6f, after %.6f\n",
                rmsError(noisy, clean), rmsError(denoised, clean));
    return 0;
}
