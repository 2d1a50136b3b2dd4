// tvDenoise: runs the slice or volume denoiser to the stopping rule and certifies
// what it returns with the duality gap.
#include "tv_denoise.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "constraint_projection.h"
#include "heap_array.h"
#include "staggered_array.h"
#include "fgp_kernels.h"
#include "tv2d_band_split.h"
#include "tv2d_denoiser.h"
#include "tv3d_denoiser.h"
#include "tv_duality_gap.h"
#include "worker_team.h"
#include "zeroed_block.h"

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
        // A NaN gap certifies nothing, now or later (NaN data spread): no more chunks.
        const bool uncertifiable = std::isnan(gap);
        if (converged || uncertifiable || done == total)
            return {done, gap, tvObjective(sums), converged};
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
    return tvGapTotal(columns, scratch, scratch + columns, problem.scale);
}

// Nothing to denoise: the objective and the gap are 0.
TVDenoiseReport emptyReport(const TVDenoiseSettings& settings) {
    return {0, 0.0, 0.0, settings.tolerance > 0.0};
}


// How a call ended: done, or what could not be obtained (and, for a thread, how
// many the system did start before it refused one).
struct RunOutcome {
    enum Kind { done, memoryRefused, threadRefused };
    RunOutcome(Kind kind, std::int32_t threadsStarted = 0) : kind(kind), threadsStarted(threadsStarted) {}
    Kind kind;
    std::int32_t threadsStarted;
};

// The outcome of a team's run whose workers record refused memory in `refused`.
RunOutcome outcomeOf(TeamStatus status, bool refused, std::int32_t threadsStarted) {
    if (status == TeamStatus::threadUnavailable) return {RunOutcome::threadRefused, threadsStarted};
    if (status == TeamStatus::memoryUnavailable || refused) return RunOutcome::memoryRefused;
    return RunOutcome::done;
}

// The working memory of the slices one worker denoises, one after the other: one
// zero-filled block laid out as a slice denoiser's own, and the column scratch.
class WorkerSliceMemory {
public:
    WorkerSliceMemory(std::int32_t rows, std::int32_t cols)
        : layout(std::int64_t{rows} * cols, tv2dArrayCount), count(std::int64_t{rows} * cols),
          arrays(doubleBytes(layout.blockDoubles())), columnScratch(fgpColumnScratchCount(rows)) {}

    bool obtained() const { return arrays.obtained() && columnScratch.obtained(); }

    // The arrays as a slice's first iteration needs them. After a slice, only those
    // the fused pass writes go back to +0.0: p and q it never writes, and the plain
    // form writes them before it reads them.
    TV2DSliceMemory forNextSlice() {
        double* const block = static_cast<double*>(arrays.get());
        const auto at = [&](TV2DArray kind) { return block + layout.offset(kind); };
        if (used) {
            for (const TV2DArray kind : {arrayR, arrayS, arrayPPrev, arrayQPrev})
                std::memset(at(kind), 0, doubleBytes(count));
        }
        used = true;
        return {at(arrayR), at(arrayS), at(arrayP), at(arrayQ), at(arrayPPrev), at(arrayQPrev),
                columnScratch.get()};
    }

private:
    StaggeredLayout layout;
    std::int64_t count;
    ZeroedBlock arrays;
    HeapArray<double> columnScratch;
    bool used = false;
};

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
        WorkerSliceMemory memory(rows, cols);
        HeapArray<double> gapScratch(gapScratchCount(rows, cols, 1));
        if (!memory.obtained() || !gapScratch.obtained()) {
            refused.store(true, std::memory_order_relaxed);
            return;
        }
        for (std::int32_t k = member.nextItem(); k >= 0 && !refused.load(std::memory_order_relaxed);
             k = member.nextItem()) {
            const double* sliceSource = source + plane * k;
            double* sliceTarget = target + plane * k;
            TV2DDenoiser denoiser(rows, cols, &projection, settings.boundary, memory.forNextSlice(),
                                  tv2dInitialMomentum);
            const double scale = tvGapScale(tvLargestMagnitude(sliceSource, plane),
                                            settings.lambda, settings.lowerBound);
            const TVGapProblem gap{sliceSource, sliceTarget, denoiser.projectedDualRows(),
                                   denoiser.projectedDualCols(), nullptr, rows, cols, 1,
                                   settings.lambda, settings.lowerBound, settings.boundary, scale};
            reports[k] = runToStop(
                settings,
                [&](std::int32_t n) { denoiser.denoise(sliceSource, settings.lambda, n, sliceTarget); },
                [&] { return measureGap(gap, gapScratch.get()); });
        }
    };
    std::int32_t started = 0;
    const TeamStatus status = runWorkerTeam(workers, slices, runSlices, INT32_MAX, &started);
    return outcomeOf(status, refused.load(std::memory_order_relaxed), started);
}

// Slices one after the other, each split into `bands` bands of columns swept side
// by side by as many workers (tv2d_band_split.h). Every worker runs the same
// stopping rule on the same totals, so all stop together; worker 0 reports.
RunOutcome denoiseSlicesInBands(const double* source, std::int32_t rows, std::int32_t cols,
                                std::int32_t slices, const TVDenoiseSettings& settings,
                                std::int32_t bands, double* target, TVDenoiseReport* reports) {
    TV2DBandSplit split(rows, cols, bands, settings.lambda, settings.lowerBound, settings.boundary);
    if (!split.obtainedMemory()) return RunOutcome::memoryRefused;
    const std::int64_t plane = std::int64_t{rows} * cols;
    std::atomic<bool> refused{false};
    auto sweepBand = [&](TeamMember& member) {
        TV2DBand band(split, member);
        if (!band.obtainedMemory()) refused.store(true, std::memory_order_relaxed);
        if (!member.sync(band.obtainedMemory())) return;
        for (std::int32_t k = 0; k < slices; ++k) {
            band.restart(source + plane * k, target + plane * k);
            const TVDenoiseReport report = runToStop(
                settings, [&](std::int32_t n) { band.advance(n); }, [&] { return band.measure(); });
            if (member.index() == 0) reports[k] = report;
        }
    };
    std::int32_t started = 0;
    const TeamStatus status = runWorkerTeam(bands, 0, sweepBand, INT32_MAX, &started);
    return outcomeOf(status, refused.load(std::memory_order_relaxed), started);
}

// Workers of a volume: each takes a range of at least one column and of
// tvBandMinElements elements of every slice, between two barriers, as a band does
// (a smaller share, as a slice of 128 x 128 on 8 workers, costs more in barriers
// than it gains: those are passed once per slice and iteration).
std::int32_t volumeWorkers(std::int32_t rows, std::int32_t cols, const TVDenoiseSettings& settings) {
    std::int64_t workers = settings.threads > 1 ? settings.threads : 1;
    const std::int64_t byElements = std::int64_t{rows} * cols / tvBandMinElements;
    if (cols < workers) workers = cols;
    if (byElements < workers) workers = byElements;
    return workers > 1 ? static_cast<std::int32_t>(workers) : 1;
}

// The volume denoised by a team: every worker runs the same stopping rule on the
// same totals, each sweep split over columns (TV3DDenoiser::denoiseOnTeam) and each
// gap evaluation too; worker 0 reports.
RunOutcome denoiseVolumeOnTeam(TV3DDenoiser& denoiser, const TVGapProblem& unscaled,
                               const TVDenoiseSettings& settings, std::int32_t workers,
                               const double* source, double* target, TVDenoiseReport* report) {
    const std::int64_t columns = tvGapColumnCount(unscaled);
    HeapArray<double> columnSums(2 * columns);
    if (!columnSums.obtained()) return RunOutcome::memoryRefused;
    std::atomic<bool> refused{false};
    auto runPart = [&](TeamMember& member) {
        const std::int64_t begin = columns * member.index() / member.size();
        const std::int64_t end = columns * (member.index() + 1) / member.size();
        // Each worker's largest |b| in the first slots of the column sums (workers <=
        // columns), read by all after the sync, before any sum is written there.
        columnSums[member.index()] =
            tvLargestMagnitude(source + begin * unscaled.rows, (end - begin) * unscaled.rows);
        HeapArray<double> gapScratch(tvGapColumnScratchCount(unscaled.rows));
        if (!gapScratch.obtained()) refused.store(true, std::memory_order_relaxed);
        if (!member.sync(gapScratch.obtained())) return;
        TVGapProblem gap = unscaled;
        gap.scale = tvGapScale(tvLargestMagnitude(columnSums.get(), member.size()),
                               settings.lambda, settings.lowerBound);
        FgpMomentum momentum{1.0, 0.0};
        const auto advance = [&](std::int32_t n) {
            denoiser.denoiseOnTeam(member, momentum, source, settings.lambda, n, target);
        };
        const auto measure = [&] {
            member.sync();  // every column of the estimate is written
            tvGapColumnSums(gap, begin, end, columnSums.get(), columnSums.get() + columns,
                            gapScratch.get());
            member.sync();  // every column's sums are written
            return tvGapTotal(columns, columnSums.get(), columnSums.get() + columns, gap.scale);
        };
        const TVDenoiseReport sums = runToStop(settings, advance, measure);
        if (member.index() == 0) *report = sums;
    };
    std::int32_t started = 0;
    const TeamStatus status = runWorkerTeam(workers, 0, runPart, INT32_MAX, &started);
    return outcomeOf(status, refused.load(std::memory_order_relaxed), started);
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
    TVGapProblem gap{source, target, denoiser.projectedDualRows(),
                     denoiser.projectedDualCols(), denoiser.projectedDualSlices(),
                     rows, cols, slices, settings.lambda, settings.lowerBound,
                     settings.boundary};
    const std::int32_t workers = volumeWorkers(rows, cols, settings);
    if (workers > 1)
        return denoiseVolumeOnTeam(denoiser, gap, settings, workers, source, target, report);
    gap.scale = tvGapScale(tvLargestMagnitude(source, std::int64_t{rows} * cols * slices),
                           settings.lambda, settings.lowerBound);
    HeapArray<double> gapScratch(gapScratchCount(rows, cols, slices));
    if (!gapScratch.obtained()) return RunOutcome::memoryRefused;
    *report = runToStop(
        settings, [&](std::int32_t n) { denoiser.denoise(source, settings.lambda, n, target); },
        [&] { return measureGap(gap, gapScratch.get()); });
    return RunOutcome::done;
}

// How a slice-wise call spreads over its threads: slices side by side, one worker
// each, or one slice at a time split into bands.
struct SliceSplit {
    std::int32_t sliceWorkers;
    std::int32_t bands;  // > 1: the band split
};

SliceSplit sliceSplit(std::int32_t rows, std::int32_t cols, std::int32_t slices,
                      const TVDenoiseSettings& settings) {
    const std::int32_t threads = settings.threads > 1 ? settings.threads : 1;
    // At most one worker per slice and per tvBandMinElements elements: a thread costs
    // tens of microseconds to start, more than a small stack's work.
    std::int64_t workers = threads;
    if (slices < workers) workers = slices;
    const std::int64_t byElements = std::int64_t{rows} * cols * slices / tvBandMinElements;
    if (byElements < workers) workers = byElements;
    const std::int32_t sliceWorkers = workers > 1 ? static_cast<std::int32_t>(workers) : 1;
    const std::int32_t bands = rows > 0 && cols > 0 ? tvBandCount(rows, cols, threads) : 1;
    // The share of the threads each way keeps busy: slices side by side leave idle
    // the workers of an incomplete last round; bands repeat their ghost columns and
    // wait at every sweep, which costs them about a fifth.
    const std::int64_t rounds = (std::int64_t{slices} + sliceWorkers - 1) / sliceWorkers;
    const double sliceShare = rounds > 0 ? double(slices) / double(rounds * threads) : 1.0;
    const double bandShare = 0.8 * double(bands) / double(threads);
    if (bands > 1 && bandShare > sliceShare) return {1, bands};
    return {sliceWorkers, 1};
}

}  // namespace

std::uint64_t tvDenoiseWorkingBytes(std::int32_t rows, std::int32_t cols, std::int32_t slices,
                                    const TVDenoiseSettings& settings) {
    if (rows <= 0 || cols <= 0 || slices <= 0) return 0;
    const std::uint64_t team = teamBookkeepingBytes(tvDenoiseTeamSize(rows, cols, slices, settings));
    if (settings.coupling == TVCoupling::volume) {
        // The column sums, and the gap's column scratch for each worker.
        const std::int32_t workers = volumeWorkers(rows, cols, settings);
        return TV3DDenoiser::workingMemoryBytes(rows, cols, slices) +
               doubleBytes(gapScratchCount(rows, cols, slices) +
                           (workers - 1) * tvGapColumnScratchCount(rows)) + team;
    }
    const SliceSplit split = sliceSplit(rows, cols, slices, settings);
    if (split.bands > 1) return TV2DBandSplit::workingMemoryBytes(rows, cols, split.bands) + team;
    // A slice's working memory per worker, as a slice denoiser's own, and its gap scratch.
    return (TV2DDenoiser::workingMemoryBytes(rows, cols) + doubleBytes(gapScratchCount(rows, cols, 1))) *
               static_cast<std::uint64_t>(split.sliceWorkers) + team;
}

std::int32_t tvDenoiseTeamSize(std::int32_t rows, std::int32_t cols, std::int32_t slices,
                               const TVDenoiseSettings& settings) {
    if (settings.coupling == TVCoupling::volume) return volumeWorkers(rows, cols, settings);
    const SliceSplit split = sliceSplit(rows, cols, slices, settings);
    return split.bands > 1 ? split.bands : split.sliceWorkers;
}

namespace {

RunOutcome denoiseOnce(const double* source, std::int32_t rows, std::int32_t cols,
                       std::int32_t slices, const TVDenoiseSettings& settings, double* target,
                       TVDenoiseReport* reports) {
    const SliceSplit split = sliceSplit(rows, cols, slices, settings);
    return settings.coupling == TVCoupling::volume
               ? denoiseVolume(source, rows, cols, slices, settings, target, reports)
           : split.bands > 1
               ? denoiseSlicesInBands(source, rows, cols, slices, settings, split.bands, target, reports)
               : denoiseSlices(source, rows, cols, slices, settings, split.sliceWorkers, target, reports);
}

}  // namespace

TVDenoiseResult tvDenoise(const double* source, std::int32_t rows, std::int32_t cols,
                          std::int32_t slices, const TVDenoiseSettings& settings,
                          double* target, TVDenoiseReport* reports) {
    // A refused thread ends a run before any worker has begun: nothing is written, and
    // a smaller team (strictly: fewer threads started than this one asked for) may
    // run the call again.
    TVDenoiseSettings attempt = settings;
    for (;;) {
        const std::int32_t team = tvDenoiseTeamSize(rows, cols, slices, attempt);
        const RunOutcome outcome = denoiseOnce(source, rows, cols, slices, attempt, target, reports);
        if (outcome.kind == RunOutcome::threadRefused && settings.fewerThreadsAllowed) {
            attempt.threads = outcome.threadsStarted + 1;
            continue;
        }
        return {outcome.kind == RunOutcome::done, tvDenoiseWorkingBytes(rows, cols, slices, attempt),
                outcome.kind == RunOutcome::threadRefused, team};
    }
}
