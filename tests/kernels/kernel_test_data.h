// Seeded test images for holding the fast kernels against the plain forms: random
// values, a noisy piecewise-constant image, and the same with the special values
// that bit-exactness is most likely to lose (NaN, infinities, -0.0, subnormals,
// magnitudes near 1e200).
//
// `specials` holds one NaN encoding only, the processor's default NaN (also what
// MATLAB's NaN is), so every result is fixed to the bit. `nanPayloads` mixes NaNs
// of both signs and with a payload: where two different NaNs meet in one addition,
// which one comes out depends on the operand order the compiler emits, and C++
// lets it swap the operands of + and * (GCC does, in the plain form too). Results
// on it are compared with any NaN equal to any NaN, every other bit exact.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

enum class TestData { uniform, blocks, specials, nanPayloads, huge };

inline const char* testDataName(TestData data) {
    switch (data) {
        case TestData::uniform: return "uniform";
        case TestData::blocks: return "blocks";
        case TestData::specials: return "specials";
        case TestData::nanPayloads: return "nanPayloads";
        case TestData::huge: return "huge";
    }
    return "unknown";
}

inline double doubleFromBits(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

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

inline std::uint64_t doubleBits(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// True when the two doubles have the same bits, or are both NaN (of any encoding).
inline bool sameBitsOrBothNaN(double a, double b) {
    return doubleBits(a) == doubleBits(b) || (a != a && b != b);
}
