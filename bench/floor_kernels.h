// The compute floor's loop, shared by the one-core and the many-thread floors: one
// root and two divisions per element at AVX2 width (the part of an FGP iteration no
// schedule can avoid), on arrays of `count` doubles, a multiple of 4.
#pragma once

#include <cstdint>

#include <immintrin.h>

__attribute__((target("avx2"))) inline void rootAndTwoDivisions(const double* squares, const double* r,
                                                                 const double* s, double* p, double* q,
                                                                 std::int32_t count) {
    for (std::int32_t i = 0; i < count; i += 4) {
        const __m256d n = _mm256_sqrt_pd(_mm256_loadu_pd(squares + i));
        _mm256_storeu_pd(p + i, _mm256_div_pd(_mm256_loadu_pd(r + i), n));
        _mm256_storeu_pd(q + i, _mm256_div_pd(_mm256_loadu_pd(s + i), n));
    }
}
