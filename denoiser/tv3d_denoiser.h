// TV3DDenoiser: isotropic total-variation denoising of a whole M x N x P volume by
// fast gradient projection (FGP) on the dual problem, the slices coupled.
//
// It approximates the minimiser of 1/2 ||x - b||^2 + lambda TV(x) over x >= lowerBound,
// TV(x) the sum of |(x - x(i+1), x - x(j+1), x - x(k+1))| over the elements under the
// chosen boundary (tv_boundary.h). The dual field (r, s, w) takes projected gradient
// steps of size 1 / (12 lambda) (|D|^2 <= 12 in three dimensions), each element
// projected onto the unit ball of R^3, with the momentum sequence t of the slice
// denoiser. State persists between `denoise` calls: k1 then k2 iterations equal
// k1 + k2 iterations in one call.
//
// The element type is a parameter: TV3DDenoiser holds doubles, TV3DDenoiserOf<float>
// floats, every operation rounded in float in the same fixed order (the
// single-precision path's own bits, its fast path held against its own plain form).
#pragma once

#include <cstdint>

#include "constraint_projection.h"
#include "fgp_kernels.h"
#include "heap_array.h"
#include "simd_path.h"
#include "tv_boundary.h"
#include "tv_weighting.h"
#include "worker_team.h"
#include "zeroed_block.h"

// Read-only access to the whole iteration state, for tests. Defined by the tests.
struct TV3DDenoiserInspector;

template <class T>
class TV3DDenoiserOf final {
public:
    // Obtains one zero-filled block for the six working arrays of rows * cols * slices
    // elements (zeroed_block.h: pages are paid for where the arithmetic first writes
    // them), and the fused pass's two planes of estimates. Throws nothing: when
    // memory cannot be obtained, obtainedMemory() is false, what was obtained is
    // released, and the denoiser must not be used.
    TV3DDenoiserOf(std::int32_t rows, std::int32_t cols, std::int32_t slices, T lowerBound,
                 TVBoundary boundary) noexcept;

    // True when the constructor obtained all its working memory.
    bool obtainedMemory() const noexcept { return obtained; }

    // From the next iteration on, the variation term weighs element e with
    // elementWeights[e] (rows * cols * slices values >= 0, finite, outliving the
    // denoiser; nullptr: the lambda of each call) and the differences are divided by
    // the spacing (tv_weighting.h). With weights the dual field is not scaled
    // (|p_e| <= lambda_e) and the calls' lambda is not used. Set before the first
    // iteration.
    void weighWith(const T* elementWeights, const TVSpacingOf<T>& gridSpacing);
    TV3DDenoiserOf(const TV3DDenoiserOf&) = delete;
    TV3DDenoiserOf& operator=(const TV3DDenoiserOf&) = delete;

    // Runs `iterations` iterations (none when <= 0) from the state the last call left,
    // then writes the final primal estimate into target (distinct from source), with
    // the fused pass (fgp_volume_body.h) on the widest instruction set the processor
    // has; denoiseOn on a chosen one. Both leave the bits of denoiseReference.
    void denoise(const T* source, T lambda, std::int32_t iterations, T* target);
    void denoiseOn(SimdPath path, const T* source, T lambda, std::int32_t iterations,
                   T* target);

    // denoise run by a team of workers, every one of which calls this with its own
    // member and its own momentum (starting at {1, 0}, carried from call to call in
    // place of the denoiser's): the columns split among them, a barrier after each
    // unit of the sweep (fgp_kernels.h). The bits of denoise for any team.
    void denoiseOnTeam(TeamMember& member, FgpMomentumOf<T>& momentum, const T* source,
                       T lambda, std::int32_t iterations, T* target);

    // The iterations of denoise and of denoiseOnTeam without the final estimate
    // (target indeterminate; the plain form forms its estimates there). Any number of
    // these calls followed by a call of 0 iterations gives the bits of one call over
    // all their iterations. On a team the shared scratch must have been prepared
    // (prepareOnTeam, once per team run, or a denoiseOnTeam call).
    void iterate(const T* source, T lambda, std::int32_t iterations, T* target);
    void prepareOnTeam(TeamMember& member);
    void iterateOnTeam(TeamMember& member, FgpMomentumOf<T>& momentum, const T* source,
                       T lambda, std::int32_t iterations);

    // The plain form, each step a full pass in its written order; the reference the
    // fast path is held against.
    void denoiseReference(const T* source, T lambda, std::int32_t iterations,
                          T* target);

    // The dual field as the last iteration projected it onto the unit ball (+0.0
    // before the first), for the duality gap.
    const T* projectedDualRows() const { return pPrev; }
    const T* projectedDualCols() const { return qPrev; }
    const T* projectedDualSlices() const { return zPrev; }

    // The six arrays in the order a saved state holds them (r, s, w, pPrev, qPrev,
    // zPrev), for a caller to fill before the first iteration or read after the last,
    // and the momentum t of the next iteration (teams carry their own).
    struct StateArrays {
        T* data[6];
    };
    StateArrays stateArrays() { return {{r, s, w, pPrev, qPrev, zPrev}}; }
    void setMomentum(T next) { t = next; }
    T momentum() const { return t; }

    // What the constructor obtains, in this order (the zero-filled block of the six
    // arrays, then the fused pass's planes), and its bytes as the system or heap
    // hold them (none for negative extents).
    struct MemoryPlan {
        ZeroedPiece<T> arrays;
        HeapPiece<T> estimatePlanes;

        std::uint64_t bytes() const noexcept { return arrays.bytes() + estimatePlanes.bytes(); }
    };
    static MemoryPlan memoryPlan(std::int32_t rows, std::int32_t cols, std::int32_t slices);
    static std::uint64_t workingMemoryBytes(std::int32_t rows, std::int32_t cols,
                                            std::int32_t slices);

private:
    friend struct TV3DDenoiserInspector;

    void iterateReference(const T* source, T lambda, std::int32_t iterations,
                          T* target);
    void primalStep(const T* source, T lambda, T* target) const;
    void dualStep(const T* estimate, T lambda);
    void projectAndExtrapolate(const T* estimate, T c);

    ZeroedBlock arrays;    // the six arrays below, each staggered within its page
    HeapArray<T> estimatePlanes;  // scratch of the fused pass
    bool obtained = false;
    T* r = nullptr;      // extrapolated dual field, along i
    T* s = nullptr;      // along j
    T* w = nullptr;      // along k
    T* pPrev = nullptr;  // the field projected onto the unit ball, last iteration
    T* qPrev = nullptr;
    T* zPrev = nullptr;
    T t = T(1);
    T tNext = T(0);
    std::int32_t rows;
    std::int32_t cols;
    std::int32_t slices;
    std::int64_t count;    // rows * cols * slices
    ThresholdConstraintProjectionFuncOf<T> bound;
    TVBoundary boundary;
    const T* weights = nullptr;  // borrowed, or nullptr (tv_weighting.h)
    TVSpacingOf<T> spacing{};
};

using TV3DDenoiser = TV3DDenoiserOf<double>;

extern template class TV3DDenoiserOf<double>;
extern template class TV3DDenoiserOf<float>;
