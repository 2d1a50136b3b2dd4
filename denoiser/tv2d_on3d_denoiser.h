// TV2DOn3DDenoiser: denoises an image stack slice by slice, one TV2DDenoiser per
// slice, with no coupling along the third dimension.
//
// Its working memory is what the arithmetic needs, whatever the shape: one
// zero-filled block holding the six arrays of every slice (each array kind in one
// run over the slices, so the stack pays the staggering once, not per slice), and
// one column scratch for the fused kernels, which the slices share as they run one
// after another. The slice denoisers are created when the slices run, each working
// in its slice's part of the block; they hold no memory of their own.
#pragma once

#include <cstdint>

#include "constraint_projection.h"
#include "fgp_kernels.h"
#include "heap_array.h"
#include "tv2d_denoiser.h"
#include "zeroed_block.h"

// final: used as a local or released through its own type; the destructor is
// deliberately not virtual.
class TV2DOn3DDenoiser final {
public:
    // Obtains all working memory up front. Throws nothing: when it cannot be
    // obtained, obtainedMemory() is false, what was obtained is released, and the
    // denoiser must not be used. M·N·P must not exceed 2^31 - 1 (the caller
    // rejects larger).
    TV2DOn3DDenoiser(std::int32_t rows, std::int32_t cols, std::int32_t sliceCount,
                     const ConstraintProjectionFunc* projection) noexcept;
    TV2DOn3DDenoiser(const TV2DOn3DDenoiser&) = delete;
    TV2DOn3DDenoiser& operator=(const TV2DOn3DDenoiser&) = delete;

    // True when the constructor obtained all its working memory.
    bool obtainedMemory() const noexcept { return obtained; }

    // Runs every slice's denoiser in slice order; slices keep their state between
    // calls, as a TV2DDenoiser does.
    virtual void denoise(const double* source, double lambda, std::int32_t iterations,
                         double* target);

    // Slice k's part of the block, with `columnScratch` (fgpColumnScratchCount(rows)
    // doubles) as its column scratch: whoever runs a slice brings its own scratch,
    // so slices may run at the same time on scratch of their own.
    TV2DSliceMemory sliceMemory(std::int32_t k, double* columnScratch) const noexcept;

    // What the constructor obtains for a stack of this size, in this order (the
    // block of every slice's six arrays, then the column scratch), and its bytes as
    // the system or heap hold them, for error messages (none for negative extents).
    static TV2DSlicePlan memoryPlan(std::int32_t rows, std::int32_t cols, std::int32_t sliceCount);
    static std::uint64_t workingMemoryBytes(std::int32_t rows, std::int32_t cols,
                                            std::int32_t sliceCount);

private:
    ZeroedBlock arrays;               // the six arrays of every slice
    HeapArray<double> columnScratch;  // the kernels' columns, shared by the slices
    FgpMomentum momentum;             // every slice's: all run the same iterations
    bool obtained;
    std::int32_t rows;
    std::int32_t cols;
    std::int32_t sliceCount;
    const ConstraintProjectionFunc* projection;  // borrowed; outlives the denoiser
};
