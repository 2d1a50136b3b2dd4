// tvDenoise: runs the slice or volume denoiser to the stopping rule and certifies
// what it returns with the duality gap.
#include "tv_denoise.h"

#include <algorithm>
#include <atomic>

#include "constraint_projection.h"
#include "heap_array.h"
#include "fgp_kernels.h"
#include "tv2d_denoiser.h"
#include "tv3d_denoiser.h"
#include "tv_duality_gap.h"
#include "worker_team.h"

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
    return 2 * (std::int64_t{cols} * slices) + tvGapColumnScratchCount(rows);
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

// How a call ended: done, or what could not be obtained.
enum class RunOutcome { done, memoryRefused, threadRefused };

// The outcome of a team's run whose workers record refused memory in `refused`.
RunOutcome outcomeOf(TeamStatus status, bool refused) {
    if (status == TeamStatus::threadUnavailable) return RunOutcome::threadRefused;
    if (status == TeamStatus::memoryUnavailable || refused) return RunOutcome::memoryRefused;
    return RunOutcome::done;
}

// Slices spread over `workers` workers (the caller among them): each takes the next
// slice nobody has taken and denoises it with its own TV2DDenoiser and gap scratch,
// so every slice, and its report, comes out exactly as when it runs alone.
RunOutcome denoiseSlices(const double* source, std::int32_t rows, std::int32_t cols,
                         std::int32_t slices, const TVDenoiseSettings& settings,
                         std::int32_t workers, double* target, TVDenoiseReport* reports) {
    if (rows == 0 || cols == 0) {
        for (std::int32_t k = 0; k < slices; ++k) reports[k] = emptyReport(settings);
        return RunOutcome::done;
    }
    const ThresholdConstraintProjectionFunc projection(settings.lowerBound);
    const std::int64_t plane = std::int64_t{rows} * cols;
    std::atomic<bool> refused{false};
    auto runSlices = [&](TeamMember& member) {
        HeapArray<double> gapScratch(gapScratchCount(rows, cols, 1));
        if (!gapScratch.obtained()) refused.store(true, std::memory_order_relaxed);
        for (std::int32_t k = member.nextItem(); k >= 0 && !refused.load(std::memory_order_relaxed);
             k = member.nextItem()) {
            const double* sliceSource = source + plane * k;
            double* sliceTarget = target + plane * k;
            TV2DDenoiser denoiser(rows, cols, &projection, settings.boundary);
            if (!denoiser.obtainedMemory()) {
                refused.store(true, std::memory_order_relaxed);
                return;
            }
            const TVGapProblem gap{sliceSource, sliceTarget, denoiser.projectedDualRows(),
                                   denoiser.projectedDualCols(), nullptr, rows, cols, 1,
                                   settings.lambda, settings.lowerBound, settings.boundary};
            reports[k] = runToStop(
                settings,
                [&](std::int32_t n) { denoiser.denoise(sliceSource, settings.lambda, n, sliceTarget); },
                [&] { return measureGap(gap, gapScratch.get()); });
        }
    };
    const TeamStatus status = runWorkerTeam(workers, slices, runSlices);
    return outcomeOf(status, refused.load(std::memory_order_relaxed));
}

RunOutcome denoiseVolume(const double* source, std::int32_t rows, std::int32_t cols,
                         std::int32_t slices, const TVDenoiseSettings& settings, double* target,
                         TVDenoiseReport* report) {
    if (rows == 0 || cols == 0 || slices == 0) {
        *report = emptyReport(settings);
        return RunOutcome::done;
    }
    TV3DDenoiser denoiser(rows, cols, slices, settings.lowerBound, settings.boundary);
    if (!denoiser.obtainedMemory()) return RunOutcome::memoryRefused;
    HeapArray<double> gapScratch(gapScratchCount(rows, cols, slices));
    if (!gapScratch.obtained()) return RunOutcome::memoryRefused;
    const TVGapProblem gap{source, target, denoiser.projectedDualRows(),
                           denoiser.projectedDualCols(), denoiser.projectedDualSlices(),
                           rows, cols, slices, settings.lambda, settings.lowerBound,
                           settings.boundary};
    *report = runToStop(
        settings, [&](std::int32_t n) { denoiser.denoise(source, settings.lambda, n, target); },
        [&] { return measureGap(gap, gapScratch.get()); });
    return RunOutcome::done;
}

// Workers of a slice-wise call: one per slice at most.
std::int32_t sliceWorkers(std::int32_t slices, const TVDenoiseSettings& settings) {
    const std::int32_t threads = settings.threads > 1 ? settings.threads : 1;
    return slices < threads ? (slices > 1 ? slices : 1) : threads;
}

}  // namespace

std::uint64_t tvDenoiseWorkingBytes(std::int32_t rows, std::int32_t cols, std::int32_t slices,
                                    const TVDenoiseSettings& settings) {
    if (rows <= 0 || cols <= 0 || slices <= 0) return 0;
    if (settings.coupling == TVCoupling::volume) {
        return TV3DDenoiser::workingMemoryBytes(rows, cols, slices) +
               doubleBytes(gapScratchCount(rows, cols, slices));
    }
    // One slice denoiser per worker at a time: its working memory and its gap scratch.
    return (TV2DDenoiser::workingMemoryBytes(rows, cols) + doubleBytes(gapScratchCount(rows, cols, 1))) *
           static_cast<std::uint64_t>(sliceWorkers(slices, settings));
}

TVDenoiseResult tvDenoise(const double* source, std::int32_t rows, std::int32_t cols,
                          std::int32_t slices, const TVDenoiseSettings& settings,
                          double* target, TVDenoiseReport* reports) {
    const std::uint64_t bytes = tvDenoiseWorkingBytes(rows, cols, slices, settings);
    const RunOutcome outcome =
        settings.coupling == TVCoupling::volume
            ? denoiseVolume(source, rows, cols, slices, settings, target, reports)
            : denoiseSlices(source, rows, cols, slices, settings, sliceWorkers(slices, settings),
                            target, reports);
    return {outcome == RunOutcome::done, bytes, outcome == RunOutcome::threadRefused};
}
