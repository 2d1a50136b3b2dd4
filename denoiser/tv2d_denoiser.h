// TV2DDenoiser: total-variation denoising of one M x N slice by fast gradient
// projection (FGP) on the dual problem.
//
// It approximates the minimiser of 1/2 ||x - b||^2 + lambda * TV(x) over the x that
// the constraint projection admits, TV taken with forward differences and 0 outside
// the slice. The dual field (r, s) takes projected gradient steps of size
// 1 / (8 lambda) with Nesterov momentum t; every primal estimate is passed through
// the projection. All state (six dual arrays, t, tNext) persists between `denoise`
// calls, so k1 then k2 iterations equal k1 + k2 iterations in one call.
//
// The boundary (tv_boundary.h) is zero unless the constructor is given another:
// with replicate, r of the last row and s of the last column stay +0.0.
//
// A denoiser either owns its working memory (one zero-filled block for the six
// arrays, and the fused kernels' column scratch) or works in memory that a stack's
// denoiser lends it (TV2DSliceMemory): the six arrays of its slice in the stack's
// block, and the column scratch of whoever runs it.
//
// The element type is a parameter: TV2DDenoiser holds doubles, TV2DDenoiserOf<float>
// floats, with every operation rounded in float in the same fixed order (the
// single-precision path's own bits, its fast path tested against its own plain form).
#pragma once

#include <cstdint>

#include "constraint_projection.h"
#include "fgp_kernels.h"
#include "heap_array.h"
#include "simd_path.h"
#include "tv_boundary.h"
#include "tv_weighting.h"
#include "zeroed_block.h"

// The working memory of one slice when a denoiser borrows it: the six arrays of
// rows * cols elements (all +0.0 before the first iteration) and the column scratch
// of fgpColumnScratchCount(rows) elements.
template <class T>
struct TV2DSliceMemoryOf {
    T* r;
    T* s;
    T* p;
    T* q;
    T* pPrev;
    T* qPrev;
    T* columnScratch;
};

using TV2DSliceMemory = TV2DSliceMemoryOf<double>;

// The six arrays in the order a block holds them: those every iteration streams
// first, then p and q, which only the plain form writes (a fast-path call never
// touches their pages).
enum TV2DArray : std::int32_t { arrayR, arrayS, arrayPPrev, arrayQPrev, arrayP, arrayQ, tv2dArrayCount };

// The working memory of slices, in the order it is obtained: the zero-filled block
// of the six arrays (staggered; of one slice, or of every slice of a stack) and the
// fused kernels' column scratch.
template <class T>
struct TV2DSlicePlanOf {
    ZeroedPiece<T> arrays;
    HeapPiece<T> columnScratch;

    std::uint64_t bytes() const noexcept { return arrays.bytes() + columnScratch.bytes(); }
};

using TV2DSlicePlan = TV2DSlicePlanOf<double>;

// Read-only access to the iteration state, for tests that compare the whole state
// and not only the result. Defined by the tests; the core never uses it.
struct TV2DDenoiserInspector;

// The momentum of a denoiser that has run no iteration.
template <class T>
inline constexpr FgpMomentumOf<T> tv2dInitialMomentumOf{T(1), T(0)};
inline constexpr FgpMomentum tv2dInitialMomentum = tv2dInitialMomentumOf<double>;

// final: the object is released with a plain delete through its own type, and the
// destructor is deliberately not virtual.
template <class T>
class TV2DDenoiserOf final {
public:
    using Projection = ConstraintProjectionFuncOf<T>;
    using Momentum = FgpMomentumOf<T>;
    using SliceMemory = TV2DSliceMemoryOf<T>;

    // Obtains its working memory: one zero-filled block for the six arrays of
    // rows * cols elements, and the column scratch. Throws nothing: when memory
    // cannot be obtained, obtainedMemory() is false, what was obtained is released,
    // and the denoiser must not be used. rows * cols must not exceed 2^31 - 1 (the
    // caller rejects larger).
    TV2DDenoiserOf(std::int32_t rows, std::int32_t cols, const Projection* projection,
                   TVBoundary boundary = TVBoundary::zero) noexcept;
    // Works in borrowed memory, from the momentum a previous run left (or the
    // initial one, tv2dInitialMomentum); obtains nothing.
    TV2DDenoiserOf(std::int32_t rows, std::int32_t cols, const Projection* projection,
                   TVBoundary boundary, const SliceMemory& memory, Momentum momentum) noexcept;
    ~TV2DDenoiserOf();
    TV2DDenoiserOf(const TV2DDenoiserOf&) = delete;
    TV2DDenoiserOf& operator=(const TV2DDenoiserOf&) = delete;

    // Runs `iterations` FGP iterations (none when iterations <= 0), continuing from
    // the state the previous call left, then writes the final primal estimate into
    // target. source and target are distinct arrays of rows * cols elements.
    // Under a ThresholdConstraintProjectionFunc this runs the fused kernels of
    // fgp_kernels.h on the widest instruction set the processor has; under any other
    // projection it runs denoiseReference. Both leave the same bits in every array.
    virtual void denoise(const T* source, T lambda, std::int32_t iterations, T* target);

    // denoise on a chosen instruction set (which the processor must support), so
    // that tests and benchmarks can hold every path against the reference.
    void denoiseOn(SimdPath path, const T* source, T lambda, std::int32_t iterations, T* target);

    // The iterations of denoise without its final estimate (target is left
    // indeterminate: the plain form forms its estimates there). Any number of these
    // calls followed by denoise(source, lambda, 0, target) gives the bits of one
    // denoise call over all their iterations, so a caller may look up in between.
    void iterate(const T* source, T lambda, std::int32_t iterations, T* target);

    // The plain form: the four steps below, each a full pass in its written order,
    // one projection call per primal step. The fast path is tested against it.
    void denoiseReference(const T* source, T lambda, std::int32_t iterations, T* target);

    // The dual field as the last iteration projected it onto the unit disc (all +0.0
    // before the first): a point of the dual problem, for the duality gap. After
    // every call that is (pPrev, qPrev), on either path.
    const T* projectedDualRows() const { return pPrev; }
    const T* projectedDualCols() const { return qPrev; }

    // True when the constructor obtained all its working memory.
    bool obtainedMemory() const noexcept { return obtained; }

    // From the next iteration on, the variation term weighs element e with
    // elementWeights[e] (rows * cols values >= 0, finite, outliving the denoiser;
    // nullptr: the lambda of each call) and the differences are divided by the
    // spacing (rows and cols; tv_weighting.h). With weights the dual field is not
    // scaled (|p_e| <= lambda_e) and the lambda of the calls is not used. Set it
    // before the first iteration: a field of one weighting means nothing to another.
    void weighWith(const T* elementWeights, const TVSpacingOf<T>& gridSpacing);

    Momentum momentum() const noexcept { return {t, tNext}; }

    // What the owning constructor obtains for a slice of rows x cols, and its bytes
    // as the system or heap hold them (none for negative extents).
    static TV2DSlicePlanOf<T> memoryPlan(std::int32_t rows, std::int32_t cols);
    static std::uint64_t workingMemoryBytes(std::int32_t rows, std::int32_t cols);

private:
    friend struct TV2DDenoiserInspector;

    bool runsFused() const;
    void iterateOn(SimdPath path, const T* source, T lambda, std::int32_t iterations, T* target);
    void iterateReference(const T* source, T lambda, std::int32_t iterations, T* target);
    void primalStep(const T* source, T lambda, T* target);
    void dualStep(const T* estimate, T lambda);
    void projectDual(const T* estimate);
    void extrapolate();

    ZeroedBlock arrays;             // the six arrays when owned (else empty)
    HeapArray<T> ownColumnScratch;  // the column scratch when owned (else empty)
    // Each array starts at its own offset within a page (staggered_array.h): the fused
    // pass streams r, s, pPrev and qPrev together, column by column.
    T* r;      // extrapolated dual field, along the row index i
    T* s;      // extrapolated dual field, along the column index j
    T* p;      // dual field projected onto the unit disc, this iteration (plain form)
    T* q;
    T* pPrev;  // p and q of the previous iteration
    T* qPrev;
    T* estimateColumns;  // scratch of the fused kernels, two columns per level
    bool obtained;       // all working memory is there
    T t;                 // momentum parameter of the current iteration
    T tNext;             // momentum parameter computed in the current iteration
    std::int32_t rows;
    std::int32_t cols;
    std::int32_t count;       // rows * cols
    TVBoundary boundary;
    const Projection* projection;  // borrowed; outlives the denoiser
    const T* weights = nullptr;    // borrowed, or nullptr (tv_weighting.h)
    TVSpacingOf<T> spacing{};
};

using TV2DDenoiser = TV2DDenoiserOf<double>;

extern template class TV2DDenoiserOf<double>;
extern template class TV2DDenoiserOf<float>;
