// TV2DOn3DDenoiser: one block for the six arrays of all slices, one column scratch,
// and the slices run in order. Slices share only the projection, which they never
// change, and the scratch, which holds nothing from one slice to the next, so each
// slice comes out exactly as if it were denoised alone.
#include "tv2d_on3d_denoiser.h"

#include <cassert>

#include "heap_array.h"
#include "int32_products.h"
#include "staggered_array.h"

namespace {

// Array kind a of all slices in one run: slice k's array of kind a starts at
// offset(a) + k * rows * cols.
StaggeredLayout stackLayout(std::int32_t rows, std::int32_t cols, std::int32_t sliceCount) {
    return StaggeredLayout(std::int64_t{rows} * cols * sliceCount, tv2dArrayCount);
}

}  // namespace

TV2DOn3DDenoiser::TV2DOn3DDenoiser(std::int32_t rows, std::int32_t cols,
                                   std::int32_t sliceCount,
                                   const ConstraintProjectionFunc* projection) noexcept
    : momentum(tv2dInitialMomentum), obtained(false), rows(rows), cols(cols),
      sliceCount(sliceCount), projection(projection) {
    assert(rows >= 0 && cols >= 0 && int32ProductsFit(rows, cols, sliceCount));
    const TV2DSlicePlan plan = memoryPlan(rows, cols, sliceCount);
    arrays = plan.arrays.obtain();
    if (!arrays.obtained()) return;
    columnScratch = plan.columnScratch.obtain();
    if (!columnScratch.obtained()) {
        arrays = ZeroedBlock();
        return;
    }
    obtained = true;
}

TV2DSliceMemory TV2DOn3DDenoiser::sliceMemory(std::int32_t k, double* scratch) const noexcept {
    const StaggeredLayout layout = stackLayout(rows, cols, sliceCount);
    const std::int64_t first = std::int64_t{rows} * cols * k;
    double* const block = static_cast<double*>(arrays.get());
    const auto at = [&](TV2DArray kind) { return block + (layout.offset(kind) + first); };
    return {at(arrayR), at(arrayS), at(arrayP), at(arrayQ), at(arrayPPrev), at(arrayQPrev), scratch};
}

void TV2DOn3DDenoiser::denoise(const double* source, double lambda, std::int32_t iterations,
                               double* target) {
    // Every slice starts from the stack's momentum; all end with the same one.
    FgpMomentum after = momentum;
    for (std::int32_t k = 0; k < sliceCount; ++k) {
        const std::int32_t offset = (rows * cols) * k;  // 32-bit, as the count limit implies
        TV2DDenoiser slice(rows, cols, projection, TVBoundary::zero,
                           sliceMemory(k, columnScratch.get()), momentum);
        slice.denoise(source + offset, lambda, iterations, target + offset);
        after = slice.momentum();
    }
    momentum = after;
}

TV2DSlicePlan TV2DOn3DDenoiser::memoryPlan(std::int32_t rows, std::int32_t cols,
                                           std::int32_t sliceCount) {
    return {{stackLayout(rows, cols, sliceCount).blockElements()},
            {sliceCount > 0 ? fgpColumnScratchCount(rows) : 0}};
}

std::uint64_t TV2DOn3DDenoiser::workingMemoryBytes(std::int32_t rows, std::int32_t cols,
                                                   std::int32_t sliceCount) {
    return memoryPlan(rows > 0 ? rows : 0, cols > 0 ? cols : 0, sliceCount > 0 ? sliceCount : 0).bytes();
}
