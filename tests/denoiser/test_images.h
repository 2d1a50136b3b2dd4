// Small seeded test slices: a piecewise-constant pattern plus uniform noise, so the
// denoiser tests see both flat regions and edges, reproducibly.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

struct TestSlice {
    std::vector<double> clean;
    std::vector<double> noisy;
};

// Background 0.4, a bright block and a mid-grey block, noise uniform in
// [-amplitude, amplitude]. Column-major: element (i, j) at i + rows * j.
inline TestSlice noisyBlocks(std::int32_t rows, std::int32_t cols, std::uint32_t seed,
                             double amplitude) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> noise(-amplitude, amplitude);
    TestSlice slice;
    for (std::int32_t j = 0; j < cols; ++j) {
        for (std::int32_t i = 0; i < rows; ++i) {
            double value = 0.4;
            if (i >= rows / 4 && i < rows / 2 && j >= cols / 4 && j < (3 * cols) / 4) value = 1.0;
            if (i >= (5 * rows) / 8 && j >= cols / 2) value = 0.7;
            slice.clean.push_back(value);
        }
    }
    for (double value : slice.clean) slice.noisy.push_back(value + noise(generator));
    return slice;
}
