// TV2DOn3DDenoiser: owns one TV2DDenoiser per slice of an M x N x P stack and runs
// them in slice order. Slices share only the projection, which they never change,
// so each slice comes out exactly as if it were denoised alone.
#include "tv2d_on3d_denoiser.h"

#include <cassert>
#include <cstdlib>
#include <new>

#include "fgp_kernels.h"
#include "int32_products.h"

TV2DOn3DDenoiser::TV2DOn3DDenoiser(std::int32_t rows, std::int32_t cols,
                                   std::int32_t sliceCount,
                                   const ConstraintProjectionFunc* projection) noexcept
    : rows(rows), cols(cols), sliceCount(sliceCount) {
    assert(rows >= 0 && cols >= 0 && int32ProductsFit(rows, cols, sliceCount));
    sliceDenoisers = HeapArray<TV2DDenoiser*>(sliceCount);
    if (!sliceDenoisers.obtained()) return;
    // Each object in a block of its own from malloc, constructed in place: operator
    // new reports failure by throwing, even its nothrow form.
    for (std::int32_t k = 0; k < sliceCount; ++k) {
        void* room = std::malloc(sizeof(TV2DDenoiser));
        if (room != nullptr) {
            sliceDenoisers[k] = new (room) TV2DDenoiser(rows, cols, projection);
            createdSlices = k + 1;
        }
        if (room == nullptr || !sliceDenoisers[k]->obtainedMemory()) {
            releaseSlices();
            return;
        }
    }
}

TV2DOn3DDenoiser::~TV2DOn3DDenoiser() { releaseSlices(); }

void TV2DOn3DDenoiser::releaseSlices() noexcept {
    for (std::int32_t k = 0; k < createdSlices; ++k) {
        sliceDenoisers[k]->~TV2DDenoiser();
        std::free(sliceDenoisers[k]);
    }
    createdSlices = 0;
    // The pointer array itself goes with its HeapArray member, after the slices.
}

void TV2DOn3DDenoiser::denoise(const double* source, double lambda, std::int32_t iterations,
                               double* target) {
    for (std::int32_t k = 0; k < sliceCount; ++k) {
        const std::int32_t offset = (rows * cols) * k;  // 32-bit, as the count limit implies
        sliceDenoisers[k]->denoise(source + offset, lambda, iterations, target + offset);
    }
}

std::uint64_t TV2DOn3DDenoiser::workingMemoryBytes(std::int32_t rows, std::int32_t cols,
                                                   std::int32_t sliceCount) {
    // Negative extents obtain nothing, as the constructor's zero-sized requests do.
    const std::uint64_t m = rows > 0 ? static_cast<std::uint64_t>(rows) : 0;
    const std::uint64_t n = cols > 0 ? static_cast<std::uint64_t>(cols) : 0;
    const std::uint64_t slices = sliceCount > 0 ? static_cast<std::uint64_t>(sliceCount) : 0;
    // Six working arrays, each a few hundred bytes longer for its stagger, and the
    // two estimate columns of the fused kernels.
    std::uint64_t extra = static_cast<std::uint64_t>(fgpColumnScratchCount(rows > 0 ? rows : 0));
    for (std::int32_t slot = 0; slot < 6; ++slot)
        extra += static_cast<std::uint64_t>(StaggeredArray::extraDoubles(slot));
    const std::uint64_t perSlice = (6 * (m * n) + extra) * sizeof(double) + sizeof(TV2DDenoiser);
    return slices * perSlice + slices * sizeof(TV2DDenoiser*);
}
