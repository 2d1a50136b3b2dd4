// tvDenoise: the numerical driver of `denoiseTV`. Its gateway calls only this.
//
// Denoises an M x N x P stack (column-major, element (i, j, k) at i + M (j + N k)) by
// FGP on the dual of the bound-constrained TV problem:
//   coupling slices: every M x N slice on its own (TV2DDenoiser). With the zero
//     boundary, tolerance 0 and any lower bound (-Inf included) the result is
//     bit-identical to `smoothen(x, lambda, iterations, lowerBound)`: the same
//     fused iteration, on one thread or split over several;
//   coupling volume: the whole stack with 3-D isotropic TV (TV3DDenoiser);
//   coupling channels: the stack is M x N x P x C (settings.channels = C, slices =
//     P * C, element (i, j, p, c) at i + M (j + N (p + P c))), and each of the P
//     slices is one colour image whose C channels share one isotropic TV
//     (TVChannelDenoiser); with C = 1 every bit is that of coupling slices.
// Boundaries: tv_boundary.h. The duality gap (tv_duality_gap.h) certifies the result.
//
// Stopping: with tolerance and rmsTolerance 0 the maxIterations run in one go and
// the gap is evaluated once, at the end, for the report. With a tolerance > 0 alone
// the iterations run in chunks of tvGapCheckInterval (the state carries over, so
// the bits are those of one run of the same length) and the run stops after the
// first chunk whose relative gap is <= tolerance. With an rmsTolerance > 0 the
// chunks end where TVStopSchedule places the checks, and the run stops at the first
// check whose certified RMS distance is <= rmsTolerance (or, with a tolerance as
// well, whose relative gap is <= tolerance). Each slice stops on its own gap. A gap that is NaN
// (the data hold NaN) ends a run with a tolerance at its first check: no number of
// iterations makes it a certificate. A call may start from the state an earlier one
// handed back (TVDenoiseCarry): maxIterations then counts the iterations of this
// call, the checks fall every tvGapCheckInterval of them, and an entry whose carried
// gap already meets the tolerance runs none.
//
// Numbers reported: relative gap = (P(y) - h(p)) / P(y) for the returned y and the
// last projected dual field p, 0 where P(y) = 0 (y = b without variation: nothing
// improves on it), NaN where no certificate can be formed (the data hold NaN or Inf,
// or values whose differences overflow): the run then never converges and stops at
// its first check. Its sums are formed at a power-of-two scale of the data
// (tv_duality_gap.h), so s x with s lambda stops as x with lambda does.
// Since h(p) <= min P, a relative gap <= eps means P(y) <= min P / (1 - eps).
// Every number is computed in one fixed order (column sums added in column order),
// whatever the split of the work.
#pragma once

#include <cmath>
#include <cstdint>

#include "tv_boundary.h"
#include "tv_weighting.h"

enum class TVCoupling : std::int32_t { slices, volume, channels };

struct TVDenoiseSettings {
    double lambda;               // > 0, finite (the front end and the gateway reject others)
    std::int32_t maxIterations;  // >= 0; a negative count runs none
    double tolerance;            // >= 0; 0: run maxIterations, never evaluate the gap on the way
                                 // (unless rmsTolerance is set)
    double lowerBound;           // -Inf: no bound
    TVBoundary boundary;
    TVCoupling coupling;
    std::int32_t threads;        // >= 1; 1 runs on the caller's thread alone
    // Where the system refuses to start a thread: false ends the call (ok false,
    // threadUnavailable); true runs it again on as many workers as did start, down
    // to the caller's thread alone, which needs none (every team gives the same bits).
    bool fewerThreadsAllowed = false;
    // Single-precision data (tvDenoise for float): true widens them to double and
    // computes as for double data, the result rounded to float once.
    bool singleInDouble = false;
    // Coupling channels: C >= 1, dividing slices. Ignored by the other couplings.
    std::int32_t channels = 1;
    // >= 0, in the unit of the data; > 0: stop also where the certified RMS distance
    // to the exact minimiser (tv_certificate.h) is at most this, with the checks
    // placed by TVStopSchedule (tv_stop_schedule.h) instead of every
    // tvGapCheckInterval iterations.
    double rmsTolerance = 0.0;
    // false: a run without a stopping rule skips the gap evaluation at the end (a
    // caller that wants no report: then every report's gap, objective and distance
    // are NaN and no check is passed to a monitor); the estimate is the same.
    bool certify = true;
    // lambda per element, tvWeightCount values >= 0 and finite (the gateway rejects
    // others), in place of `lambda`; nullptr: `lambda` for every element. Coupling
    // channels takes one per pixel, shared by the channels of its colour image
    // (rows x cols x P, image p's at + rows * cols * p). An element of weight 0 adds
    // no variation (its dual stays 0: no NaN). Weights that are all one positive
    // value run as that scalar lambda (its bits).
    const double* weights = nullptr;
    // The grid spacing (positive, finite): differences are divided by it
    // (tv_weighting.h); slices is used only by the volume coupling.
    TVSpacing spacing{};
};

// The weights a call reads: one per element, or with coupling channels one per
// pixel of each of the slices / channels colour images.
inline std::int64_t tvWeightCount(std::int32_t rows, std::int32_t cols, std::int32_t slices,
                                  const TVDenoiseSettings& settings) {
    if (rows <= 0 || cols <= 0 || slices <= 0) return 0;
    const std::int32_t images =
        settings.coupling == TVCoupling::channels && settings.channels > 1 ? slices / settings.channels
                                                                           : slices;
    return std::int64_t{rows} * cols * images;
}

// One per slice (coupling slices and channels) or one for the stack (volume).
struct TVDenoiseReport {
    std::int32_t iterations;  // run in this call (0 for a slice without elements)
    double gap;               // final relative duality gap, as above
    double objective;         // P(y) of the returned estimate
    bool converged;           // a tolerance was set and met (either one)
    double distance = 0.0;    // certified RMS distance of y to the exact minimiser
};

// One evaluation of the gap on the way (every tvGapCheckInterval iterations with a
// tolerance, else once at the end), as a monitor is told of it.
struct TVGapCheck {
    std::int32_t entry;       // the report it belongs to: the slice, or 0 for the volume
    std::int32_t iterations;  // run before it
    double gap;               // relative duality gap, as in the report
    double seconds;           // from the start of the call (the one number that is not
                              // the same from run to run)
    double distance = 0.0;    // certified RMS distance, as in the report
};

// What a caller may watch and stop while tvDenoise runs. Only the calling thread
// (worker 0) calls it, never another worker, so it may call whatever the caller
// may; it must not throw or unwind.
class TVDenoiseMonitor {
public:
    // Asked between two sweeps of worker 0 (about every 4 iterations on a slice, every
    // iteration on a volume, less often on small problems: tvStopPollElements). True
    // ends the run: every worker stops at its next sweep or barrier, all are joined,
    // everything obtained is released, and tvDenoise returns `stopped`.
    virtual bool stopRequested() noexcept = 0;
    // Each gap check, in the order of each entry's iterations (the checks of slices
    // that other workers run are passed on at worker 0's next sweep, or at the end).
    virtual void checked(const TVGapCheck& check) noexcept = 0;

protected:
    ~TVDenoiseMonitor() = default;
};

// Element-iterations (elements of a slice or volume times iterations) that worker 0
// runs at least between two questions to the monitor, so that a small problem does
// not ask after every sweep of a few microseconds.
constexpr std::int64_t tvStopPollElements = std::int64_t{1} << 16;

// No exception leaves tvDenoise (the modules throw none out of it): memory that
// cannot be obtained is reported with ok = false and the bytes the call needs, and
// then target and reports hold nothing meaningful.
struct TVDenoiseResult {
    bool ok;
    std::uint64_t bytesNeeded;  // working memory the call obtains (also when ok)
    bool threadUnavailable;     // ok is false because a worker thread could not be started
    std::int32_t teamSize;      // the workers it ran on, or tried to (the caller among them)
    bool stopped;               // ok is false because the monitor asked to stop
};

// Iterations between two evaluations of the gap when a tolerance is set. One
// evaluation (with the final estimate it certifies) costs about three iterations'
// time on one slice, so a check every 20 iterations adds about 15 % (512 x 512,
// 200 iterations: 0.1405 s with checks, 0.1236 s without).
constexpr std::int32_t tvGapCheckInterval = 20;

// Defaults for the front end, measured on the demo's Shepp-Logan phantoms with
// Gaussian noise of sigma 0.1 (replicate boundary, no bound): a relative gap of
// 5e-4 puts the PSNR within 0.01 dB of where it stops improving, 1e-4 within
// 0.001 dB (256^2, lambda 0.1: 300 iterations, gap 6.9e-5; 512^2, lambda 0.05:
// 50 iterations, gap 2.4e-4, 0.0003 dB short; 512^2, lambda 0.2: 1000
// iterations, gap 6.5e-5, 0.0001 dB short). The iteration cap leaves the tolerance
// to stop the run for lambdas up to about twice the noise level.
// The extension's defaults for inputs left out. The front end's default stop is
// the certified RMS distance at 2.5e-3 of the range of x instead (matlab/denoiseTV.m,
// chosen from the table in docs/performance.md); this tolerance serves callers
// that ask for the relative gap alone.
constexpr std::int32_t tvDefaultIterations = 1000;
constexpr double tvDefaultTolerance = 1e-4;

// Reports tvDenoise writes: P for coupling slices, 1 for volume, slices / channels
// (the colour images) for channels.
inline std::int32_t tvReportCount(std::int32_t slices, TVCoupling coupling,
                                  std::int32_t channels = 1) {
    if (coupling == TVCoupling::volume) return 1;
    if (coupling == TVCoupling::channels && channels > 1) return slices > 0 ? slices / channels : 0;
    return slices > 0 ? slices : 0;
}

// Working memory tvDenoise obtains for these extents and settings, in bytes.
std::uint64_t tvDenoiseWorkingBytes(std::int32_t rows, std::int32_t cols, std::int32_t slices,
                                    const TVDenoiseSettings& settings);

// The workers tvDenoise runs on for these extents and settings (the calling thread
// among them): at most settings.threads, fewer where the work does not pay for more.
std::int32_t tvDenoiseTeamSize(std::int32_t rows, std::int32_t cols, std::int32_t slices,
                               const TVDenoiseSettings& settings);

// The solver state a call may start from and hand back, so that a long run can go
// on in pieces (continuation) or a new problem of the same shape can start from the
// dual field of the last (a warm start: the caller resets the progress it wants
// reset; tvDenoise runs from whatever it is given).
//
// The field of n = rows * cols * slices elements, component c of element e at
// [e + n * c]: `dual`, the field the last iteration projected onto the unit disc
// (ball), which the gap reads; `extrapolated`, the field the next iteration starts
// from. Components: tvStateComponents (slices: 2, along i and j; volume: 3, also
// along k). One progress per report (tvReportCount).
struct TVDenoiseProgress {
    double momentum;          // t of the next iteration (>= 1; 1 before the first)
    std::int64_t iterations;  // run on this entry in all the calls so far
    // The relative gap of the estimate this state gives (+Inf: not known). With a
    // tolerance, an entry that starts at a gap <= tolerance runs no iteration.
    double gap;
};

// The state with which every entry starts a call without one.
inline constexpr TVDenoiseProgress tvColdProgress{1.0, 0, INFINITY};

inline std::int32_t tvStateComponents(TVCoupling coupling) {
    return coupling == TVCoupling::volume ? 3 : 2;
}

// Where the state comes from and goes: each pair null (start: all +0.0 with
// tvColdProgress; end: not handed back) or both set. The start is only read and may
// not overlap the end, which holds the state after the call's last iteration once
// tvDenoise returns ok (indeterminate otherwise).
// Taken by the double entry only: a single-precision run carries no state.
template <class T>
struct TVDenoiseCarryOf {
    const T* startDual = nullptr;
    const T* startExtrapolated = nullptr;
    const TVDenoiseProgress* startProgress = nullptr;
    T* endDual = nullptr;
    T* endExtrapolated = nullptr;
    TVDenoiseProgress* endProgress = nullptr;
};
using TVDenoiseCarry = TVDenoiseCarryOf<double>;

// Single precision: source and target hold floats. Where tvSingleComputesInSingle
// holds (coupling slices or volume, a lambda that is a normal float, no weights, a
// unit spacing, and no singleInDouble) the run computes in float: lambda and the
// bound rounded to float, every operation of the iteration rounded in float in its
// own fixed order (bits of its own, the same for every split over threads and every
// instruction set), the momentum in float. Its gap certifies the problem it solves
// (float data, lambda and bound as rounded), formed in double (tv_duality_gap.h), so
// the reports mean what they mean for a double run. Elsewhere (coupling channels;
// weights or a spacing; a lambda that float holds only as 0, a subnormal or
// infinity) the data are widened to double, run as the double entry runs, and the
// result rounded to float.
bool tvSingleComputesInSingle(const TVDenoiseSettings& settings);

// Working memory the single-precision tvDenoise obtains, in bytes.
std::uint64_t tvDenoiseSingleWorkingBytes(std::int32_t rows, std::int32_t cols, std::int32_t slices,
                                          const TVDenoiseSettings& settings);

// A carry (double arrays) only where the run is widened to double
// (!tvSingleComputesInSingle): the float run carries none, and takes null.
TVDenoiseResult tvDenoise(const float* source, std::int32_t rows, std::int32_t cols,
                          std::int32_t slices, const TVDenoiseSettings& settings, float* target,
                          TVDenoiseReport* reports, TVDenoiseMonitor* monitor = nullptr,
                          const TVDenoiseCarry* carry = nullptr);

// source and target: rows * cols * slices doubles each, distinct; reports:
// tvReportCount(slices, settings.coupling) entries. rows, cols, slices >= 0 and
// rows * cols * slices <= 2^31 - 1 (the gateway rejects larger). monitor: none, or
// one that outlives the call.
TVDenoiseResult tvDenoise(const double* source, std::int32_t rows, std::int32_t cols,
                          std::int32_t slices, const TVDenoiseSettings& settings,
                          double* target, TVDenoiseReport* reports,
                          TVDenoiseMonitor* monitor = nullptr,
                          const TVDenoiseCarry* carry = nullptr);
