// SimdPath: the instruction sets the fast kernels are built for, and the runtime
// choice among them.
//
// Every path computes the same IEEE double operations in the same order, one
// element per lane; only the number of lanes differs, so every path gives the same
// bits. The scalar path exists on every target; SSE2 is the x86-64 baseline; AVX2
// is chosen only when the processor reports it. FMA is never used, on any path.
// The choice is read from the processor at each call: the kernels keep no state.
#pragma once

#include <cstdint>

#if defined(TVMEX_FUZZ_ROTATE_SIMD_PATHS)
#include <atomic>
#endif

enum class SimdPath : std::int32_t { scalar, sse2, avx2 };

// GCC and clang (which defines __GNUC__ too) build the x86 paths: both take the
// AVX2 region of simd_lanes.h and the target attributes of the lane types.
#if defined(__GNUC__) && defined(__x86_64__)
#define TVMEX_X86_SIMD 1
#else
#define TVMEX_X86_SIMD 0
#endif

inline bool simdPathSupported(SimdPath path) noexcept {
    switch (path) {
        case SimdPath::scalar:
            return true;
#if TVMEX_X86_SIMD
        case SimdPath::sse2:
            return true;
        case SimdPath::avx2:
            // Initialising is idempotent and needed when this runs before libgcc's own
            // constructor (e.g. from another constructor); the check includes the
            // operating system's support for the 256-bit register state.
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx2");
#else
        case SimdPath::sse2:
        case SimdPath::avx2:
            return false;
#endif
    }
    return false;
}

#if defined(TVMEX_FUZZ_ROTATE_SIMD_PATHS)
// Fuzzing builds only: successive choices take the scalar, SSE2 and AVX2 paths in
// turn (those the processor runs), so that one fuzz run drives every path through
// the production dispatch. The turn is the one piece of state, per module.
inline SimdPath bestSimdPath() noexcept {
    static std::atomic<std::uint32_t> turn{0};
    for (;;) {
        const auto path = static_cast<SimdPath>(turn.fetch_add(1, std::memory_order_relaxed) % 3);
        if (simdPathSupported(path)) return path;
    }
}
#else
// The widest path this processor runs.
inline SimdPath bestSimdPath() noexcept {
    if (simdPathSupported(SimdPath::avx2)) return SimdPath::avx2;
    if (simdPathSupported(SimdPath::sse2)) return SimdPath::sse2;
    return SimdPath::scalar;
}
#endif

// The builds of one kernel for each instruction set (Build: a struct of the kernel's
// entry points) and the one choice among them. Written with TVMEX_SIMD_BUILDS, which
// names the SSE2 and AVX2 builds only where the target has them (elsewhere their
// slots hold the scalar build, and simdPathSupported never offers those paths).
template <class Build>
struct SimdBuilds {
    const Build* scalar;
    const Build* sse2;
    const Build* avx2;

    // The build for `path`, which must be supported.
    const Build& on(SimdPath path) const {
        switch (path) {
            case SimdPath::avx2: return *avx2;
            case SimdPath::sse2: return *sse2;
            case SimdPath::scalar: break;
        }
        return *scalar;
    }
};

#if TVMEX_X86_SIMD
#define TVMEX_SIMD_BUILDS(scalar, sse2, avx2) {&(scalar), &(sse2), &(avx2)}
#else
#define TVMEX_SIMD_BUILDS(scalar, sse2, avx2) {&(scalar), &(scalar), &(scalar)}
#endif

inline const char* simdPathName(SimdPath path) noexcept {
    switch (path) {
        case SimdPath::scalar: return "scalar";
        case SimdPath::sse2: return "sse2";
        case SimdPath::avx2: return "avx2";
    }
    return "unknown";
}
