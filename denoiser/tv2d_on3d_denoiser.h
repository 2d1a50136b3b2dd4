// TV2DOn3DDenoiser: denoises an image stack slice by slice, one TV2DDenoiser per
// slice, with no coupling along the third dimension.
#pragma once

#include <cstdint>

#include "constraint_projection.h"
#include "heap_array.h"
#include "tv2d_denoiser.h"

// final: used as a local or released through its own type; the destructor is
// deliberately not virtual.
class TV2DOn3DDenoiser final {
public:
    // Creates all sliceCount slice denoisers up front. Throws nothing: when any
    // block or object cannot be obtained, obtainedMemory() is false, everything
    // obtained so far is released, and the denoiser must not be used.
    // M·N·P must not exceed 2^31 - 1 (the caller rejects larger).
    TV2DOn3DDenoiser(std::int32_t rows, std::int32_t cols, std::int32_t sliceCount,
                     const ConstraintProjectionFunc* projection) noexcept;
    ~TV2DOn3DDenoiser();
    TV2DOn3DDenoiser(const TV2DOn3DDenoiser&) = delete;
    TV2DOn3DDenoiser& operator=(const TV2DOn3DDenoiser&) = delete;

    // True when the constructor obtained all its working memory.
    bool obtainedMemory() const noexcept { return createdSlices == sliceCount; }

    virtual void denoise(const double* source, double lambda, std::int32_t iterations,
                         double* target);

    // Bytes of heap the constructor obtains for a stack of this size (working
    // arrays, slice denoiser objects and the pointer array), for error messages.
    static std::uint64_t workingMemoryBytes(std::int32_t rows, std::int32_t cols,
                                            std::int32_t sliceCount);

private:
    void releaseSlices() noexcept;

    HeapArray<TV2DDenoiser*> sliceDenoisers;  // slot k: the owned denoiser of slice k
    std::int32_t rows;
    std::int32_t cols;
    std::int32_t sliceCount;
    std::int32_t createdSlices = 0;  // slots 0 .. createdSlices - 1 hold a denoiser
};
