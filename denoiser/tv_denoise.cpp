// tvDenoise: runs the slice or volume denoiser to the stopping rule and certifies
// what it returns with the duality gap.
#include "tv_denoise.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "constraint_projection.h"
#include "heap_array.h"
#include "staggered_array.h"
#include "fgp_kernels.h"
#include "team_platform.h"
#include "tv2d_band_split.h"
#include "tv2d_denoiser.h"
#include "tv3d_denoiser.h"
#include "tv_certificate.h"
#include "tv_channel_denoiser.h"
#include "tv_channel_gap.h"
#include "tv_duality_gap.h"
#include "tv_stop_schedule.h"
#include "worker_team.h"
#include "zeroed_block.h"

namespace {

using WatchClock = std::chrono::steady_clock;

// The monitor's side of one call: the time since the call began, the stop request
// that worker 0 takes from the monitor and passes on to the other workers, and the
// checks of the other workers, held for worker 0 to pass on. Without a monitor it
// asks nothing and never stops.
class RunWatch {
public:
    explicit RunWatch(TVDenoiseMonitor* monitor) : monitor(monitor), start(WatchClock::now()) {}
    RunWatch(const RunWatch&) = delete;
    RunWatch& operator=(const RunWatch&) = delete;

    bool watched() const { return monitor != nullptr; }
    bool stopped() const { return stopNow.load(std::memory_order_relaxed); }

    double seconds() const {
        return std::chrono::duration<double>(WatchClock::now() - start).count();
    }

    // A worker that shares no barrier with the others, after a piece of its work:
    // worker 0 asks the monitor (and passes on the checks held); the others learn
    // the answer here.
    bool stopAlone(std::int32_t worker) {
        if (worker == 0) askMonitor();
        return stopped();
    }

    // Every worker of a team after its piece number `piece` (the same sequence on
    // every worker, each piece ending on a barrier): true on the same piece for all.
    // Worker 0 asks after piece p and stops after piece p + 1, the first one that
    // every other worker finishes after a barrier that follows the question.
    bool stopTogether(std::int32_t worker, std::int64_t piece) {
        if (worker == 0 && stopAfter.load(std::memory_order_relaxed) == noStop && askMonitor())
            stopAfter.store(piece + 1, std::memory_order_relaxed);
        return piece >= stopAfter.load(std::memory_order_relaxed);
    }

    // A check of `worker`: passed on at once by worker 0, held for it otherwise
    // (waiting while the hold is full, which worker 0 empties at every question).
    void checked(std::int32_t worker, const TVGapCheck& check) {
        if (monitor == nullptr) return;
        if (worker == 0) {
            monitor->checked(check);
            return;
        }
        held.lock();
        while (heldCount == heldCapacity) held.wait();
        heldChecks[heldCount++] = check;
        pending.store(true, std::memory_order_release);
        held.unlock();
    }

    // Worker 0, done with its own work while others still run (slices side by side):
    // it keeps asking and passing checks on until `othersRunning` is 0.
    void attendUntilAlone(const std::atomic<std::int32_t>& othersRunning) {
        if (monitor == nullptr) return;
        while (othersRunning.load(std::memory_order_acquire) > 0) {
            askMonitor();
            sleepBriefly();
        }
        passOnHeld();
    }

private:
    static constexpr std::int64_t noStop = INT64_MAX;
    static constexpr std::int32_t heldCapacity = 256;

    bool askMonitor() {
        if (monitor == nullptr) return false;
        passOnHeld();
        if (!stopped() && monitor->stopRequested()) stopNow.store(true, std::memory_order_relaxed);
        return stopped();
    }

    void passOnHeld() {
        if (!pending.load(std::memory_order_acquire)) return;
        TVGapCheck batch[heldCapacity];
        held.lock();
        const std::int32_t count = heldCount;
        std::copy_n(heldChecks, count, batch);
        heldCount = 0;
        pending.store(false, std::memory_order_relaxed);
        held.unlock();
        held.wakeAll();
        for (std::int32_t k = 0; k < count; ++k) monitor->checked(batch[k]);
    }

    TVDenoiseMonitor* monitor;
    WatchClock::time_point start;
    std::atomic<bool> stopNow{false};
    std::atomic<std::int64_t> stopAfter{noStop};
    std::atomic<bool> pending{false};
    TeamSignal held;
    TVGapCheck heldChecks[heldCapacity];
    std::int32_t heldCount = 0;
};

// Iterations worker 0 runs between two questions to the monitor: one sweep of the
// slice kernels (`unit` iterations), more where a problem of `elements` elements
// makes a sweep shorter than tvStopPollElements. Without a monitor: the whole run.
std::int32_t pollPiece(const RunWatch& watch, std::int64_t elements, std::int32_t unit) {
    if (!watch.watched()) return INT32_MAX;
    const std::int64_t perUnit = elements * unit;
    const std::int64_t units = perUnit >= tvStopPollElements ? 1 : tvStopPollElements / perUnit;
    return static_cast<std::int32_t>(std::min<std::int64_t>(units * unit, INT32_MAX));
}

// How one run of the stopping rule ended: its report, or stopped on request.
struct RunEnd {
    TVDenoiseReport report;
    bool stopped;
};

// Runs iterate(n) (n more iterations) in pieces of at most `piece`, asking
// stopHere() after each, until the stopping rule holds: every chunk of
// iterations ends with finish(), which writes the estimate out, and measure(),
// which certifies it; check(iterations, gap, distance) sees each certificate.
// `elements`: of the estimate, for its certified distance. A start whose gap
// already meets the gap tolerance runs none, and is certified again.
template <class Iterate, class Finish, class Measure, class Stop, class Check>
RunEnd runToStop(const TVDenoiseSettings& settings, const TVDenoiseProgress& from,
                 std::int64_t elements, std::int32_t piece, Iterate iterate, Finish finish,
                 Measure measure, Stop stopHere, Check check) {
    const bool byGap = settings.tolerance > 0.0;
    const bool byDistance = settings.rmsTolerance > 0.0;
    const bool startsConverged = byGap && from.gap <= settings.tolerance;
    const std::int32_t total =
        settings.maxIterations > 0 && !startsConverged ? settings.maxIterations : 0;
    TVStopSchedule schedule(total);
    TVDistanceCertificate certificate(elements > 0 ? elements : 1);
    std::int32_t done = 0;
    for (;;) {
        const std::int32_t chunk = byDistance ? schedule.nextCheck() - done
                                   : byGap    ? std::min(tvGapCheckInterval, total - done)
                                              : total - done;
        for (std::int32_t run = 0; run < chunk;) {
            const std::int32_t n = std::min(piece, chunk - run);
            iterate(n);
            run += n;
            if (stopHere()) return {{done + run, 0.0, 0.0, false}, true};
        }
        finish();
        done += chunk;
        if (!byGap && !byDistance && !settings.certify)
            return {{done, NAN, NAN, false, NAN}, false};
        const TVObjectiveAndGap sums = measure();
        const double gap = tvRelativeGap(sums);
        const double distance = certificate.distance(sums);
        const bool converged = (byGap && gap <= settings.tolerance) ||
                               (byDistance && distance <= settings.rmsTolerance);
        check(done, gap, distance);
        // A NaN gap certifies nothing, now or later (NaN data spread): no more chunks.
        const bool uncertifiable = std::isnan(gap);
        if (converged || uncertifiable || done == total)
            return {{done, gap, tvObjective(sums), converged, distance}, false};
        // The nearer of the two rules the schedule aims at.
        double ratio = distance / settings.rmsTolerance;
        if (byGap && gap / settings.tolerance < ratio) ratio = gap / settings.tolerance;
        if (byDistance) schedule.observe(done, ratio);
    }
}

// The lambda the gap's scale takes: the largest weight where there are weights.
template <class T>
double scaleLambda(double lambda, const T* weights, std::int64_t count) {
    return weights != nullptr ? tvLargestWeight(weights, count) : lambda;
}

// Weights and spacing reach the double runs only: a float run with either computes
// in double (tvSingleComputesInSingle).
template <class T>
const T* weightsIn(const TVDenoiseSettings& settings) {
    if constexpr (std::is_same_v<T, double>) return settings.weights;
    else return nullptr;
}

template <class T>
TVSpacingOf<T> spacingIn(const TVDenoiseSettings& settings) {
    if constexpr (std::is_same_v<T, double>) return settings.spacing;
    else return {};
}

// Scratch of one gap evaluation over rows x cols x slices: the two sums of every
// column, then the columns of x(p) it forms.
template <class T = double>
std::int64_t gapScratchCount(std::int32_t rows, std::int32_t cols, std::int32_t slices) {
    return 2 * (std::int64_t{cols} * slices) + tvGapColumnScratchCountOf<T>(rows, false);
}

template <class S>
TVObjectiveAndGap measureGap(const TVGapProblemOf<S>& problem, double* scratch) {
    const std::int64_t columns = tvGapColumnCount(problem);
    tvGapColumnSums(problem, 0, columns, scratch, scratch + columns, scratch + 2 * columns);
    return tvGapTotal(columns, scratch, scratch + columns, problem.scale);
}

// Nothing to denoise: the objective and the gap are 0.
TVDenoiseReport emptyReport(const TVDenoiseSettings& settings) {
    return {0, 0.0, 0.0, settings.tolerance > 0.0 || settings.rmsTolerance > 0.0};
}

// A call's carry as the denoisers hold their field: r, s[, w], then pPrev, qPrev[,
// zPrev], each of the whole stack; an entry's part starts at its offset.
template <class T>
class StateArraysOf {
public:
    StateArraysOf(const TVDenoiseCarryOf<T>* carry, std::int32_t rows, std::int32_t cols,
                  std::int32_t slices, TVCoupling coupling)
        : carry(carry), components(tvStateComponents(coupling)) {
        const std::int64_t n = std::int64_t{rows} * cols * slices;
        for (std::int32_t c = 0; c < components; ++c) {
            if (starts()) {
                start[c] = carry->startExtrapolated + n * c;
                start[components + c] = carry->startDual + n * c;
            }
            if (ends()) {
                end[c] = carry->endExtrapolated + n * c;
                end[components + c] = carry->endDual + n * c;
            }
        }
    }

    bool starts() const { return carry != nullptr && carry->startDual != nullptr; }
    bool ends() const { return carry != nullptr && carry->endDual != nullptr; }
    std::int32_t arrays() const { return 2 * components; }
    const T* startArray(std::int32_t a) const { return start[a]; }
    T* endArray(std::int32_t a) const { return end[a]; }

    TVDenoiseProgress startProgress(std::int32_t entry) const {
        return starts() ? carry->startProgress[entry] : tvColdProgress;
    }

    // `count` elements from `offset` of the start into the denoiser's arrays.
    void copyIn(std::int64_t offset, std::int64_t count, T* const* into) const {
        for (std::int32_t a = 0; a < arrays(); ++a)
            std::memcpy(into[a], start[a] + offset, elementBytes<T>(count));
    }

    // The same part of the end from the denoiser's arrays, and the entry's progress
    // after `report`'s iterations, the momentum t where they left it.
    void copyOut(std::int64_t offset, std::int64_t count, const T* const* from) const {
        for (std::int32_t a = 0; a < arrays(); ++a)
            std::memcpy(end[a] + offset, from[a], elementBytes<T>(count));
    }
    void progressOut(std::int32_t entry, const TVDenoiseReport& report, double momentum) const {
        const TVDenoiseProgress before = startProgress(entry);
        carry->endProgress[entry] = {momentum, before.iterations + report.iterations, report.gap};
    }

private:
    static constexpr std::int32_t mostArrays = 6;
    const TVDenoiseCarryOf<T>* carry;
    std::int32_t components;
    const T* start[mostArrays] = {};
    T* end[mostArrays] = {};
};


// How a call ended: done, stopped on request, or what could not be obtained (and,
// for a thread, how many the system did start before it refused one).
struct RunOutcome {
    enum Kind { done, stopped, memoryRefused, threadRefused };
    RunOutcome(Kind kind, std::int32_t threadsStarted = 0) : kind(kind), threadsStarted(threadsStarted) {}
    Kind kind;
    std::int32_t threadsStarted;
};

// The outcome of a team's run whose workers record refused memory in `refused`.
RunOutcome outcomeOf(TeamStatus status, bool refused, std::int32_t threadsStarted,
                     const RunWatch& watch) {
    if (status == TeamStatus::threadUnavailable) return {RunOutcome::threadRefused, threadsStarted};
    if (status == TeamStatus::memoryUnavailable || refused) return RunOutcome::memoryRefused;
    return watch.stopped() ? RunOutcome::stopped : RunOutcome::done;
}

// The check callback of runToStop for `entry` on `worker`: the check goes to the
// watch from the worker that reports it (on a team every worker computes it).
auto checkOf(RunWatch& watch, std::int32_t entry, std::int32_t worker, bool reports) {
    return [&watch, entry, worker, reports](std::int32_t iterations, double gap, double distance) {
        if (reports && watch.watched())
            watch.checked(worker, {entry, iterations, gap, watch.seconds(), distance});
    };
}

// What one worker of slices side by side obtains, in this order: a slice
// denoiser's own memory (WorkerSliceMemory) and the scratch of its gap.
template <class T>
struct SliceWorkerPlan {
    TV2DSlicePlanOf<T> slice;
    HeapPiece<double> gapScratch;

    std::uint64_t bytes() const noexcept { return slice.bytes() + gapScratch.bytes(); }
};

template <class T>
SliceWorkerPlan<T> sliceWorkerPlan(std::int32_t rows, std::int32_t cols) {
    return {TV2DDenoiserOf<T>::memoryPlan(rows, cols), {gapScratchCount<T>(rows, cols, 1)}};
}

// The working memory of the slices one worker denoises, one after the other: one
// zero-filled block laid out as a slice denoiser's own, and the column scratch.
template <class T>
class WorkerSliceMemory {
public:
    WorkerSliceMemory(std::int32_t rows, std::int32_t cols, const TV2DSlicePlanOf<T>& plan)
        : layout(std::int64_t{rows} * cols, tv2dArrayCount), count(std::int64_t{rows} * cols),
          arrays(plan.arrays.obtain()), columnScratch(plan.columnScratch.obtain()) {}

    bool obtained() const { return arrays.obtained() && columnScratch.obtained(); }

    // The arrays as slice `slice`'s first iteration needs them: from the state's
    // start, or +0.0. Where the state is handed back, the slice iterates in its part
    // of the end arrays themselves (no copy out after it; the start copied straight
    // there). After a slice, only those the fused pass writes go back to +0.0: p and
    // q it never writes, and the plain form writes them before it reads them.
    TV2DSliceMemoryOf<T> forNextSlice(const StateArraysOf<T>& state, std::int32_t slice) {
        T* const block = static_cast<T*>(arrays.get());
        const auto at = [&](TV2DArray kind) { return block + layout.offset(kind); };
        if (state.ends()) {
            T* end[4];
            for (std::int32_t a = 0; a < 4; ++a) end[a] = state.endArray(a) + count * slice;
            if (state.starts()) {
                state.copyIn(count * slice, count, end);
            } else {
                for (T* e : end) std::memset(e, 0, elementBytes<T>(count));
            }
            return {end[0], end[1], at(arrayP), at(arrayQ), end[2], end[3], columnScratch.get()};
        }
        if (state.starts()) {
            state.copyIn(count * slice, count, carried().data);
        } else if (used) {
            for (const TV2DArray kind : {arrayR, arrayS, arrayPPrev, arrayQPrev})
                std::memset(at(kind), 0, elementBytes<T>(count));
        }
        used = true;
        return {at(arrayR), at(arrayS), at(arrayP), at(arrayQ), at(arrayPPrev), at(arrayQPrev),
                columnScratch.get()};
    }

    // The arrays a state carries, in its order.
    struct Carried {
        T* data[4];
    };
    Carried carried() {
        T* const block = static_cast<T*>(arrays.get());
        return {{block + layout.offset(arrayR), block + layout.offset(arrayS),
                 block + layout.offset(arrayPPrev), block + layout.offset(arrayQPrev)}};
    }

private:
    StaggeredLayoutOf<T> layout;
    std::int64_t count;
    ZeroedBlock arrays;
    HeapArray<T> columnScratch;
    bool used = false;
};

// lambda and the bound as an iteration in T holds them (rounded to float for the
// single-precision path): the problem that run solves and its gap certifies.
template <class T>
struct ProblemIn {
    T lambda;
    T lowerBound;
    explicit ProblemIn(const TVDenoiseSettings& settings)
        : lambda(static_cast<T>(settings.lambda)), lowerBound(static_cast<T>(settings.lowerBound)) {}
};

// Slices spread over `workers` workers (the caller among them): each takes the next
// slice nobody has taken and denoises it with its own TV2DDenoiser and gap scratch,
// so every slice, and its report, comes out exactly as when it runs alone.
template <class T>
RunOutcome denoiseSlices(const T* source, std::int32_t rows, std::int32_t cols,
                         std::int32_t slices, const TVDenoiseSettings& settings,
                         std::int32_t workers, RunWatch& watch, T* target,
                         TVDenoiseReport* reports, const StateArraysOf<T>& state) {
    if (rows == 0 || cols == 0) {
        for (std::int32_t k = 0; k < slices; ++k) {
            reports[k] = emptyReport(settings);
            if (state.ends()) state.progressOut(k, reports[k], state.startProgress(k).momentum);
        }
        return RunOutcome::done;
    }
    const ProblemIn<T> problem(settings);
    const ThresholdConstraintProjectionFuncOf<T> projection(problem.lowerBound);
    const std::int64_t plane = std::int64_t{rows} * cols;
    const std::int32_t piece = pollPiece(watch, plane, fgpWavefrontDepth);
    std::atomic<bool> refused{false};
    std::atomic<std::int32_t> othersRunning{workers - 1};
    const SliceWorkerPlan<T> plan = sliceWorkerPlan<T>(rows, cols);
    auto runSlices = [&](TeamMember& member) {
        const std::int32_t worker = member.index();
        WorkerSliceMemory<T> memory(rows, cols, plan.slice);
        HeapArray<double> gapScratch = plan.gapScratch.obtain();
        if (!memory.obtained() || !gapScratch.obtained()) refused.store(true, std::memory_order_relaxed);
        for (std::int32_t k = member.nextItem();
             k >= 0 && !refused.load(std::memory_order_relaxed) && !watch.stopped();
             k = member.nextItem()) {
            const T* sliceSource = source + plane * k;
            T* sliceTarget = target + plane * k;
            const T* sliceWeights = weightsIn<T>(settings) != nullptr ? weightsIn<T>(settings) + plane * k : nullptr;
            const TVDenoiseProgress from = state.startProgress(k);
            TV2DDenoiserOf<T> denoiser(rows, cols, &projection, settings.boundary,
                                       memory.forNextSlice(state, k),
                                       {static_cast<T>(from.momentum), T(0)});
            denoiser.weighWith(sliceWeights, spacingIn<T>(settings));
            const double scale = tvGapScale(tvLargestMagnitude(sliceSource, plane),
                                            scaleLambda(problem.lambda, sliceWeights, plane),
                                            problem.lowerBound);
            const TVGapProblemOf<T> gap{sliceSource, sliceTarget, denoiser.projectedDualRows(),
                                        denoiser.projectedDualCols(), nullptr, rows, cols, 1,
                                        problem.lambda, problem.lowerBound, settings.boundary, scale,
                                        sliceWeights, spacingIn<T>(settings)};
            const RunEnd end = runToStop(
                settings, from, plane, piece,
                [&](std::int32_t n) { denoiser.iterate(sliceSource, problem.lambda, n, sliceTarget); },
                [&] { denoiser.denoise(sliceSource, problem.lambda, 0, sliceTarget); },
                [&] { return measureGap(gap, gapScratch.get()); },
                [&] { return watch.stopAlone(worker); }, checkOf(watch, k, worker, true));
            reports[k] = end.report;
            if (state.ends() && !end.stopped) state.progressOut(k, end.report, denoiser.momentum().t);
        }
        if (worker == 0)
            watch.attendUntilAlone(othersRunning);
        else
            othersRunning.fetch_sub(1, std::memory_order_release);
    };
    std::int32_t started = 0;
    const TeamStatus status = runWorkerTeam(workers, slices, runSlices, INT32_MAX, &started);
    return outcomeOf(status, refused.load(std::memory_order_relaxed), started, watch);
}

// Slices one after the other, each split into `bands` bands of columns swept side
// by side by as many workers (tv2d_band_split.h). Every worker runs the same
// stopping rule on the same totals, so all stop together; worker 0 reports.
template <class T>
RunOutcome denoiseSlicesInBands(const T* source, std::int32_t rows, std::int32_t cols,
                                std::int32_t slices, const TVDenoiseSettings& settings,
                                std::int32_t bands, RunWatch& watch, T* target,
                                TVDenoiseReport* reports, const StateArraysOf<T>& state) {
    const ProblemIn<T> problem(settings);
    TV2DBandSplitOf<T> split(rows, cols, bands, problem.lambda, problem.lowerBound,
                             settings.boundary, spacingIn<T>(settings));
    if (!split.obtainedMemory()) return RunOutcome::memoryRefused;
    const std::int64_t plane = std::int64_t{rows} * cols;
    // Every piece is at least one sweep, which ends on a barrier.
    const std::int32_t piece = pollPiece(watch, plane, fgpWavefrontDepth);
    std::atomic<bool> refused{false};
    auto sweepBand = [&](TeamMember& member) {
        const std::int32_t worker = member.index();
        TV2DBandOf<T> band(split, member);
        if (!band.obtainedMemory()) refused.store(true, std::memory_order_relaxed);
        if (!member.sync(band.obtainedMemory())) return;
        std::int64_t pieces = 0;
        for (std::int32_t k = 0; k < slices; ++k) {
            const TVDenoiseProgress from = state.startProgress(k);
            const T* sliceWeights =
                weightsIn<T>(settings) != nullptr ? weightsIn<T>(settings) + plane * k : nullptr;
            // Where the state is handed back, the slice iterates in its part of the
            // end arrays (nothing copied out after it).
            const std::int64_t at = plane * k;
            FgpDualFieldOf<T> endField{};
            if (state.ends())
                endField = {state.endArray(0) + at, state.endArray(1) + at, state.endArray(2) + at,
                            state.endArray(3) + at};
            const FgpDualFieldOf<T>* in = state.ends() ? &endField : nullptr;
            if (state.starts()) {
                const FgpDualFieldOf<const T> start{
                    state.startArray(0) + at, state.startArray(1) + at, state.startArray(2) + at,
                    state.startArray(3) + at};
                band.restart(source + plane * k, target + plane * k, sliceWeights, &start,
                             static_cast<T>(from.momentum), in);
            } else {
                band.restart(source + plane * k, target + plane * k, sliceWeights, in);
            }
            const RunEnd end = runToStop(
                settings, from, plane, piece, [&](std::int32_t n) { band.iterate(n); },
                [&] { band.advance(0); }, [&] { return band.measure(); },
                [&] { return watch.stopTogether(worker, pieces++); },
                checkOf(watch, k, worker, worker == 0));
            if (end.stopped) return;
            if (worker == 0) reports[k] = end.report;
            if (state.ends() && worker == 0) state.progressOut(k, end.report, band.momentumNow());
        }
    };
    std::int32_t started = 0;
    const TeamStatus status = runWorkerTeam(bands, 0, sweepBand, INT32_MAX, &started);
    return outcomeOf(status, refused.load(std::memory_order_relaxed), started, watch);
}

// Workers of a volume: each takes a range of at least one column and of
// tvBandMinElements elements of every slice, between two barriers, as a band does
// (a smaller share, as a slice of 128 x 128 on 8 workers, costs more in barriers
// than it gains: those are passed once per slice and iteration). The split sweep is
// the fused pass's: under an edge rule without one the volume runs on one worker.
// The threads a call may take: settings.threads, and for the default team (the
// caller set no exact count) no more than the work pays for, tvTeamWorkPerWorker
// element-iterations each (a check or the final estimate counted as a few
// iterations): a 256 x 256 call of one iteration on 15 threads took 4 to 20 times
// as long as on one.
constexpr std::int64_t tvTeamWorkPerWorker = std::int64_t{1} << 22;

std::int32_t threadsForWork(const TVDenoiseSettings& settings, std::int64_t elements) {
    const std::int32_t threads = settings.threads > 1 ? settings.threads : 1;
    if (!settings.fewerThreadsAllowed) return threads;
    const std::int64_t iterations = settings.maxIterations > 0 ? settings.maxIterations : 0;
    const std::int64_t work = elements * (iterations + 4);
    const std::int64_t paid = work / tvTeamWorkPerWorker;
    return paid < threads ? static_cast<std::int32_t>(paid > 1 ? paid : 1) : threads;
}

std::int32_t volumeWorkers(std::int32_t rows, std::int32_t cols, std::int32_t slices,
                           const TVDenoiseSettings& settings) {
    const std::int32_t threads = threadsForWork(settings, std::int64_t{rows} * cols * slices);
    std::int64_t workers = threads > 1 && edgeHasFusedPass(settings.boundary) ? threads : 1;
    const std::int64_t byElements = std::int64_t{rows} * cols / tvBandMinElements;
    if (cols < workers) workers = cols;
    if (byElements < workers) workers = byElements;
    return workers > 1 ? static_cast<std::int32_t>(workers) : 1;
}

// The gap's scratch of a run that one worker or a team evaluates: on one worker
// that of a whole evaluation; on a team the column sums, and each worker's columns.
struct GapScratchPlan {
    std::int32_t workers;
    HeapPiece<double> alone;
    HeapPiece<double> columnSums;
    HeapPiece<double> perWorker;

    std::uint64_t bytes() const noexcept {
        if (workers <= 1) return alone.bytes();
        return columnSums.bytes() + static_cast<std::uint64_t>(workers) * perWorker.bytes();
    }
};

// On a team, `columns` column sums and `perWorker` scratch per worker; alone, both
// in one piece.
GapScratchPlan gapScratchPlan(std::int32_t workers, std::int64_t columns, std::int64_t perWorker) {
    return {workers, {2 * columns + perWorker}, {2 * columns}, {perWorker}};
}

// What a volume's run with elements of type T obtains, in this order: the volume
// denoiser's memory, then the gap's scratch (in double for either type).
template <class T>
struct VolumePlan {
    typename TV3DDenoiserOf<T>::MemoryPlan denoiser;
    GapScratchPlan gap;

    std::uint64_t bytes() const noexcept { return denoiser.bytes() + gap.bytes(); }
};

template <class T>
VolumePlan<T> volumePlan(std::int32_t rows, std::int32_t cols, std::int32_t slices,
                         const TVDenoiseSettings& settings) {
    return {TV3DDenoiserOf<T>::memoryPlan(rows, cols, slices),
            gapScratchPlan(volumeWorkers(rows, cols, slices, settings), std::int64_t{cols} * slices,
                           tvGapColumnScratchCountOf<T>(rows, true))};
}

// The volume denoised by a team: every worker runs the same stopping rule on the
// same totals, each sweep split over columns (TV3DDenoiser::denoiseOnTeam) and each
// gap evaluation too; worker 0 reports.
template <class T>
RunOutcome denoiseVolumeOnTeam(TV3DDenoiserOf<T>& denoiser, const TVGapProblemOf<T>& unscaled,
                               const TVDenoiseSettings& settings, const VolumePlan<T>& plan,
                               RunWatch& watch, const T* source, T* target,
                               TVDenoiseReport* report, const TVDenoiseProgress& from,
                               double& momentumAfter) {
    const std::int64_t columns = tvGapColumnCount(unscaled);
    HeapArray<double> columnSums = plan.gap.columnSums.obtain();
    if (!columnSums.obtained()) return RunOutcome::memoryRefused;
    // Every piece is at least one iteration, whose units end on barriers.
    const std::int32_t piece =
        pollPiece(watch, std::int64_t{unscaled.rows} * unscaled.cols * unscaled.slices, 1);
    const auto lambda = static_cast<T>(unscaled.lambda);
    std::atomic<bool> refused{false};
    auto runPart = [&](TeamMember& member) {
        const std::int32_t worker = member.index();
        const TeamShare share = teamShare(columns, worker, member.size());
        const std::int64_t begin = share.begin;
        const std::int64_t end = share.end;
        // Each worker's largest |b| in the first slots of the column sums (workers <=
        // columns), read by all after the sync, before any sum is written there.
        // and, where there are weights, its largest in the slots after those.
        columnSums[worker] =
            tvLargestMagnitude(source + begin * unscaled.rows, (end - begin) * unscaled.rows);
        if (unscaled.weights != nullptr)
            columnSums[member.size() + worker] =
                tvLargestWeight(unscaled.weights + begin * unscaled.rows, (end - begin) * unscaled.rows);
        HeapArray<double> gapScratch = plan.gap.perWorker.obtain();
        if (!gapScratch.obtained()) refused.store(true, std::memory_order_relaxed);
        if (!member.sync(gapScratch.obtained())) return;
        TVGapProblemOf<T> gap = unscaled;
        gap.scale = tvGapScale(tvLargestMagnitude(columnSums.get(), member.size()),
                               unscaled.weights != nullptr
                                   ? tvLargestWeight(columnSums.get() + member.size(), member.size())
                                   : unscaled.lambda,
                               unscaled.lowerBound);
        FgpMomentumOf<T> momentum{static_cast<T>(from.momentum), T(0)};
        denoiser.prepareOnTeam(member);
        const auto iterate = [&](std::int32_t n) {
            denoiser.iterateOnTeam(member, momentum, source, lambda, n);
        };
        const auto finish = [&] {
            denoiser.denoiseOnTeam(member, momentum, source, lambda, 0, target);
        };
        const auto measure = [&] {
            member.sync();  // every column of the estimate is written
            tvGapColumnSums(gap, begin, end, columnSums.get(), columnSums.get() + columns,
                            gapScratch.get());
            member.sync();  // every column's sums are written
            return tvGapTotal(columns, columnSums.get(), columnSums.get() + columns, gap.scale);
        };
        std::int64_t pieces = 0;
        const RunEnd run = runToStop(settings, from,
                                     std::int64_t{unscaled.rows} * unscaled.cols * unscaled.slices,
                                     piece, iterate, finish, measure,
                                     [&] { return watch.stopTogether(worker, pieces++); },
                                     checkOf(watch, 0, worker, worker == 0));
        if (worker == 0 && !run.stopped) {
            *report = run.report;
            momentumAfter = momentum.t;
        }
    };
    std::int32_t started = 0;
    const TeamStatus status = runWorkerTeam(plan.gap.workers, 0, runPart, INT32_MAX, &started);
    return outcomeOf(status, refused.load(std::memory_order_relaxed), started, watch);
}

template <class T>
RunOutcome denoiseVolume(const T* source, std::int32_t rows, std::int32_t cols,
                         std::int32_t slices, const TVDenoiseSettings& settings, RunWatch& watch,
                         T* target, TVDenoiseReport* report, const StateArraysOf<T>& state) {
    const TVDenoiseProgress from = state.startProgress(0);
    if (rows == 0 || cols == 0 || slices == 0) {
        *report = emptyReport(settings);
        if (state.ends()) state.progressOut(0, *report, from.momentum);
        return RunOutcome::done;
    }
    const ProblemIn<T> problem(settings);
    const VolumePlan<T> plan = volumePlan<T>(rows, cols, slices, settings);
    TV3DDenoiserOf<T> denoiser(rows, cols, slices, problem.lowerBound, settings.boundary);
    if (!denoiser.obtainedMemory()) return RunOutcome::memoryRefused;
    const T* const weights = weightsIn<T>(settings);
    denoiser.weighWith(weights, spacingIn<T>(settings));
    const std::int64_t count = std::int64_t{rows} * cols * slices;
    if (state.starts()) {
        state.copyIn(0, count, denoiser.stateArrays().data);
        denoiser.setMomentum(static_cast<T>(from.momentum));
    }
    const auto handOn = [&](RunOutcome outcome, double momentumAfter) {
        if (outcome.kind == RunOutcome::done && state.ends()) {
            state.copyOut(0, count, denoiser.stateArrays().data);
            state.progressOut(0, *report, momentumAfter);
        }
        return outcome;
    };
    TVGapProblemOf<T> gap{source, target, denoiser.projectedDualRows(),
                          denoiser.projectedDualCols(), denoiser.projectedDualSlices(),
                          rows, cols, slices, problem.lambda, problem.lowerBound,
                          settings.boundary, 1.0, weights, spacingIn<T>(settings)};
    if (plan.gap.workers > 1) {
        double momentumAfter = from.momentum;
        const RunOutcome outcome = denoiseVolumeOnTeam(denoiser, gap, settings, plan, watch, source,
                                                       target, report, from, momentumAfter);
        return handOn(outcome, momentumAfter);
    }
    gap.scale = tvGapScale(tvLargestMagnitude(source, std::int64_t{rows} * cols * slices),
                           scaleLambda(problem.lambda, weights, std::int64_t{rows} * cols * slices),
                           problem.lowerBound);
    HeapArray<double> gapScratch = plan.gap.alone.obtain();
    if (!gapScratch.obtained()) return RunOutcome::memoryRefused;
    const RunEnd end = runToStop(
        settings, from, count, pollPiece(watch, count, 1),
        [&](std::int32_t n) { denoiser.iterate(source, problem.lambda, n, target); },
        [&] { denoiser.denoise(source, problem.lambda, 0, target); },
        [&] { return measureGap(gap, gapScratch.get()); }, [&] { return watch.stopAlone(0); },
        checkOf(watch, 0, 0, true));
    *report = end.report;
    return handOn(watch.stopped() ? RunOutcome::stopped : RunOutcome::done, denoiser.momentum());
}

// Workers of a colour image: as for a volume, a range of at least one column and of
// tvBandMinElements values (every channel) each; one worker under an edge rule
// without a fused pass.
std::int32_t channelWorkers(std::int32_t rows, std::int32_t cols, const TVDenoiseSettings& settings) {
    const std::int32_t threads = threadsForWork(settings, std::int64_t{rows} * cols * settings.channels);
    std::int64_t workers = threads > 1 && edgeHasFusedPass(settings.boundary) ? threads : 1;
    const std::int64_t byElements = std::int64_t{rows} * cols * settings.channels / tvBandMinElements;
    if (cols < workers) workers = cols;
    if (byElements < workers) workers = byElements;
    return workers > 1 ? static_cast<std::int32_t>(workers) : 1;
}

// What a run of coupled channels obtains, in this order: the channel denoiser's
// memory for its team, then the gap's scratch.
struct ChannelPlan {
    TVChannelDenoiser::MemoryPlan denoiser;
    GapScratchPlan gap;

    std::uint64_t bytes() const noexcept { return denoiser.bytes() + gap.bytes(); }
};

ChannelPlan channelPlan(std::int32_t rows, std::int32_t cols, const TVDenoiseSettings& settings) {
    const std::int32_t workers = channelWorkers(rows, cols, settings);
    return {TVChannelDenoiser::memoryPlan(rows, cols, settings.channels, workers),
            gapScratchPlan(workers, cols, tvChannelGapScratchCount(rows, settings.channels))};
}

// Colour image p of a stack of `images`, with its lambda per pixel where there are
// weights (one plane of rows x cols per image).
TVChannelImage channelImage(const double* source, double* target, std::int64_t plane,
                            std::int32_t images, std::int32_t p, const TVDenoiseSettings& settings) {
    return {source + plane * p, target + plane * p, plane * images,
            settings.weights != nullptr ? settings.weights + plane * p : nullptr};
}

// The gap of an image and the denoiser's projected field, at the image's scale.
TVChannelGapProblem channelGap(const TVChannelDenoiser& denoiser, const TVChannelImage& image,
                               std::int32_t rows, std::int32_t cols,
                               const TVDenoiseSettings& settings) {
    const std::int64_t plane = std::int64_t{rows} * cols;
    TVChannelGapProblem gap{image.source, image.target, image.channelStride,
                            denoiser.projectedDualRows(), denoiser.projectedDualCols(), rows, cols,
                            settings.channels, settings.lambda, settings.lowerBound,
                            settings.boundary};
    gap.weights = image.weights;
    gap.spacing = settings.spacing;
    gap.scale = tvGapScale(tvChannelLargestMagnitude(image.source, rows, cols, settings.channels,
                                                     image.channelStride),
                           scaleLambda(settings.lambda, image.weights, plane), settings.lowerBound);
    return gap;
}

// The colour images of a stack one after the other, each on a team of `workers`
// that splits the columns of every sweep and of every gap evaluation; every worker
// runs the same stopping rule on the same totals, worker 0 reports.
RunOutcome denoiseChannelsOnTeam(TVChannelDenoiser& denoiser, const double* source,
                                 std::int32_t rows, std::int32_t cols, std::int32_t images,
                                 const TVDenoiseSettings& settings, const GapScratchPlan& gapPlan,
                                 RunWatch& watch, double* target, TVDenoiseReport* reports) {
    const std::int32_t channels = settings.channels;
    const std::int64_t plane = std::int64_t{rows} * cols;
    HeapArray<double> columnSums = gapPlan.columnSums.obtain();
    if (!columnSums.obtained()) return RunOutcome::memoryRefused;
    // Every piece is at least one sweep of the wavefront, which ends on a barrier.
    const std::int32_t piece = pollPiece(watch, plane * channels, fgpChannelWavefrontDepth);
    std::atomic<bool> refused{false};
    auto runPart = [&](TeamMember& member) {
        const std::int32_t worker = member.index();
        const TeamShare share = teamShare(cols, worker, member.size());
        const auto begin = static_cast<std::int32_t>(share.begin);
        const auto end = static_cast<std::int32_t>(share.end);
        HeapArray<double> gapScratch = gapPlan.perWorker.obtain();
        if (!gapScratch.obtained()) refused.store(true, std::memory_order_relaxed);
        if (!member.sync(gapScratch.obtained())) return;
        std::int64_t pieces = 0;
        for (std::int32_t p = 0; p < images; ++p) {
            const TVChannelImage image = channelImage(source, target, plane, images, p, settings);
            if (p > 0) denoiser.restartOnTeam(member);
            const TVChannelGapProblem gap = channelGap(denoiser, image, rows, cols, settings);
            FgpMomentum momentum{1.0, 0.0};
            const auto iterate = [&](std::int32_t n) {
                denoiser.iterateOnTeam(member, momentum, image, settings.lambda, n);
            };
            const auto finish = [&] { denoiser.finalEstimateOnTeam(member, image, settings.lambda); };
            const auto measure = [&] {
                member.sync();  // every column of the estimate is written
                tvChannelGapColumnSums(gap, begin, end, columnSums.get(), columnSums.get() + cols,
                                       gapScratch.get());
                member.sync();  // every column's sums are written
                const TVObjectiveAndGap sums =
                    tvGapTotal(cols, columnSums.get(), columnSums.get() + cols, gap.scale);
                member.sync();  // every worker has read the sums
                return sums;
            };
            const RunEnd run = runToStop(settings, tvColdProgress, std::int64_t{rows} * cols * channels,
                                         piece, iterate, finish, measure,
                                         [&] { return watch.stopTogether(worker, pieces++); },
                                         checkOf(watch, p, worker, worker == 0));
            if (run.stopped) return;
            if (worker == 0) reports[p] = run.report;
        }
    };
    std::int32_t started = 0;
    const TeamStatus status = runWorkerTeam(gapPlan.workers, 0, runPart, INT32_MAX, &started);
    return outcomeOf(status, refused.load(std::memory_order_relaxed), started, watch);
}

RunOutcome denoiseChannels(const double* source, std::int32_t rows, std::int32_t cols,
                           std::int32_t slices, const TVDenoiseSettings& settings,
                           RunWatch& watch, double* target, TVDenoiseReport* reports) {
    const std::int32_t channels = settings.channels;
    const std::int32_t images = slices / channels;
    if (rows == 0 || cols == 0) {
        for (std::int32_t p = 0; p < images; ++p) reports[p] = emptyReport(settings);
        return RunOutcome::done;
    }
    const ChannelPlan plan = channelPlan(rows, cols, settings);
    TVChannelDenoiser denoiser(rows, cols, channels, settings.lowerBound, settings.boundary,
                               plan.gap.workers, settings.spacing);
    if (!denoiser.obtainedMemory()) return RunOutcome::memoryRefused;
    if (plan.gap.workers > 1)
        return denoiseChannelsOnTeam(denoiser, source, rows, cols, images, settings, plan.gap,
                                     watch, target, reports);
    const std::int64_t plane = std::int64_t{rows} * cols;
    HeapArray<double> gapScratch = plan.gap.alone.obtain();
    if (!gapScratch.obtained()) return RunOutcome::memoryRefused;
    for (std::int32_t p = 0; p < images; ++p) {
        const TVChannelImage image = channelImage(source, target, plane, images, p, settings);
        if (p > 0) denoiser.restart();
        const TVChannelGapProblem gap = channelGap(denoiser, image, rows, cols, settings);
        double* sums = gapScratch.get();
        const RunEnd end = runToStop(
            // Pieces of whole sweeps: a piece of one iteration would stream the
            // image once per iteration instead of once per sweep.
            settings, tvColdProgress, plane * channels,
            pollPiece(watch, plane * channels, fgpChannelWavefrontDepth),
            [&](std::int32_t n) { denoiser.iterate(image, settings.lambda, n); },
            [&] { denoiser.denoise(image, settings.lambda, 0); },
            [&] {
                tvChannelGapColumnSums(gap, 0, cols, sums, sums + cols, sums + 2 * std::int64_t{cols});
                return tvGapTotal(cols, sums, sums + cols, gap.scale);
            },
            [&] { return watch.stopAlone(0); }, checkOf(watch, p, 0, true));
        if (end.stopped) return RunOutcome::stopped;
        reports[p] = end.report;
    }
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
    const std::int32_t threads = threadsForWork(settings, std::int64_t{rows} * cols * slices);
    // At most one worker per slice and per tvBandMinElements elements: a thread costs
    // tens of microseconds to start, more than a small stack's work.
    std::int64_t workers = threads;
    if (slices < workers) workers = slices;
    const std::int64_t byElements = std::int64_t{rows} * cols * slices / tvBandMinElements;
    if (byElements < workers) workers = byElements;
    const std::int32_t sliceWorkers = workers > 1 ? static_cast<std::int32_t>(workers) : 1;
    // Bands are swept by the fused pass, which not every edge rule has.
    const std::int32_t bands = rows > 0 && cols > 0 && edgeHasFusedPass(settings.boundary)
                                   ? tvBandCount(rows, cols, threads) : 1;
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

namespace {

// The working memory of coupling slices with elements of type T, without the team's.
template <class T>
std::uint64_t slicesWorkingBytes(std::int32_t rows, std::int32_t cols, std::int32_t slices,
                                 const TVDenoiseSettings& settings) {
    const SliceSplit split = sliceSplit(rows, cols, slices, settings);
    if (split.bands > 1) return TV2DBandSplitOf<T>::memoryPlan(rows, cols, split.bands).bytes();
    return sliceWorkerPlan<T>(rows, cols).bytes() * static_cast<std::uint64_t>(split.sliceWorkers);
}

}  // namespace

std::uint64_t tvDenoiseWorkingBytes(std::int32_t rows, std::int32_t cols, std::int32_t slices,
                                    const TVDenoiseSettings& settings) {
    if (rows <= 0 || cols <= 0 || slices <= 0) return 0;
    const std::uint64_t team = teamBookkeepingBytes(tvDenoiseTeamSize(rows, cols, slices, settings));
    if (settings.coupling == TVCoupling::channels) return channelPlan(rows, cols, settings).bytes() + team;
    if (settings.coupling == TVCoupling::volume) return volumePlan<double>(rows, cols, slices, settings).bytes() + team;
    return slicesWorkingBytes<double>(rows, cols, slices, settings) + team;
}

std::int32_t tvDenoiseTeamSize(std::int32_t rows, std::int32_t cols, std::int32_t slices,
                               const TVDenoiseSettings& settings) {
    if (settings.coupling == TVCoupling::volume) return volumeWorkers(rows, cols, slices, settings);
    if (settings.coupling == TVCoupling::channels) return channelWorkers(rows, cols, settings);
    const SliceSplit split = sliceSplit(rows, cols, slices, settings);
    return split.bands > 1 ? split.bands : split.sliceWorkers;
}

namespace {

// Weights that are all one positive value are that scalar lambda, and the slices'
// spacing means nothing where the slices are not coupled (slices, and the channels
// and images of coupling channels).
TVDenoiseSettings withPlainWeighting(const TVDenoiseSettings& settings, std::int64_t count) {
    TVDenoiseSettings plain = settings;
    if (plain.coupling != TVCoupling::volume) plain.spacing.slices = 1.0;
    if (plain.weights == nullptr || count == 0) return plain;
    const double first = plain.weights[0];
    if (!(first > 0.0)) return plain;
    for (std::int64_t e = 1; e < count; ++e)
        if (plain.weights[e] != first) return plain;
    plain.lambda = first;
    plain.weights = nullptr;
    return plain;
}

template <class T>
RunOutcome denoiseOnce(const T* source, std::int32_t rows, std::int32_t cols,
                       std::int32_t slices, const TVDenoiseSettings& settings, RunWatch& watch,
                       T* target, TVDenoiseReport* reports, const StateArraysOf<T>& state) {
    if (settings.coupling == TVCoupling::volume)
        return denoiseVolume(source, rows, cols, slices, settings, watch, target, reports, state);
    if constexpr (std::is_same_v<T, double>) {
        if (settings.coupling == TVCoupling::channels)
            return denoiseChannels(source, rows, cols, slices, settings, watch, target, reports);
    }
    const SliceSplit split = sliceSplit(rows, cols, slices, settings);
    return split.bands > 1
               ? denoiseSlicesInBands(source, rows, cols, slices, settings, split.bands, watch,
                                      target, reports, state)
               : denoiseSlices(source, rows, cols, slices, settings, split.sliceWorkers, watch,
                               target, reports, state);
}

template <class T>
TVDenoiseResult denoiseWithTeam(const T* source, std::int32_t rows, std::int32_t cols,
                                std::int32_t slices, const TVDenoiseSettings& settings,
                                T* target, TVDenoiseReport* reports, TVDenoiseMonitor* monitor,
                                const TVDenoiseCarryOf<T>* carry) {
    // A refused thread ends a run before any worker has begun: nothing is written, and
    // a smaller team (strictly: fewer threads started than this one asked for) may
    // run the call again.
    RunWatch watch(monitor);
    const StateArraysOf<T> state(carry, rows, cols, slices, settings.coupling);
    TVDenoiseSettings attempt = withPlainWeighting(settings, tvWeightCount(rows, cols, slices, settings));
    for (;;) {
        const std::int32_t team = tvDenoiseTeamSize(rows, cols, slices, attempt);
        const RunOutcome outcome =
            denoiseOnce(source, rows, cols, slices, attempt, watch, target, reports, state);
        if (outcome.kind == RunOutcome::threadRefused && settings.fewerThreadsAllowed) {
            attempt.threads = outcome.threadsStarted + 1;
            continue;
        }
        const std::uint64_t bytes =
            std::is_same_v<T, double> ? tvDenoiseWorkingBytes(rows, cols, slices, attempt)
                                      : tvDenoiseSingleWorkingBytes(rows, cols, slices, attempt);
        return {outcome.kind == RunOutcome::done, bytes, outcome.kind == RunOutcome::threadRefused,
                team, outcome.kind == RunOutcome::stopped};
    }
}

std::int64_t elementCount(std::int32_t rows, std::int32_t cols, std::int32_t slices) {
    if (rows <= 0 || cols <= 0 || slices <= 0) return 0;
    return std::int64_t{rows} * cols * slices;
}

// What a single x run in double obtains besides the double run's memory: x and y
// widened to double.
HeapPiece<double> widenedPlan(std::int32_t rows, std::int32_t cols, std::int32_t slices) {
    return {2 * elementCount(rows, cols, slices)};
}

}  // namespace

TVDenoiseResult tvDenoise(const double* source, std::int32_t rows, std::int32_t cols,
                          std::int32_t slices, const TVDenoiseSettings& settings,
                          double* target, TVDenoiseReport* reports, TVDenoiseMonitor* monitor,
                          const TVDenoiseCarry* carry) {
    return denoiseWithTeam(source, rows, cols, slices, settings, target, reports, monitor, carry);
}

bool tvSingleComputesInSingle(const TVDenoiseSettings& settings) {
    return settings.coupling != TVCoupling::channels && !settings.singleInDouble &&
           std::isnormal(static_cast<float>(settings.lambda)) && settings.weights == nullptr &&
           isUnitSpacing(settings.spacing);
}

std::uint64_t tvDenoiseSingleWorkingBytes(std::int32_t rows, std::int32_t cols, std::int32_t slices,
                                          const TVDenoiseSettings& settings) {
    if (!tvSingleComputesInSingle(settings))
        return tvDenoiseWorkingBytes(rows, cols, slices, settings) + widenedPlan(rows, cols, slices).bytes();
    if (rows <= 0 || cols <= 0 || slices <= 0) return 0;
    const std::uint64_t team = teamBookkeepingBytes(tvDenoiseTeamSize(rows, cols, slices, settings));
    if (settings.coupling == TVCoupling::volume)
        return volumePlan<float>(rows, cols, slices, settings).bytes() + team;
    return slicesWorkingBytes<float>(rows, cols, slices, settings) + team;
}

TVDenoiseResult tvDenoise(const float* source, std::int32_t rows, std::int32_t cols,
                          std::int32_t slices, const TVDenoiseSettings& settings,
                          float* target, TVDenoiseReport* reports, TVDenoiseMonitor* monitor,
                          const TVDenoiseCarry* carry) {
    if (tvSingleComputesInSingle(settings))
        return denoiseWithTeam(source, rows, cols, slices, settings, target, reports, monitor,
                               static_cast<const TVDenoiseCarryOf<float>*>(nullptr));
    // Widened to double (exactly), run as the double entry runs, rounded back.
    const std::int64_t count = elementCount(rows, cols, slices);
    const HeapPiece<double> widenedPiece = widenedPlan(rows, cols, slices);
    HeapArray<double> widened = widenedPiece.obtain();
    if (!widened.obtained()) {
        return {false, tvDenoiseSingleWorkingBytes(rows, cols, slices, settings), false,
                tvDenoiseTeamSize(rows, cols, slices, settings), false};
    }
    double* const wideSource = widened.get();
    double* const wideTarget = widened.get() + count;
    std::copy_n(source, count, wideSource);
    TVDenoiseResult result =
        tvDenoise(wideSource, rows, cols, slices, settings, wideTarget, reports, monitor, carry);
    if (result.ok) std::copy_n(wideTarget, count, target);
    result.bytesNeeded += widenedPiece.bytes();
    return result;
}
