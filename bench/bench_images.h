// Images the benchmarks run on: seeded uniform noise, or the noisy natural image
// that bench/make_images.py writes (the same file the scikit-image peer reads).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct BenchImage {
    std::vector<double> data;  // column-major, rows x cols x slices
    std::string error;         // non-empty when the image could not be had
};

// kind "random": uniform in [0, 1); kind "natural": the file
// $TVMEX_BENCH_IMAGES/natural_<rows>x<cols>x<slices>.f64 (raw column-major doubles).
BenchImage benchImage(const std::string& kind, std::int32_t rows, std::int32_t cols,
                      std::int32_t slices);

// The sizes every benchmark runs at: the square images and the stack.
struct BenchSize {
    std::int32_t rows, cols, slices;
};
const std::vector<BenchSize>& benchSizes();
std::string sizeName(const BenchSize& size);
