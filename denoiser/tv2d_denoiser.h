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
#pragma once

#include <cstdint>

#include "constraint_projection.h"
#include "heap_array.h"
#include "staggered_array.h"
#include "simd_path.h"
#include "tv_boundary.h"

// Read-only access to the iteration state, for tests that compare the whole state
// and not only the result. Defined by the tests; the core never uses it.
struct TV2DDenoiserInspector;

// final: the object is released with a plain delete through its own type, and the
// destructor is deliberately not virtual.
class TV2DDenoiser final {
public:
    // Obtains the six working arrays of rows * cols doubles and zero-fills them.
    // Throws nothing: when a block cannot be obtained, obtainedMemory() is false,
    // the blocks already obtained are released, and the denoiser must not be used.
    // rows * cols must not exceed 2^31 - 1 (the caller rejects larger).
    TV2DDenoiser(std::int32_t rows, std::int32_t cols, const ConstraintProjectionFunc* projection,
                 TVBoundary boundary = TVBoundary::zero) noexcept;
    ~TV2DDenoiser();
    TV2DDenoiser(const TV2DDenoiser&) = delete;
    TV2DDenoiser& operator=(const TV2DDenoiser&) = delete;

    // Runs `iterations` FGP iterations (none when iterations <= 0), continuing from
    // the state the previous call left, then writes the final primal estimate into
    // target. source and target are distinct arrays of rows * cols doubles.
    // Under a ThresholdConstraintProjectionFunc this runs the fused kernels of
    // fgp_kernels.h on the widest instruction set the processor has; under any other
    // projection it runs denoiseReference. Both leave the same bits in every array.
    virtual void denoise(const double* source, double lambda, std::int32_t iterations,
                         double* target);

    // denoise on a chosen instruction set (which the processor must support), so
    // that tests and benchmarks can hold every path against the reference.
    void denoiseOn(SimdPath path, const double* source, double lambda,
                   std::int32_t iterations, double* target);

    // The plain form: the four steps below, each a full pass in its written order,
    // one projection call per primal step. The fast path is tested against it.
    void denoiseReference(const double* source, double lambda, std::int32_t iterations,
                          double* target);

    // The dual field as the last iteration projected it onto the unit disc (all +0.0
    // before the first): a point of the dual problem, for the duality gap.
    const double* projectedDualRows() const { return p.get(); }
    const double* projectedDualCols() const { return q.get(); }

    // True when the constructor obtained all its working memory.
    bool obtainedMemory() const noexcept { return obtained; }

private:
    friend struct TV2DDenoiserInspector;

    void releaseMemory() noexcept;
    void primalStep(const double* source, double lambda, double* target);
    void dualStep(const double* estimate, double lambda);
    void projectDual();
    void extrapolate();

    // Each array starts at its own offset within a page (staggered_array.h): the fused
    // pass streams r, s, pPrev and qPrev together, column by column.
    StaggeredArray r;      // extrapolated dual field, along the row index i
    StaggeredArray s;      // extrapolated dual field, along the column index j
    StaggeredArray p;      // dual field projected onto the unit disc, this iteration
    StaggeredArray q;
    StaggeredArray pPrev;  // p and q of the previous iteration
    StaggeredArray qPrev;
    HeapArray<double> estimateColumns;  // scratch of the fused kernels, two columns
    bool obtained;            // every block above was obtained
    double t;                 // momentum parameter of the current iteration
    double tNext;             // momentum parameter computed in the current iteration
    std::int32_t rows;
    std::int32_t cols;
    std::int32_t count;       // rows * cols
    TVBoundary boundary;
    const ConstraintProjectionFunc* projection;  // borrowed; outlives the denoiser
};
