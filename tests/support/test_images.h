// Seeded test data, the same on every platform and every run:
//  - seededValues: a linear congruential sequence of values in [low, high), for
//    calls whose result is held against the core's on the same data;
//  - noisyBlocks, noisyStack: a piecewise-constant slice (or a stack of them) plus
//    uniform noise, so the denoiser sees both flat regions and edges;
//  - testImage: images for holding the fast kernels against the plain forms: random
//    values, a noisy piecewise-constant image, and the same with the special values
//    that bit-exactness is most likely to lose (NaN, infinities, -0.0, subnormals,
//    magnitudes near 1e200).
//
// `specials` holds one NaN encoding only, the processor's default NaN (also what
// MATLAB's NaN is), so every result is fixed to the bit. `nanPayloads` mixes NaNs
// of both signs and with a payload: where two different NaNs meet in one addition,
// which one comes out depends on the operand order the compiler emits, and C++
// lets it swap the operands of + and * (GCC does, in the plain form too). Results
// on it are compared with sameBitsAnyNaN.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "same_bits.h"

// count values in [low, high), different for every seed.
inline std::vector<double> seededValues(std::size_t count, std::uint32_t seed, double low = -1.0,
                                        double high = 2.0) {
    std::vector<double> values(count);
    for (double& v : values) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<double>(seed >> 8) / 16777216.0 * (high - low) + low;
    }
    return values;
}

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

// A stack of noisyBlocks slices, column-major slice after slice; slice k is seeded
// with seed + k.
inline std::vector<double> noisyStack(std::int32_t rows, std::int32_t cols, std::int32_t slices,
                                      std::uint32_t seed, double amplitude = 0.3) {
    std::vector<double> x;
    for (std::int32_t k = 0; k < slices; ++k) {
        const TestSlice slice = noisyBlocks(rows, cols, seed + static_cast<std::uint32_t>(k), amplitude);
        x.insert(x.end(), slice.noisy.begin(), slice.noisy.end());
    }
    return x;
}

enum class TestData { uniform, blocks, specials, nanPayloads, huge };

// count doubles, column-major for an image of `rows` rows.
inline std::vector<double> testImage(TestData data, std::int32_t rows, std::int64_t count,
                                     std::uint32_t seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> unit(-1.0, 2.0);
    std::vector<double> image(static_cast<std::size_t>(count));
    for (std::int64_t e = 0; e < count; ++e) {
        const std::int64_t i = rows > 0 ? e % rows : 0;
        const std::int64_t j = rows > 0 ? e / rows : 0;
        switch (data) {
            case TestData::uniform:
                image[e] = unit(generator);
                break;
            case TestData::blocks:
            case TestData::specials:
            case TestData::nanPayloads: {
                const bool bright = (i / 3 + j / 4) % 2 == 0;
                image[e] = (bright ? 0.9 : 0.2) + 0.05 * unit(generator);
                break;
            }
            case TestData::huge:
                image[e] = 1e200 * unit(generator);
                break;
        }
    }
    if (data == TestData::specials || data == TestData::nanPayloads) {
        const double inf = std::numeric_limits<double>::infinity();
        const double defaultNaN = doubleFromBits(0xfff8000000000000u);
        const double specials[] = {
            defaultNaN, inf, -inf, -0.0, 0.0, std::numeric_limits<double>::denorm_min(),
            -2.5e-310, 1e-300, 1e200, -1e200,
            data == TestData::nanPayloads ? std::numeric_limits<double>::quiet_NaN() : inf,
            data == TestData::nanPayloads ? doubleFromBits(0x7ff800000000beefu) : -0.0,
        };
        const std::int64_t kinds = sizeof specials / sizeof specials[0];
        // Sparse, so that most of the image stays finite and the specials meet
        // finite neighbours as well as each other.
        std::uniform_int_distribution<std::int64_t> where(0, count - 1);
        const std::int64_t placed = count / 7 + 1;
        for (std::int64_t n = 0; n < placed; ++n) image[where(generator)] = specials[n % kinds];
    }
    return image;
}
