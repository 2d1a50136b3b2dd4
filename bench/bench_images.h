// Images the benchmarks run on: seeded uniform noise, or the noisy natural image
// that bench/make_images.py writes (the same file the scikit-image peer reads);
// the sizes, the lambda and the per-pixel counter they all share.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

// The lambda every benchmark denoises with.
inline constexpr double benchLambda = 0.1;

struct BenchImage {
    std::vector<double> data;  // column-major, rows x cols x slices
    std::string error;         // non-empty when the image could not be had
};

// kind "random": uniform in [0, 1); kind "natural": the file
// $TVMEX_BENCH_IMAGES/natural_<rows>x<cols>x<slices>.f64 (raw column-major doubles).
BenchImage benchImage(const std::string& kind, std::int32_t rows, std::int32_t cols,
                      std::int32_t slices);

// The eight noisy photographs bench/make_monitor_images.py writes at 512 x 512
// or 2048 x 2048 ($TVMEX_BENCH_IMAGES/photo_<name>_<size>x<size>.f64), read once.
struct BenchPhotos {
    std::vector<std::vector<double>> images;
    std::string error;  // non-empty when one could not be read
};
const BenchPhotos& benchPhotos(std::int32_t size);

// The sizes every benchmark runs at: the square images and the stack.
struct BenchSize {
    std::int32_t rows, cols, slices;
};
const std::vector<BenchSize>& benchSizes();
std::string sizeName(const BenchSize& size);

// The counter `counter` in ns per pixel and iteration of the work of one timed
// repetition: `iterations` over every pixel of `size` (1 for ns per pixel).
void setPerPixel(benchmark::State& state, const BenchSize& size, std::int32_t iterations,
                 const char* counter = "ns_per_px_it");
