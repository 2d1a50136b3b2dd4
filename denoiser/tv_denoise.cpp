// tvDenoise: runs the slice or volume denoiser to the stopping rule and certifies
// what it returns with the duality gap.
#include "tv_denoise.h"

#include <algorithm>

#include "constraint_projection.h"
#include "heap_array.h"
#include "staggered_array.h"
#include "fgp_kernels.h"
#include "tv2d_denoiser.h"
#include "tv3d_denoiser.h"
#include "tv_duality_gap.h"

namespace {

// Runs advance(n) (n more iterations, then the estimate written out) until the
// stopping rule holds; measure() certifies the estimate the last advance wrote.
template <class Advance, class Measure>
TVDenoiseReport runToStop(const TVDenoiseSettings& settings, Advance advance, Measure measure) {
    const std::int32_t total = settings.maxIterations > 0 ? settings.maxIterations : 0;
    const bool stopEarly = settings.tolerance > 0.0;
    std::int32_t done = 0;
    for (;;) {
        const std::int32_t chunk = stopEarly ? std::min(tvGapCheckInterval, total - done) : total - done;
        advance(chunk);
        done += chunk;
        const TVObjectiveAndGap sums = measure();
        const double gap = tvRelativeGap(sums);
        const bool converged = stopEarly && gap <= settings.tolerance;
        if (converged || done == total) return {done, gap, sums.objective, converged};
    }
}

// Scratch of one gap evaluation over rows x cols x slices: the two sums of every
// column, then the columns of x(p) it forms.
std::int64_t gapScratchCount(std::int32_t rows, std::int32_t cols, std::int32_t slices) {
    return 2 * (std::int64_t{cols} * slices) + 2 * std::int64_t{rows};
}

TVObjectiveAndGap measureGap(const TVGapProblem& problem, double* scratch) {
    const std::int64_t columns = tvGapColumnCount(problem);
    tvGapColumnSums(problem, 0, columns, scratch, scratch + columns, scratch + 2 * columns);
    return tvGapTotal(columns, scratch, scratch + columns);
}

// Nothing to denoise: the objective and the gap are 0.
TVDenoiseReport emptyReport(const TVDenoiseSettings& settings) {
    return {0, 0.0, 0.0, settings.tolerance > 0.0};
}

std::uint64_t doubleBytes(std::int64_t count) {
    return static_cast<std::uint64_t>(count) * sizeof(double);
}

// One TV2DDenoiser per slice, one slice after the other; false when memory could
// not be obtained.
bool denoiseSlices(const double* source, std::int32_t rows, std::int32_t cols,
                   std::int32_t slices, const TVDenoiseSettings& settings, double* target,
                   TVDenoiseReport* reports) {
    if (rows == 0 || cols == 0) {
        for (std::int32_t k = 0; k < slices; ++k) reports[k] = emptyReport(settings);
        return true;
    }
    const ThresholdConstraintProjectionFunc projection(settings.lowerBound);
    HeapArray<double> gapScratch(gapScratchCount(rows, cols, 1));
    if (!gapScratch.obtained()) return false;
    const std::int64_t plane = std::int64_t{rows} * cols;
    for (std::int32_t k = 0; k < slices; ++k) {
        const double* sliceSource = source + plane * k;
        double* sliceTarget = target + plane * k;
        TV2DDenoiser denoiser(rows, cols, &projection, settings.boundary);
        if (!denoiser.obtainedMemory()) return false;
        const TVGapProblem gap{sliceSource, sliceTarget, denoiser.projectedDualRows(),
                               denoiser.projectedDualCols(), nullptr, rows, cols, 1,
                               settings.lambda, settings.lowerBound, settings.boundary};
        reports[k] = runToStop(
            settings,
            [&](std::int32_t n) { denoiser.denoise(sliceSource, settings.lambda, n, sliceTarget); },
            [&] { return measureGap(gap, gapScratch.get()); });
    }
    return true;
}

bool denoiseVolume(const double* source, std::int32_t rows, std::int32_t cols,
                   std::int32_t slices, const TVDenoiseSettings& settings, double* target,
                   TVDenoiseReport* report) {
    if (rows == 0 || cols == 0 || slices == 0) {
        *report = emptyReport(settings);
        return true;
    }
    TV3DDenoiser denoiser(rows, cols, slices, settings.lowerBound, settings.boundary);
    if (!denoiser.obtainedMemory()) return false;
    HeapArray<double> gapScratch(gapScratchCount(rows, cols, slices));
    if (!gapScratch.obtained()) return false;
    const TVGapProblem gap{source, target, denoiser.projectedDualRows(),
                           denoiser.projectedDualCols(), denoiser.projectedDualSlices(),
                           rows, cols, slices, settings.lambda, settings.lowerBound,
                           settings.boundary};
    *report = runToStop(
        settings, [&](std::int32_t n) { denoiser.denoise(source, settings.lambda, n, target); },
        [&] { return measureGap(gap, gapScratch.get()); });
    return true;
}

}  // namespace

std::uint64_t tvDenoiseWorkingBytes(std::int32_t rows, std::int32_t cols, std::int32_t slices,
                                    const TVDenoiseSettings& settings) {
    if (rows <= 0 || cols <= 0 || slices <= 0) return 0;
    if (settings.coupling == TVCoupling::volume) {
        return TV3DDenoiser::workingMemoryBytes(rows, cols, slices) +
               doubleBytes(gapScratchCount(rows, cols, slices));
    }
    // One slice denoiser at a time: six staggered arrays and the kernels' columns.
    std::int64_t doubles = 6 * (std::int64_t{rows} * cols) + fgpColumnScratchCount(rows);
    for (std::int32_t slot = 0; slot < 6; ++slot) doubles += StaggeredArray::extraDoubles(slot);
    return doubleBytes(doubles + gapScratchCount(rows, cols, 1));
}

TVDenoiseResult tvDenoise(const double* source, std::int32_t rows, std::int32_t cols,
                          std::int32_t slices, const TVDenoiseSettings& settings,
                          double* target, TVDenoiseReport* reports) {
    const std::uint64_t bytes = tvDenoiseWorkingBytes(rows, cols, slices, settings);
    const bool ok = settings.coupling == TVCoupling::volume
                        ? denoiseVolume(source, rows, cols, slices, settings, target, reports)
                        : denoiseSlices(source, rows, cols, slices, settings, target, reports);
    return {ok, bytes};
}
