// The extension behind matlab/denoiseTV.m, private to it:
//   [y, report, history] = denoiseTVNative(x, lambda, iterations, tolerance, lowerBound,
//                                          boundary, coupling[, threads[, display[,
//                                          rmsTolerance]]])
// with boundary 0 (zero) or 1 (replicate), coupling 0 (slices) or 1 (volume),
// threads the most threads to run on: n > 0 exactly that cap, and a thread the
// system refuses ends the call with threadUnavailable; a default, fewer where the
// system refuses threads, is 0 or absent (as many as the processors this process may
// use, its affinity mask) or -n (at most n: MATLAB's maxNumCompThreads); and display
// 1 to print a line at every gap check (0 or absent: print nothing), and
// rmsTolerance > 0 to stop also where the certified RMS distance to the exact
// minimiser is at most this (0 or absent: no such stop). Every input after x is one
// real double.
// The front end has checked everything already; the extension checks again, as
// anything on its folder's path can call it. y has the size of x; report is 5 x K,
// one column per slice ('slices', none when x has no element) or one for the stack
// ('volume'): iterations run,
// final relative duality gap, primal objective, 1 where a tolerance was reached
// (else 0), and the certified RMS distance to the exact minimiser. history is
// 4 x H x K: for each entry the iterations, the gap, the seconds since the run
// began and the certified RMS distance of every check in turn (historyRows: H), NaN
// after its last; the seconds are the only numbers that differ from run to run.
// Slots 2 and 3 are assigned only when that many outputs are requested.
// While the core runs, the host may end the call (host_interrupt.h): then nothing
// is assigned.
// The unwinding rule: gateway_compute.h.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "gateway_compute.h"
#include "heap_array.h"
#include "host_interrupt.h"
#include "input_checks.h"
#include "mex_interface.h"
#include "tv_denoise.h"
#include "worker_team.h"

namespace {

constexpr const char* kGateway = "denoiseTV";
constexpr GatewayInput kX{"First", "x"};
constexpr GatewayInput kLambda{"Second", "lambda"};
constexpr GatewayInput kIterations{"Third", "iterations"};
constexpr GatewayInput kTolerance{"Fourth", "tolerance"};
constexpr GatewayInput kLowerBound{"Fifth", "lowerBound"};
constexpr GatewayInput kBoundary{"Sixth", "boundary"};
constexpr GatewayInput kCoupling{"Seventh", "coupling"};
constexpr GatewayInput kSettingInputs[] = {kLambda,     kIterations, kTolerance,
                                           kLowerBound, kBoundary,   kCoupling};
constexpr int kInputCount = 1 + sizeof kSettingInputs / sizeof kSettingInputs[0];
constexpr GatewayInput kOptionalInputs[] = {
    {"Eighth", "threads"}, {"Ninth", "display"}, {"Tenth", "rmsTolerance"}};
constexpr int kMostInputs = kInputCount + sizeof kOptionalInputs / sizeof kOptionalInputs[0];
constexpr int kReportRows = 5;
constexpr int kHistoryColumns = 4;
// Checks a history keeps per entry at most; after that many, its last row holds the
// latest check.
constexpr std::int64_t kHistoryRows = 1024;

GatewayError checkInputs(int nrhs, const mxArray* prhs[]) {
    GatewayError error = checkInputCount(
        kGateway, nrhs, kInputCount,
        "seven inputs (x, lambda, iterations, tolerance, lowerBound, boundary and coupling)");
    if (!error.failed())
        error = checkInputCountAtMost(kGateway, nrhs, kMostInputs,
                                      "at most ten inputs (x, lambda, iterations, tolerance, "
                                      "lowerBound, boundary, coupling, threads, display and "
                                      "rmsTolerance)");
    if (!error.failed()) error = checkRealDoubleArray(kGateway, prhs[0], kX);
    for (int k = 1; k < kInputCount && !error.failed(); ++k)
        error = checkRealDoubleScalar(kGateway, prhs[k], kSettingInputs[k - 1]);
    for (int k = kInputCount; k < nrhs && !error.failed(); ++k)
        error = checkRealDoubleScalar(kGateway, prhs[k], kOptionalInputs[k - kInputCount]);
    return error;
}

// What the call prints and records on the way, besides the reports.
struct Watching {
    bool display;
    double* history;         // 3 x historyRows x entries, or null (not requested)
    std::int64_t historyRows;
};

bool isWholeNumberIn(double value, double low, double high) {
    return value >= low && value <= high && value == std::trunc(value);
}

// The settings as the inputs give them, or the first input out of range.
GatewayError decodeSettings(int nrhs, const mxArray* prhs[], TVDenoiseSettings& settings,
                            Watching& watching) {
    const double lambda = mxGetPr(prhs[1])[0];
    const double iterations = mxGetPr(prhs[2])[0];
    const double tolerance = mxGetPr(prhs[3])[0];
    const double lowerBound = mxGetPr(prhs[4])[0];
    const double boundary = mxGetPr(prhs[5])[0];
    const double coupling = mxGetPr(prhs[6])[0];
    const double threads = nrhs > kInputCount ? mxGetPr(prhs[kInputCount])[0] : 0.0;
    const double display = nrhs > kInputCount + 1 ? mxGetPr(prhs[kInputCount + 1])[0] : 0.0;
    const double rmsTolerance = nrhs > kInputCount + 2 ? mxGetPr(prhs[kInputCount + 2])[0] : 0.0;
    if (!(lambda > 0.0 && std::isfinite(lambda)))
        return invalidValue(kGateway, kLambda, "positive and finite", lambda);
    if (!isWholeNumberIn(iterations, 0.0, 2147483647.0))
        return invalidValue(kGateway, kIterations, "a whole number from 0 to 2147483647", iterations);
    if (!(tolerance >= 0.0 && std::isfinite(tolerance)))
        return invalidValue(kGateway, kTolerance, "finite and at least 0", tolerance);
    if (!(lowerBound < INFINITY))
        return invalidValue(kGateway, kLowerBound, "below Inf", lowerBound);
    if (!isWholeNumberIn(boundary, 0.0, 1.0))
        return invalidValue(kGateway, kBoundary, "0 (zero) or 1 (replicate)", boundary);
    if (!isWholeNumberIn(coupling, 0.0, 1.0))
        return invalidValue(kGateway, kCoupling, "0 (slices) or 1 (volume)", coupling);
    if (!isWholeNumberIn(threads, -2147483647.0, 2147483647.0))
        return invalidValue(kGateway, kOptionalInputs[0],
                            "a whole number from -2147483647 to 2147483647 (0: all processors, "
                            "-n: at most n, fewer where the system refuses)",
                            threads);
    if (!isWholeNumberIn(display, 0.0, 1.0))
        return invalidValue(kGateway, kOptionalInputs[1], "0 (print nothing) or 1 (every check)",
                            display);
    if (!(rmsTolerance >= 0.0 && std::isfinite(rmsTolerance)))
        return invalidValue(kGateway, kOptionalInputs[2], "finite and at least 0", rmsTolerance);
    watching.display = display == 1.0;
    settings.lambda = lambda;
    settings.maxIterations = static_cast<std::int32_t>(iterations);
    settings.tolerance = tolerance;
    settings.lowerBound = lowerBound;
    settings.boundary = boundary == 0.0 ? TVBoundary::zero : TVBoundary::replicate;
    settings.coupling = coupling == 0.0 ? TVCoupling::slices : TVCoupling::volume;
    settings.threads = threads == 0.0 ? processorsAvailable() : static_cast<std::int32_t>(std::fabs(threads));
    settings.fewerThreadsAllowed = !(threads > 0.0);
    settings.rmsTolerance = rmsTolerance;
    return {};
}

// Which of two NaNs an addition passes on follows the operand order the compiler
// emits, and that differs between the Linux and the Windows builds of the gap's
// sums; a NaN in the report says only "the data hold NaN", so it is always the
// processor's default NaN (what 0/0 gives, and MATLAB's NaN).
double reported(double value) {
    if (!std::isnan(value)) return value;
    const std::uint64_t defaultNaN = 0xFFF8000000000000u;
    double canonical;
    std::memcpy(&canonical, &defaultNaN, sizeof canonical);
    return canonical;
}

// A report column per TVDenoiseReport, in the row order the header describes.
void writeReportColumns(const TVDenoiseReport* reports, std::int32_t count, double* columns) {
    for (std::int32_t k = 0; k < count; ++k) {
        double* column = columns + std::int64_t{kReportRows} * k;
        column[0] = reports[k].iterations;
        column[1] = reported(reports[k].gap);
        column[2] = reported(reports[k].objective);
        column[3] = reports[k].converged ? 1.0 : 0.0;
        column[4] = reported(reports[k].distance);
    }
}

// Checks the settings can make per entry: with an RMS tolerance at most one per
// iteration (TVStopSchedule places them); with a relative one alone, one per
// tvGapCheckInterval iterations (the last at maxIterations); else one, at the end.
std::int64_t checksPossible(const TVDenoiseSettings& settings) {
    if (settings.maxIterations <= 0) return 1;
    if (settings.rmsTolerance > 0.0) return settings.maxIterations;
    if (!(settings.tolerance > 0.0)) return 1;
    return (std::int64_t{settings.maxIterations} + tvGapCheckInterval - 1) / tvGapCheckInterval;
}

// Rows of the history per entry: every check, up to kHistoryRows and never more
// than the entry has elements, so that it never outweighs y; none without elements.
std::int64_t historyRows(const StackExtents& extents, const TVDenoiseSettings& settings) {
    if (extents.empty()) return 0;
    std::uint64_t elements = static_cast<std::uint64_t>(extents.rows) * extents.cols;
    if (settings.coupling == TVCoupling::volume) elements *= extents.slices;
    std::int64_t rows = checksPossible(settings);
    if (rows > kHistoryRows) rows = kHistoryRows;
    const std::int64_t byElements = elements < 2 ? 2 : static_cast<std::int64_t>(elements);
    return rows < byElements ? rows : byElements;
}

// The gateway's side of the run, on the calling thread: the host's wish to end
// the call, and every check printed and recorded into the history.
class GatewayMonitor final : public TVDenoiseMonitor {
public:
    GatewayMonitor(const Watching& watching, const TVDenoiseSettings& settings)
        : watching(watching), perSlice(settings.coupling == TVCoupling::slices),
          showDistance(settings.rmsTolerance > 0.0) {}

    bool stopRequested() noexcept override { return hostWantsCallEnded(); }

    void checked(const TVGapCheck& check) noexcept override {
        if (watching.display) {
            if (perSlice)
                mexPrintf("%8d ", static_cast<int>(check.entry) + 1);
            mexPrintf("%11d %12.4e %11.3f", static_cast<int>(check.iterations), reported(check.gap),
                      check.seconds);
            if (showDistance) mexPrintf(" %12.4e", reported(check.distance));
            mexPrintf("\n");
        }
        if (watching.history == nullptr || watching.historyRows == 0) return;
        // The entry's first row not yet written (an entry's checks come in order),
        // or its last row once all are.
        double* const entry = watching.history + kHistoryColumns * watching.historyRows * check.entry;
        std::int64_t row = 0;
        while (row < watching.historyRows - 1 && !std::isnan(entry[kHistoryColumns * row])) ++row;
        double* at = entry + kHistoryColumns * row;
        at[0] = check.iterations;
        at[1] = reported(check.gap);
        at[2] = check.seconds;
        at[3] = reported(check.distance);
    }

private:
    Watching watching;
    bool perSlice;
    bool showDistance;  // the RMS stop is on: each line also gives the certified distance
};

// The core's run; everything it owns is gone when it returns, before the next
// host call. reportColumns may be null (no second output requested).
ComputeOutcome runDenoiser(const double* source, const NarrowedExtents& size,
                           const TVDenoiseSettings& settings, const Watching& watching,
                           double* target, double* reportColumns) {
    const std::int32_t count = tvReportCount(size.slices, settings.coupling);
    const std::uint64_t reportBytes = static_cast<std::uint64_t>(count) * sizeof(TVDenoiseReport);
    const HeapArray<TVDenoiseReport> reports(count);
    if (!reports.obtained())
        return ComputeOutcome::outOfMemory(
            tvDenoiseWorkingBytes(size.rows, size.cols, size.slices, settings) + reportBytes);
    GatewayMonitor monitor(watching, settings);
    const TVDenoiseResult result = tvDenoise(source, size.rows, size.cols, size.slices, settings,
                                             target, reports.get(), &monitor);
    if (result.stopped) return ComputeOutcome::stoppedForHost();
    if (result.threadUnavailable)
        return ComputeOutcome::threadUnavailable(result.teamSize, "ask for fewer with 'Threads'");
    if (!result.ok) return ComputeOutcome::outOfMemory(result.bytesNeeded + reportBytes);
    if (reportColumns != nullptr) writeReportColumns(reports.get(), count, reportColumns);
    return ComputeOutcome::done();
}

// The extents the core sees. checkStackFits has bounded those of a stack with
// elements; one without elements costs nothing whatever its extents: no slice
// holds anything to report ('slices': no report), and the volume's one report says
// that nothing ran.
NarrowedExtents coreExtents(const StackExtents& extents) {
    return extents.empty() ? NarrowedExtents{0, 0, 0} : narrowExtents(extents);
}

GatewayError denoiseCall(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const GatewayError invalid = checkInputs(nrhs, prhs);
    if (invalid.failed()) return invalid;

    const double* source = mxGetPr(prhs[0]);
    TVDenoiseSettings settings{};
    Watching watching{false, nullptr, 0};
    const GatewayError outOfRange = decodeSettings(nrhs, prhs, settings, watching);
    if (outOfRange.failed()) return outOfRange;
    const mwSize dimensionCount = mxGetNumberOfDimensions_730(prhs[0]);
    if (!isImageStack(dimensionCount)) return imageStackDimensionError();
    const StackExtents extents = readStackExtents(prhs[0], dimensionCount);
    const GatewayError tooLarge = checkStackFits(kGateway, extents);
    if (tooLarge.failed()) return tooLarge;
    const NarrowedExtents narrowed = coreExtents(extents);

    const mwSize dims[3] = {extents.rows, extents.cols, extents.slices};
    mxArray* output = mxCreateNumericArray_730(dimensionCount, dims, mxDOUBLE_CLASS, mxREAL);
    plhs[0] = output;
    double* target = mxGetPr(output);
    mxArray* report = nullptr;
    double* reportColumns = nullptr;
    if (nlhs >= 2) {
        const mwSize reportDims[2] = {kReportRows,
                                      static_cast<mwSize>(tvReportCount(narrowed.slices, settings.coupling))};
        report = mxCreateNumericArray_730(2, reportDims, mxDOUBLE_CLASS, mxREAL);
        plhs[1] = report;
        reportColumns = mxGetPr(report);
    }
    if (nlhs >= 3) {
        watching.historyRows = historyRows(extents, settings);
        const mwSize historyDims[3] = {kHistoryColumns, static_cast<mwSize>(watching.historyRows),
                                       static_cast<mwSize>(tvReportCount(narrowed.slices, settings.coupling))};
        plhs[2] = mxCreateNumericArray_730(3, historyDims, mxDOUBLE_CLASS, mxREAL);
        watching.history = mxGetPr(plhs[2]);
        const std::int64_t count = kHistoryColumns * watching.historyRows *
                                   static_cast<std::int64_t>(historyDims[2]);
        for (std::int64_t k = 0; k < count; ++k) watching.history[k] = reported(NAN);
    }
    const int outputs = nlhs >= 3 ? 3 : (report != nullptr ? 2 : 1);

    return computeIntoOutputs(kGateway, "working memory", extents, plhs, outputs, [&] {
        return runDenoiser(source, narrowed, settings, watching, target, reportColumns);
    });
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const GatewayError error = denoiseCall(nlhs, plhs, nrhs, prhs);
    endCallForHost();
    raiseInHost(error);
}
