// Lane types for the fast kernels: one IEEE double operation per lane, written once
// per instruction set so that a kernel body is one template for every SimdPath.
//
// Each lane type names its Element. ScalarLanesOf<T> holds one T (ScalarLanes one
// double), Sse2Lanes two doubles, Avx2Lanes four; Sse2FloatLanes four floats,
// Avx2FloatLanes eight. Every operation is
// the single correctly rounded instruction of its name (no FMA: -ffp-contract=off
// and no -mfma anywhere), with the operands in the order the caller writes them:
// when both operands are NaN, x86 returns the first one, so the order fixes the
// NaN payload.
//
// Include this header before TVMEX_AVX2_BEGIN: the scalar and SSE2 types must stay
// baseline code in every translation unit, and the AVX2 type carries its own target
// attribute.
#pragma once

#include <cmath>
#include <cstdint>

#include "simd_path.h"

#if TVMEX_X86_SIMD
#include <immintrin.h>
#endif

template <class T>
struct ScalarLanesOf {
    using Element = T;
    using Reg = T;
    static constexpr std::int32_t width = 1;

    static Reg load(const T* p) { return *p; }
    static void store(T* p, Reg v) { *p = v; }
    static Reg broadcast(T x) { return x; }
    static Reg zero() { return T(0); }
    static Reg add(Reg a, Reg b) { return a + b; }
    static Reg sub(Reg a, Reg b) { return a - b; }
    static Reg mul(Reg a, Reg b) { return a * b; }
    static Reg div(Reg a, Reg b) { return a / b; }
    static Reg sqrt(Reg a) { return std::sqrt(a); }
    // a > b ? a : b, the ordered comparison: b on ties and whenever one is NaN.
    static Reg max(Reg a, Reg b) { return a > b ? a : b; }
    // The lane vector shifted up by one lane with +0 entering lane 0.
    static Reg prependZero(Reg) { return T(0); }
    // The lane vector with its last lane replaced by +0.
    static Reg zeroLastLane(Reg) { return T(0); }
    // True when every lane of a is <= bound (false for a NaN lane).
    static bool allAtMost(Reg a, Reg bound) { return a <= bound; }
    // True when some lane of a equals b.
    static bool anyEqual(Reg a, Reg b) { return a == b; }
    // Per lane: a <= bound ? x : y (y for a NaN lane).
    static Reg selectAtMost(Reg a, Reg bound, Reg x, Reg y) { return a <= bound ? x : y; }
};

using ScalarLanes = ScalarLanesOf<double>;

#if TVMEX_X86_SIMD

#define TVMEX_SSE2_LANE static inline __attribute__((always_inline))

struct Sse2Lanes {
    using Element = double;
    using Reg = __m128d;
    static constexpr std::int32_t width = 2;

    TVMEX_SSE2_LANE Reg load(const double* p) { return _mm_loadu_pd(p); }
    TVMEX_SSE2_LANE void store(double* p, Reg v) { _mm_storeu_pd(p, v); }
    TVMEX_SSE2_LANE Reg broadcast(double x) { return _mm_set1_pd(x); }
    TVMEX_SSE2_LANE Reg zero() { return _mm_setzero_pd(); }
    TVMEX_SSE2_LANE Reg add(Reg a, Reg b) { return _mm_add_pd(a, b); }
    TVMEX_SSE2_LANE Reg sub(Reg a, Reg b) { return _mm_sub_pd(a, b); }
    TVMEX_SSE2_LANE Reg mul(Reg a, Reg b) { return _mm_mul_pd(a, b); }
    TVMEX_SSE2_LANE Reg div(Reg a, Reg b) { return _mm_div_pd(a, b); }
    TVMEX_SSE2_LANE Reg sqrt(Reg a) { return _mm_sqrt_pd(a); }
    // MAXPD returns its second operand unless the first is greater: a > b ? a : b.
    TVMEX_SSE2_LANE Reg max(Reg a, Reg b) { return _mm_max_pd(a, b); }
    TVMEX_SSE2_LANE Reg prependZero(Reg a) { return _mm_unpacklo_pd(_mm_setzero_pd(), a); }
    TVMEX_SSE2_LANE Reg zeroLastLane(Reg a) { return _mm_move_sd(_mm_setzero_pd(), a); }
    TVMEX_SSE2_LANE bool allAtMost(Reg a, Reg bound) {
        return _mm_movemask_pd(_mm_cmple_pd(a, bound)) == 0x3;
    }
    TVMEX_SSE2_LANE bool anyEqual(Reg a, Reg b) { return _mm_movemask_pd(_mm_cmpeq_pd(a, b)) != 0; }
    TVMEX_SSE2_LANE Reg selectAtMost(Reg a, Reg bound, Reg x, Reg y) {
        const Reg mask = _mm_cmple_pd(a, bound);
        return _mm_or_pd(_mm_and_pd(mask, x), _mm_andnot_pd(mask, y));
    }
};

// Four floats: the same operations in single precision (every one rounded in
// float), for the single-precision path.
struct Sse2FloatLanes {
    using Element = float;
    using Reg = __m128;
    static constexpr std::int32_t width = 4;

    TVMEX_SSE2_LANE Reg load(const float* p) { return _mm_loadu_ps(p); }
    TVMEX_SSE2_LANE void store(float* p, Reg v) { _mm_storeu_ps(p, v); }
    TVMEX_SSE2_LANE Reg broadcast(float x) { return _mm_set1_ps(x); }
    TVMEX_SSE2_LANE Reg zero() { return _mm_setzero_ps(); }
    TVMEX_SSE2_LANE Reg add(Reg a, Reg b) { return _mm_add_ps(a, b); }
    TVMEX_SSE2_LANE Reg sub(Reg a, Reg b) { return _mm_sub_ps(a, b); }
    TVMEX_SSE2_LANE Reg mul(Reg a, Reg b) { return _mm_mul_ps(a, b); }
    TVMEX_SSE2_LANE Reg div(Reg a, Reg b) { return _mm_div_ps(a, b); }
    TVMEX_SSE2_LANE Reg sqrt(Reg a) { return _mm_sqrt_ps(a); }
    TVMEX_SSE2_LANE Reg max(Reg a, Reg b) { return _mm_max_ps(a, b); }
    // Byte shifts of the whole register: +0 enters lane 0, or (up, then back down)
    // the last lane.
    TVMEX_SSE2_LANE Reg prependZero(Reg a) {
        return _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(a), 4));
    }
    TVMEX_SSE2_LANE Reg zeroLastLane(Reg a) {
        return _mm_castsi128_ps(_mm_srli_si128(_mm_slli_si128(_mm_castps_si128(a), 4), 4));
    }
    TVMEX_SSE2_LANE bool allAtMost(Reg a, Reg bound) {
        return _mm_movemask_ps(_mm_cmple_ps(a, bound)) == 0xF;
    }
    TVMEX_SSE2_LANE bool anyEqual(Reg a, Reg b) { return _mm_movemask_ps(_mm_cmpeq_ps(a, b)) != 0; }
};

#define TVMEX_AVX2_LANE static inline __attribute__((always_inline, target("avx2")))

struct Avx2Lanes {
    using Element = double;
    using Reg = __m256d;
    static constexpr std::int32_t width = 4;

    TVMEX_AVX2_LANE Reg load(const double* p) { return _mm256_loadu_pd(p); }
    TVMEX_AVX2_LANE void store(double* p, Reg v) { _mm256_storeu_pd(p, v); }
    TVMEX_AVX2_LANE Reg broadcast(double x) { return _mm256_set1_pd(x); }
    TVMEX_AVX2_LANE Reg zero() { return _mm256_setzero_pd(); }
    TVMEX_AVX2_LANE Reg add(Reg a, Reg b) { return _mm256_add_pd(a, b); }
    TVMEX_AVX2_LANE Reg sub(Reg a, Reg b) { return _mm256_sub_pd(a, b); }
    TVMEX_AVX2_LANE Reg mul(Reg a, Reg b) { return _mm256_mul_pd(a, b); }
    TVMEX_AVX2_LANE Reg div(Reg a, Reg b) { return _mm256_div_pd(a, b); }
    TVMEX_AVX2_LANE Reg sqrt(Reg a) { return _mm256_sqrt_pd(a); }
    TVMEX_AVX2_LANE Reg max(Reg a, Reg b) { return _mm256_max_pd(a, b); }
    TVMEX_AVX2_LANE Reg prependZero(Reg a) {
        // (a0, a0, a1, a2), then lane 0 replaced by +0.0.
        return _mm256_blend_pd(_mm256_permute4x64_pd(a, 0x90), _mm256_setzero_pd(), 0x1);
    }
    TVMEX_AVX2_LANE Reg zeroLastLane(Reg a) { return _mm256_blend_pd(a, _mm256_setzero_pd(), 0x8); }
    TVMEX_AVX2_LANE bool allAtMost(Reg a, Reg bound) {
        return _mm256_movemask_pd(_mm256_cmp_pd(a, bound, _CMP_LE_OQ)) == 0xF;
    }
    TVMEX_AVX2_LANE bool anyEqual(Reg a, Reg b) {
        return _mm256_movemask_pd(_mm256_cmp_pd(a, b, _CMP_EQ_OQ)) != 0;
    }
    TVMEX_AVX2_LANE Reg selectAtMost(Reg a, Reg bound, Reg x, Reg y) {
        return _mm256_blendv_pd(y, x, _mm256_cmp_pd(a, bound, _CMP_LE_OQ));
    }
};

// Eight floats.
struct Avx2FloatLanes {
    using Element = float;
    using Reg = __m256;
    static constexpr std::int32_t width = 8;

    TVMEX_AVX2_LANE Reg load(const float* p) { return _mm256_loadu_ps(p); }
    TVMEX_AVX2_LANE void store(float* p, Reg v) { _mm256_storeu_ps(p, v); }
    TVMEX_AVX2_LANE Reg broadcast(float x) { return _mm256_set1_ps(x); }
    TVMEX_AVX2_LANE Reg zero() { return _mm256_setzero_ps(); }
    TVMEX_AVX2_LANE Reg add(Reg a, Reg b) { return _mm256_add_ps(a, b); }
    TVMEX_AVX2_LANE Reg sub(Reg a, Reg b) { return _mm256_sub_ps(a, b); }
    TVMEX_AVX2_LANE Reg mul(Reg a, Reg b) { return _mm256_mul_ps(a, b); }
    TVMEX_AVX2_LANE Reg div(Reg a, Reg b) { return _mm256_div_ps(a, b); }
    TVMEX_AVX2_LANE Reg sqrt(Reg a) { return _mm256_sqrt_ps(a); }
    TVMEX_AVX2_LANE Reg max(Reg a, Reg b) { return _mm256_max_ps(a, b); }
    TVMEX_AVX2_LANE Reg prependZero(Reg a) {
        // (a0, a0, a1, ..., a6), then lane 0 replaced by +0.0f.
        const __m256i up = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
        return _mm256_blend_ps(_mm256_permutevar8x32_ps(a, up), _mm256_setzero_ps(), 0x01);
    }
    TVMEX_AVX2_LANE Reg zeroLastLane(Reg a) { return _mm256_blend_ps(a, _mm256_setzero_ps(), 0x80); }
    TVMEX_AVX2_LANE bool allAtMost(Reg a, Reg bound) {
        return _mm256_movemask_ps(_mm256_cmp_ps(a, bound, _CMP_LE_OQ)) == 0xFF;
    }
    TVMEX_AVX2_LANE bool anyEqual(Reg a, Reg b) {
        return _mm256_movemask_ps(_mm256_cmp_ps(a, b, _CMP_EQ_OQ)) != 0;
    }
};

// Everything defined between TVMEX_AVX2_BEGIN and TVMEX_AVX2_END is compiled for
// AVX2 (and so may call the Avx2Lanes operations); nothing before or after is.
#if defined(__clang__)
#define TVMEX_AVX2_BEGIN \
    _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define TVMEX_AVX2_END _Pragma("clang attribute pop")
#else
#define TVMEX_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define TVMEX_AVX2_END _Pragma("GCC pop_options")
#endif

#endif  // TVMEX_X86_SIMD
