// The extension behind matlab/denoiseTV.m, private to it:
//   [y, report, history] = denoiseTVNative(x, lambda, iterations, tolerance, lowerBound,
//                                          boundary, coupling[, threads[, display[, spacing]]])
// with boundary 0 (zero) or 1 (replicate), coupling 0 (slices) or 1 (volume),
// threads the most threads to run on: n > 0 exactly that cap, and a thread the
// system refuses ends the call with threadUnavailable; a default, fewer where the
// system refuses threads, is 0 or absent (as many as the processors this process may
// use, its affinity mask) or -n (at most n: MATLAB's maxNumCompThreads); and display
// 1 to print a line at every gap check (0 or absent: print nothing); spacing the
// grid's spacing [hy hx] or [hy hx hz] (positive, finite; absent: all 1). lambda is
// one real double > 0, or a real double array of the size of x (every element >= 0
// and finite: lambda per element). Every other input after x is one real double.
// The front end has checked everything already; the extension checks again, as
// anything on its folder's path can call it. y has the size of x; report is 4 x K,
// one column per slice ('slices', none when x has no element) or one for the stack
// ('volume'): iterations run,
// final relative duality gap, primal objective, and 1 where the tolerance was
// reached (else 0). history is 3 x H x K: for each entry the iterations, the gap
// and the seconds since the run began of every check in turn (historyRows: H), NaN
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
constexpr GatewayInput kOptionalInputs[] = {{"Eighth", "threads"}, {"Ninth", "display"},
                                            {"Tenth", "spacing"}};
constexpr int kMostInputs = kInputCount + sizeof kOptionalInputs / sizeof kOptionalInputs[0];
constexpr int kReportRows = 4;
constexpr int kHistoryColumns = 3;
// Checks a history keeps per entry at most; after that many, its last row holds the
// latest check.
constexpr std::int64_t kHistoryRows = 1024;

constexpr int kSpacingInput = kInputCount + 2;

bool isWholeNumberIn(double value, double low, double high);

// lambda: one real double, or a real double array of the size of x (its values are
// checked where they are read).
GatewayError checkLambda(const mxArray* x, const mxArray* lambda) {
    // One number, or an empty lambda beside a non-empty x, take the scalar's checks.
    const std::size_t count = mxGetNumberOfElements(lambda);
    if (count == 1 || (count == 0 && mxGetNumberOfElements(x) != 0))
        return checkRealDoubleScalar(kGateway, lambda, kLambda);
    const GatewayError notDouble = checkRealDoubleArray(kGateway, lambda, kLambda);
    if (notDouble.failed()) return notDouble;
    const mwSize dimensions = mxGetNumberOfDimensions_730(lambda);
    bool same = dimensions == mxGetNumberOfDimensions_730(x);
    for (mwSize d = 0; same && d < dimensions; ++d)
        same = mxGetDimensions_730(lambda)[d] == mxGetDimensions_730(x)[d];
    if (!same)
        return GatewayError::identified(kGateway, "lambdaSizeMismatch",
                                        "Second input lambda must be one number or an array of "
                                        "the size of x; it has %llu elements, x %llu.",
                                        static_cast<unsigned long long>(mxGetNumberOfElements(lambda)),
                                        static_cast<unsigned long long>(mxGetNumberOfElements(x)));
    return {};
}

// spacing: 2 or 3 real doubles (the values are checked where they are read).
GatewayError checkSpacing(const mxArray* spacing) {
    const GatewayError notDouble = checkRealDoubleArray(kGateway, spacing, kOptionalInputs[2]);
    if (notDouble.failed()) return notDouble;
    const std::size_t count = mxGetNumberOfElements(spacing);
    if (count != 2 && count != 3)
        return GatewayError::identified(kGateway, "spacingInvalid",
                                        "Tenth input spacing must be [hy hx] or [hy hx hz]; it has "
                                        "%llu elements.",
                                        static_cast<unsigned long long>(count));
    return {};
}

GatewayError checkInputs(int nrhs, const mxArray* prhs[]) {
    GatewayError error = checkInputCount(
        kGateway, nrhs, kInputCount,
        "seven inputs (x, lambda, iterations, tolerance, lowerBound, boundary and coupling)");
    if (!error.failed())
        error = checkInputCountAtMost(kGateway, nrhs, kMostInputs,
                                      "at most ten inputs (x, lambda, iterations, tolerance, "
                                      "lowerBound, boundary, coupling, threads, display and "
                                      "spacing)");
    if (!error.failed()) error = checkRealDoubleArray(kGateway, prhs[0], kX);
    if (!error.failed()) error = checkLambda(prhs[0], prhs[1]);
    for (int k = 2; k < kInputCount && !error.failed(); ++k)
        error = checkRealDoubleScalar(kGateway, prhs[k], kSettingInputs[k - 1]);
    for (int k = kInputCount; k < nrhs && k < kSpacingInput && !error.failed(); ++k)
        error = checkRealDoubleScalar(kGateway, prhs[k], kOptionalInputs[k - kInputCount]);
    if (!error.failed() && nrhs > kSpacingInput) error = checkSpacing(prhs[kSpacingInput]);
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
    const bool perElement = mxGetNumberOfElements(prhs[1]) != 1;
    const double lambda = perElement ? 1.0 : mxGetPr(prhs[1])[0];
    const double iterations = mxGetPr(prhs[2])[0];
    const double tolerance = mxGetPr(prhs[3])[0];
    const double lowerBound = mxGetPr(prhs[4])[0];
    const double boundary = mxGetPr(prhs[5])[0];
    const double coupling = mxGetPr(prhs[6])[0];
    const double threads = nrhs > kInputCount ? mxGetPr(prhs[kInputCount])[0] : 0.0;
    const double display = nrhs > kInputCount + 1 ? mxGetPr(prhs[kInputCount + 1])[0] : 0.0;
    if (!(lambda > 0.0 && std::isfinite(lambda)))
        return invalidValue(kGateway, kLambda, "positive and finite", lambda);
    if (perElement) {
        const double* weights = mxGetPr(prhs[1]);
        const std::size_t count = mxGetNumberOfElements(prhs[1]);
        for (std::size_t e = 0; e < count; ++e)
            if (!(weights[e] >= 0.0 && std::isfinite(weights[e])))
                return invalidValue(kGateway, kLambda, "at least 0 and finite in every element",
                                    weights[e]);
        settings.weights = count > 0 ? weights : nullptr;
    }
    if (nrhs > kSpacingInput) {
        const double* h = mxGetPr(prhs[kSpacingInput]);
        const std::size_t count = mxGetNumberOfElements(prhs[kSpacingInput]);
        for (std::size_t d = 0; d < count; ++d)
            if (!(h[d] > 0.0 && std::isfinite(h[d])))
                return invalidValue(kGateway, kOptionalInputs[2], "positive and finite in every element", h[d]);
        settings.spacing = {h[0], h[1], count == 3 ? h[2] : 1.0};
    }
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
    watching.display = display == 1.0;
    settings.lambda = lambda;
    settings.maxIterations = static_cast<std::int32_t>(iterations);
    settings.tolerance = tolerance;
    settings.lowerBound = lowerBound;
    settings.boundary = boundary == 0.0 ? TVBoundary::zero : TVBoundary::replicate;
    settings.coupling = coupling == 0.0 ? TVCoupling::slices : TVCoupling::volume;
    settings.threads = threads == 0.0 ? processorsAvailable() : static_cast<std::int32_t>(std::fabs(threads));
    settings.fewerThreadsAllowed = !(threads > 0.0);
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
    }
}

// Checks the settings can make per entry: one per tvGapCheckInterval iterations
// (the last at maxIterations) with a tolerance, else one, at the end.
std::int64_t checksPossible(const TVDenoiseSettings& settings) {
    if (!(settings.tolerance > 0.0) || settings.maxIterations <= 0) return 1;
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
        : watching(watching), checkEvery(settings.tolerance > 0.0 ? tvGapCheckInterval : 0),
          perSlice(settings.coupling == TVCoupling::slices) {}

    bool stopRequested() noexcept override { return hostWantsCallEnded(); }

    void checked(const TVGapCheck& check) noexcept override {
        if (watching.display) {
            if (perSlice)
                mexPrintf("%8d %11d %12.4e %11.3f\n", static_cast<int>(check.entry) + 1,
                          static_cast<int>(check.iterations), reported(check.gap), check.seconds);
            else
                mexPrintf("%11d %12.4e %11.3f\n", static_cast<int>(check.iterations),
                          reported(check.gap), check.seconds);
        }
        if (watching.history == nullptr || watching.historyRows == 0) return;
        std::int64_t row = 0;
        if (checkEvery > 0 && check.iterations > 0) row = (check.iterations + checkEvery - 1) / checkEvery - 1;
        if (row >= watching.historyRows) row = watching.historyRows - 1;
        double* at = watching.history + kHistoryColumns * (watching.historyRows * check.entry + row);
        at[0] = check.iterations;
        at[1] = reported(check.gap);
        at[2] = check.seconds;
    }

private:
    Watching watching;
    std::int32_t checkEvery;  // iterations between checks, 0: one check only
    bool perSlice;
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
