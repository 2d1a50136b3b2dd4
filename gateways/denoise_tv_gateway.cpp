// The extension behind matlab/denoiseTV.m, private to it:
//   [y, report, history, used, dual, extrapolated, progress] =
//       denoiseTVNative(x, lambda[, iterations[, tolerance[, lowerBound[, boundary[,
//                       coupling[, threads[, display[, precision[, rmsTolerance[,
//                       spacing[, dual, extrapolated, progress]]]]]]]]]]])
// Every input after x is one real double, except where a row takes an array
// (lambda: one number or a lambda per element of x, each >= 0 and finite, with
// coupling channels one per pixel, M x N or M x N x P, or of the size of x with the
// same lambda in every channel; spacing:
// 1, 2 or 3 positive finite values, [h], [hy hx] or [hy hx hz], hz 1 where left
// out), and kSettingInputs below is THE layout of them: each row states its name,
// its default (the core's constants; an input left out at the end takes it), what
// it accepts, and where it goes. boundary and coupling are the codes of kBoundaries
// and kCouplings (channels: x is M x N x C, one colour image, or M x N x P x C, P
// of them), threads the most threads to run
// on: n > 0 exactly that cap, and a thread the system refuses ends the call with
// threadUnavailable; a default, fewer where the system refuses threads, is 0 or
// absent (as many as the processors this process may use, its affinity mask) or -n
// (at most n: MATLAB's maxNumCompThreads); display 1 to print a line at every
// gap check (0 or absent: print nothing); precision 0 (or absent: compute in the
// class of x) or 1 (a single x computed in double, y rounded once); and
// rmsTolerance > 0 to stop also where the certified RMS distance to the exact
// minimiser is at most this (0 or absent: no such stop). x is a real double or
// single array, y has its class (tv_denoise.h says what a single run computes in
// double anyway).
// The front end has checked everything already; the extension checks again, as
// anything on its folder's path can call it. y has the size of x; report is 5 x K,
// one column per slice ('slices', none when x has no element), one for the stack
// ('volume') or one per colour image ('channels', none without elements): iterations
// run, final relative duality gap, primal objective, 1 where a tolerance was reached
// (else 0), and the certified RMS distance to the exact minimiser. history is
// 4 x H x K: for each entry the iterations, the gap, the seconds since the run began
// and the certified RMS distance of every check in turn (historyRows: H), NaN after
// its last; the seconds are the only numbers that differ from run to run.
// used is a column of every value after x the call used (given, or its default), in
// the order of the inputs, NaN for an array: the front end takes its defaults from it.
// Slots 2 to 4 are assigned only when that many outputs are requested.
// The solver state (tv_denoise.h) follows every row of kSettingInputs: taken as the
// start when its three inputs are given, handed back as outputs 5 to 7 when they are
// requested (all three or none: a call asking for 5 or 6 outputs is refused,
// stateInvalid). dual and extrapolated are M x N x P x C (C = 2 for slices, 3 for
// volume; component c of element e at e + M N P c), progress 3 x K (the momentum
// t >= 1, the iterations run so far, a whole number 0 .. 2^53, and the last gap, one
// column per report). A state that does not fit x and the coupling is refused
// (stateMismatch), as is one that no call could have handed back (stateInvalid).
// While the core runs, the host may end the call (host_interrupt.h): then nothing
// is assigned.
// The unwinding rule: gateway_compute.h.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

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

// What the inputs after x decode into.
struct Decoded {
    TVDenoiseSettings settings;
    bool display;
    double used[16];  // every row's value, given or its default, in the call's order
};

// A code an input may take, and what it stands for in messages.
struct Choice {
    double code;
    const char* meaning;
};

// One input after x, in the order of the call: its name (messages and identifiers
// name it, "<name>Invalid"), the default it takes when left out (NaN: it must be
// given), what it accepts (requirement completes "must be", in the words the front
// end shows users: it checks an option's value by asking this extension; a row
// with choices accepts their codes and states them), and where its value goes.
// NaN is outside every row's range: the front end passes it for a value that is
// no number, to learn the rule it breaks.
struct ArrayRule;

struct SettingInput {
    const char* name;
    double defaultValue;
    const char* requirement;
    bool (*accepts)(double value);
    void (*apply)(double value, Decoded& decoded);
    const Choice* choices = nullptr;  // with choiceCount codes, else none
    int choiceCount = 0;
    const ArrayRule* array = nullptr;  // a row that may take an array, else none
};

// A row whose value may be an array: whether this value is read as one (else as
// the row's one number), its shape rule in place of the scalar check, and its
// reading of every element (the first refused element's error, or none). The
// values an array holds are those firstRefused passes, in the words of
// `elementRequirement`.
struct ArrayRule {
    bool (*isArray)(const mxArray* x, const mxArray* value);
    GatewayError (*checkShape)(const mxArray* x, const mxArray* value, GatewayInput which);
    const char* elementRequirement;
    std::size_t (*firstRefused)(const double* values, std::size_t count);  // count: none
    void (*apply)(const double* values, std::size_t count, Decoded& decoded);
};

// The first of `count` values that `accepts` refuses, or count; the test is
// compiled into the loop (an array of lambda is read once per element of x).
template <bool (*accepts)(double)>
std::size_t firstRefusedBy(const double* values, std::size_t count) {
    std::size_t e = 0;
    while (e < count && accepts(values[e])) ++e;
    return e;
}

bool isWholeNumberIn(double value, double low, double high) {
    return value >= low && value <= high && value == std::trunc(value);
}

// lambda as an array: one per element of x (an empty one beside a non-empty x is
// checked as a number, and so refused as empty).
bool lambdaIsArray(const mxArray* x, const mxArray* lambda) {
    const std::size_t count = mxGetNumberOfElements(lambda);
    return count > 1 || (count == 0 && mxGetNumberOfElements(x) == 0);
}

// Whether lambda's extents are x's, exactly.
bool hasSizeOfX(const mxArray* x, const mxArray* lambda) {
    const mwSize dimensions = mxGetNumberOfDimensions_730(lambda);
    bool same = dimensions == mxGetNumberOfDimensions_730(x);
    for (mwSize d = 0; same && d < dimensions; ++d)
        same = mxGetDimensions_730(lambda)[d] == mxGetDimensions_730(x)[d];
    return same;
}

// Whether lambda's extents are x's without its last extent (x of 3 or 4 dimensions:
// one lambda per pixel of coupled channels), trailing extents of 1 aside.
bool hasSizeOfPixels(const mxArray* x, const mxArray* lambda) {
    const mwSize xDimensions = mxGetNumberOfDimensions_730(x);
    if (xDimensions < 3) return false;
    const auto extent = [](const mxArray* a, mwSize count, mwSize d) {
        return d < count ? mxGetDimensions_730(a)[d] : mwSize{1};
    };
    const mwSize pixelDimensions = xDimensions - 1;
    const mwSize dimensions = mxGetNumberOfDimensions_730(lambda);
    const mwSize most = dimensions > pixelDimensions ? dimensions : pixelDimensions;
    for (mwSize d = 0; d < most; ++d)
        if (extent(lambda, dimensions, d) != extent(x, pixelDimensions, d)) return false;
    return true;
}

GatewayError lambdaSizeError(const mxArray* x, const mxArray* lambda, GatewayInput which,
                             const char* accepted) {
    return GatewayError::identified(
        kGateway, "lambdaSizeMismatch", "%s input %s must be %s; it has %llu elements, x %llu.",
        which.position, which.name, accepted,
        static_cast<unsigned long long>(mxGetNumberOfElements(lambda)),
        static_cast<unsigned long long>(mxGetNumberOfElements(x)));
}

constexpr const char* kLambdaSizes = "one number or an array of the size of x";
constexpr const char* kLambdaSizesWithPixels =
    "one number, an array of the size of x or, with coupling 2 (channels), one of the size "
    "of x without its last extent (a lambda per pixel)";

// Before the coupling is known: a size some coupling takes (the coupling's own
// rule follows, checkWeightsForCoupling).
GatewayError checkWeightsShape(const mxArray* x, const mxArray* lambda, GatewayInput which) {
    const GatewayError notDouble = checkRealDoubleArray(kGateway, lambda, which);
    if (notDouble.failed()) return notDouble;
    if (hasSizeOfX(x, lambda) || hasSizeOfPixels(x, lambda)) return {};
    return lambdaSizeError(x, lambda, which,
                           mxGetNumberOfDimensions_730(x) >= 3 ? kLambdaSizesWithPixels : kLambdaSizes);
}

// The sizes of a lambda array each coupling takes: slices and volume one lambda per
// element of x; channels one per pixel, shared by the channels of its colour image,
// or one of the size of x whose channels all hold the same lambda at each pixel
// (then the first channel's are those per pixel).
GatewayError checkWeightsForCoupling(const mxArray* x, const mxArray* lambda, TVCoupling coupling,
                                     std::int32_t channels, GatewayInput which) {
    if (coupling != TVCoupling::channels) {
        if (hasSizeOfX(x, lambda)) return {};
        return lambdaSizeError(x, lambda, which,
                               "an array of the size of x with coupling 0 (slices) and 1 "
                               "(volume) (one of the size of x without its last extent, a lambda "
                               "per pixel, is for coupling 2 (channels))");
    }
    if (hasSizeOfPixels(x, lambda) || !hasSizeOfX(x, lambda) || channels <= 1) return {};
    const double* w = mxGetPr(lambda);
    const std::size_t pixels = mxGetNumberOfElements(lambda) / static_cast<std::size_t>(channels);
    for (std::int32_t c = 1; c < channels; ++c)
        for (std::size_t e = 0; e < pixels; ++e)
            if (w[pixels * c + e] != w[e])
                return lambdaSizeError(
                    x, lambda, which,
                    "one lambda per pixel with coupling 2 (channels), whose channels share the "
                    "norm of a pixel: an array of the size of x without its last extent, or of "
                    "the size of x with the same lambda in every channel");
    return {};
}

bool isWeight(double v) { return v >= 0.0 && std::isfinite(v); }

constexpr ArrayRule kWeights{
    lambdaIsArray, checkWeightsShape, "at least 0 and finite in every element",
    firstRefusedBy<isWeight>,
    [](const double* w, std::size_t count, Decoded& d) {
        d.settings.lambda = 1.0;  // not used beside weights
        d.settings.weights = count > 0 ? w : nullptr;
    }};

// The spacing: one value for every axis, [hy hx] (hz 1) or [hy hx hz].
bool isSpacing(double v) { return v > 0.0 && std::isfinite(v); }

constexpr ArrayRule kSpacing{
    [](const mxArray*, const mxArray* h) { return mxGetNumberOfElements(h) != 1; },
    [](const mxArray*, const mxArray* h, GatewayInput which) {
        const GatewayError notDouble = checkRealDoubleArray(kGateway, h, which);
        if (notDouble.failed()) return notDouble;
        const std::size_t count = mxGetNumberOfElements(h);
        if (count == 2 || count == 3) return GatewayError{};
        return GatewayError::identified(kGateway, "spacingInvalid",
                                        "%s input %s must be [h], [hy hx] or [hy hx hz]; it is an "
                                        "array of %llu elements.",
                                        which.position, which.name,
                                        static_cast<unsigned long long>(count));
    },
    "positive and finite in every element", firstRefusedBy<isSpacing>,
    [](const double* h, std::size_t count, Decoded& d) {
        d.settings.spacing = {h[0], h[1], count == 3 ? h[2] : 1.0};
    }};

// A core's choice as it travels: its enum's value.
template <typename Enum>
constexpr double codeOf(Enum choice) {
    return static_cast<double>(static_cast<std::int32_t>(choice));
}
template <typename Enum>
Enum fromCode(double code) {
    return static_cast<Enum>(static_cast<std::int32_t>(code));
}

// The words users write for the boundary and the coupling are stated here alone:
// the front end reads them from the rule these rows state ("0 (zero) or 1
// (replicate)"), which it asks for on an empty x.
constexpr Choice kBoundaries[] = {{codeOf(TVBoundary::zero), "zero"},
                                  {codeOf(TVBoundary::replicate), "replicate"}};
constexpr Choice kCouplings[] = {{codeOf(TVCoupling::slices), "slices"},
                                 {codeOf(TVCoupling::volume), "volume"},
                                 {codeOf(TVCoupling::channels), "channels"}};
constexpr Choice kDisplays[] = {{0, "print nothing"}, {1, "every check"}};
constexpr Choice kPrecisions[] = {{0, "in the class of x"}, {1, "in double"}};
template <std::size_t count>
constexpr int choiceCountOf(const Choice (&)[count]) {
    return static_cast<int>(count);
}

// THE layout of the call after x: a new setting is one row here (at the end; left
// out, it takes its default) and its field in TVDenoiseSettings or Decoded.
const SettingInput kSettingInputs[] = {
    {"lambda", NAN, "positive and finite",
     [](double v) { return v > 0.0 && std::isfinite(v); },
     [](double v, Decoded& d) { d.settings.lambda = v; }, nullptr, 0, &kWeights},
    {"iterations", tvDefaultIterations, "a whole number from 0 to 2147483647",
     [](double v) { return isWholeNumberIn(v, 0.0, 2147483647.0); },
     [](double v, Decoded& d) { d.settings.maxIterations = static_cast<std::int32_t>(v); }},
    {"tolerance", tvDefaultTolerance, "a finite real scalar >= 0",
     [](double v) { return v >= 0.0 && std::isfinite(v); },
     [](double v, Decoded& d) { d.settings.tolerance = v; }},
    {"lowerBound", -INFINITY, "a real scalar below Inf (-Inf: no bound)",
     [](double v) { return v < INFINITY; },
     [](double v, Decoded& d) { d.settings.lowerBound = v; }},
    {"boundary", codeOf(TVBoundary::replicate), nullptr, nullptr,
     [](double v, Decoded& d) { d.settings.boundary = fromCode<TVBoundary>(v); },
     kBoundaries, choiceCountOf(kBoundaries)},
    {"coupling", codeOf(TVCoupling::slices), nullptr, nullptr,
     [](double v, Decoded& d) { d.settings.coupling = fromCode<TVCoupling>(v); },
     kCouplings, choiceCountOf(kCouplings)},
    {"threads", 0.0,
     "a whole number from -2147483647 to 2147483647 (0: all processors, -n: at most n, fewer "
     "where the system refuses)",
     [](double v) { return isWholeNumberIn(v, -2147483647.0, 2147483647.0); },
     [](double v, Decoded& d) {
         d.settings.threads = v == 0.0 ? processorsAvailable() : static_cast<std::int32_t>(std::fabs(v));
         d.settings.fewerThreadsAllowed = !(v > 0.0);
     }},
    {"display", 0.0, nullptr, nullptr, [](double v, Decoded& d) { d.display = v == 1.0; }, kDisplays,
     choiceCountOf(kDisplays)},
    {"precision", 0.0, nullptr, nullptr,
     [](double v, Decoded& d) { d.settings.singleInDouble = v == 1.0; }, kPrecisions,
     choiceCountOf(kPrecisions)},
    {"rmsTolerance", 0.0, "a finite real scalar >= 0",
     [](double v) { return v >= 0.0 && std::isfinite(v); },
     [](double v, Decoded& d) { d.settings.rmsTolerance = v; }},
    {"spacing", 1.0, "positive and finite", isSpacing,
     [](double v, Decoded& d) { d.settings.spacing = {v, v, v}; }, nullptr, 0, &kSpacing},
};
constexpr int kSettingCount = sizeof kSettingInputs / sizeof kSettingInputs[0];

constexpr const char* kPositions[] = {"First",   "Second", "Third", "Fourth",  "Fifth",   "Sixth",
                                      "Seventh", "Eighth", "Ninth", "Tenth",   "Eleventh", "Twelfth",
                                      "Thirteenth", "Fourteenth", "Fifteenth", "Sixteenth"};
static_assert(1 + kSettingCount <= static_cast<int>(sizeof kPositions / sizeof kPositions[0]) &&
                  kSettingCount <= static_cast<int>(sizeof Decoded{}.used / sizeof(double)),
              "every input has its position word and its place among the values used");

GatewayInput settingInput(int row) { return {kPositions[row + 1], kSettingInputs[row].name}; }

// The state's three inputs after every row, and its three outputs after `used`.
constexpr const char* kStateNames[] = {"stateDual", "stateExtrapolated", "stateProgress"};
constexpr int kStateCount = 3;
constexpr int kStateFirst = 1 + kSettingCount;
constexpr int kStateOutputFirst = 4;
constexpr int kProgressRows = 3;
static_assert(kStateFirst + kStateCount <= static_cast<int>(sizeof kPositions / sizeof kPositions[0]),
              "every state input has its position word");

GatewayInput stateInput(int k) { return {kPositions[kStateFirst + k], kStateNames[k]}; }

// Inputs the call must have: x and every row up to the last without a default.
int requiredInputs() {
    int required = 1;
    for (int row = 0; row < kSettingCount; ++row)
        if (std::isnan(kSettingInputs[row].defaultValue)) required = row + 2;
    return required;
}

// "at least two inputs (x and lambda)" and the like: the first `count` inputs.
void inputList(const char* quantity, int count, char (&text)[320]) {
    int used = std::snprintf(text, sizeof text, "%s inputs (x", quantity);
    for (int k = 1; k < count && used < static_cast<int>(sizeof text); ++k)
        used += std::snprintf(text + used, sizeof text - used, "%s%s", k + 1 == count ? " and " : ", ",
                              kSettingInputs[k - 1].name);
    if (used < static_cast<int>(sizeof text)) std::snprintf(text + used, sizeof text - used, ")");
}

constexpr const char* kCountWords[] = {"no", "one", "two", "three", "four", "five", "six", "seven",
                                       "eight", "nine", "ten", "eleven", "twelve", "thirteen",
                                       "fourteen", "fifteen", "sixteen"};

GatewayError checkInputs(int nrhs, const mxArray* prhs[]) {
    const int required = requiredInputs();
    const int most = kStateFirst + kStateCount;
    char what[320];
    char quantity[32];
    std::snprintf(quantity, sizeof quantity, "%s%s", required < most ? "at least " : "",
                  kCountWords[required]);
    inputList(quantity, required, what);
    GatewayError error = checkInputCount(kGateway, nrhs, required, what);
    if (!error.failed()) {
        std::snprintf(quantity, sizeof quantity, "at most %s", kCountWords[most]);
        // "... threads and display)" becomes "... threads, display and the state's ...)".
        inputList(quantity, kStateFirst, what);
        char* lastAnd = std::strstr(what, " and ");
        for (char* next = lastAnd; next != nullptr; next = std::strstr(next + 1, " and ")) lastAnd = next;
        if (lastAnd != nullptr) {
            char last[64];
            std::snprintf(last, sizeof last, "%s", lastAnd + 5);
            last[std::strlen(last) - 1] = '\0';  // its ")"
            std::snprintf(lastAnd, sizeof what - (lastAnd - what),
                          ", %s and the state's dual, extrapolated and progress)", last);
        }
        error = checkInputCountAtMost(kGateway, nrhs, most, what);
    }
    if (!error.failed() && nrhs > kStateFirst && nrhs < most)
        error = GatewayError::identified(
            kGateway, "stateInvalid",
            "A state takes three inputs (dual, extrapolated and progress); the call gave %d.",
            nrhs - kStateFirst);
    if (!error.failed()) error = checkRealFloatingArray(kGateway, prhs[0], kX);
    for (int k = 1; k < nrhs && k < kStateFirst && !error.failed(); ++k) {
        const ArrayRule* array = kSettingInputs[k - 1].array;
        error = array != nullptr && array->isArray(prhs[0], prhs[k])
                    ? array->checkShape(prhs[0], prhs[k], settingInput(k - 1))
                    : checkRealDoubleScalar(kGateway, prhs[k], settingInput(k - 1));
    }
    for (int k = kStateFirst; k < nrhs && !error.failed(); ++k)
        error = checkRealDoubleArray(kGateway, prhs[k], stateInput(k - kStateFirst));
    return error;
}

// "0 (zero) or 1 (replicate)": what a row with choices accepts.
void choiceList(const SettingInput& row, char (&text)[160]) {
    int used = 0;
    for (int k = 0; k < row.choiceCount && used < static_cast<int>(sizeof text); ++k)
        used += std::snprintf(text + used, sizeof text - used, "%s%g (%s)",
                              k == 0 ? "" : (k + 1 == row.choiceCount ? " or " : ", "),
                              row.choices[k].code, row.choices[k].meaning);
}

bool accepted(const SettingInput& row, double value) {
    if (row.choices == nullptr) return row.accepts(value);
    for (int k = 0; k < row.choiceCount; ++k)
        if (value == row.choices[k].code) return true;
    return false;
}

// The settings as the inputs give them (a left-out input takes its row's default),
// or the first input out of range.
// An array's value is read element by element, and its value used is NaN.
GatewayError decodeSettings(int nrhs, const mxArray* prhs[], Decoded& decoded) {
    double values[kSettingCount];
    bool asArray[kSettingCount];
    for (int row = 0; row < kSettingCount; ++row) {
        const SettingInput& setting = kSettingInputs[row];
        const bool given = row + 1 < nrhs && row + 1 < kStateFirst;
        asArray[row] = given && setting.array != nullptr && setting.array->isArray(prhs[0], prhs[row + 1]);
        values[row] = asArray[row] ? NAN : given ? mxGetPr(prhs[row + 1])[0] : setting.defaultValue;
    }
    for (int row = 0; row < kSettingCount; ++row) {
        const SettingInput& setting = kSettingInputs[row];
        if (asArray[row]) {
            const ArrayRule& array = *setting.array;
            const double* elements = mxGetPr(prhs[row + 1]);
            const std::size_t count = mxGetNumberOfElements(prhs[row + 1]);
            const std::size_t refused = array.firstRefused(elements, count);
            if (refused < count)
                return invalidValue(kGateway, settingInput(row), array.elementRequirement, elements[refused]);
            continue;
        }
        if (accepted(setting, values[row])) continue;
        char choices[160];
        if (setting.choices != nullptr) choiceList(setting, choices);
        return invalidValue(kGateway, settingInput(row),
                            setting.choices != nullptr ? choices : setting.requirement, values[row]);
    }
    for (int row = 0; row < kSettingCount; ++row) {
        if (asArray[row])
            kSettingInputs[row].array->apply(mxGetPr(prhs[row + 1]), mxGetNumberOfElements(prhs[row + 1]), decoded);
        else
            kSettingInputs[row].apply(values[row], decoded);
        decoded.used[row] = values[row];
    }
    return {};
}

// What the call prints and records on the way, besides the reports.
struct Watching {
    bool display;
    double* history;         // 4 x historyRows x entries, or null (not requested)
    std::int64_t historyRows;
};

// The report's rows, one number per entry each, in this order (the front end's
// report_rows names them in the same order): a new row is one entry here.
using ReportRow = double (*)(const TVDenoiseReport& report);
double reported(double value);
const ReportRow kReportRowsOf[] = {
    [](const TVDenoiseReport& r) { return static_cast<double>(r.iterations); },
    [](const TVDenoiseReport& r) { return reported(r.gap); },
    [](const TVDenoiseReport& r) { return reported(r.objective); },
    [](const TVDenoiseReport& r) { return r.converged ? 1.0 : 0.0; },
    [](const TVDenoiseReport& r) { return reported(r.distance); },
};
constexpr int kReportRows = sizeof kReportRowsOf / sizeof kReportRowsOf[0];
// The history: per entry and check, these numbers (iterations, gap, seconds,
// certified distance).
constexpr int kHistoryColumns = 4;
// Checks a history keeps per entry at most; after that many, its last row holds the
// latest check.
constexpr std::int64_t kHistoryRows = 1024;

// The state a call starts from and the one it hands back, as host arrays.
struct StateIO {
    const mxArray* const* start;  // dual, extrapolated, progress; or null
    mxArray** end;                // the slots of the three outputs; or null
};

// Whether `input` has exactly the extents `dims` (count of them `count`).
bool hasExtents(const mxArray* input, mwSize count, const mwSize* dims) {
    if (mxGetNumberOfDimensions_730(input) != count) return false;
    const mwSize* have = mxGetDimensions_730(input);
    for (mwSize d = 0; d < count; ++d)
        if (have[d] != dims[d]) return false;
    return true;
}

// The extents of the state's arrays for this x and coupling: the field
// M x N x P x C and the progress 3 x K.
struct StateExtents {
    mwSize field[4];
    mwSize progress[2];
};

StateExtents stateExtents(const StackExtents& extents, const NarrowedExtents& narrowed,
                          const TVDenoiseSettings& settings) {
    return {{extents.rows, extents.cols, extents.slices,
             static_cast<mwSize>(tvStateComponents(settings.coupling))},
            {kProgressRows, static_cast<mwSize>(tvReportCount(narrowed.slices, settings.coupling))}};
}

// A start state that fits x and the coupling, with values a call could have left.
GatewayError checkStartState(const mxArray* const* start, const StateExtents& want) {
    const bool volume = want.field[3] == 3;
    for (int k = 0; k < 2; ++k) {
        if (!hasExtents(start[k], 4, want.field))
            return GatewayError::identified(
                kGateway, "stateMismatch",
                "The state's %s field does not fit this call: it needs %llu-by-%llu-by-%llu-by-%llu "
                "(x's size, %s components for '%s').",
                k == 0 ? "dual" : "extrapolated", static_cast<unsigned long long>(want.field[0]),
                static_cast<unsigned long long>(want.field[1]),
                static_cast<unsigned long long>(want.field[2]),
                static_cast<unsigned long long>(want.field[3]), volume ? "3" : "2",
                volume ? "volume" : "slices");
    }
    if (!hasExtents(start[2], 2, want.progress))
        return GatewayError::identified(
            kGateway, "stateMismatch",
            "The state's progress does not fit this call: it needs 3-by-%llu (one column per %s).",
            static_cast<unsigned long long>(want.progress[1]), volume ? "volume" : "slice");
    const double* progress = mxGetPr(start[2]);
    for (mwSize k = 0; k < want.progress[1]; ++k) {
        const double* column = progress + kProgressRows * k;
        if (!(column[0] >= 1.0 && std::isfinite(column[0])) ||
            !isWholeNumberIn(column[1], 0.0, 9007199254740992.0)) {
            char momentum[32], iterations[32];
            valueText(column[0], momentum);
            valueText(column[1], iterations);
            return GatewayError::identified(
                kGateway, "stateInvalid",
                "The state's progress must hold a momentum >= 1 and a whole number of iterations "
                "from 0 to 2^53 in each column; column %llu holds %s and %s.",
                static_cast<unsigned long long>(k + 1), momentum, iterations);
        }
    }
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

// A report column per TVDenoiseReport, its rows as kReportRowsOf lays them out.
void writeReportColumns(const TVDenoiseReport* reports, std::int32_t count, double* columns) {
    for (std::int32_t k = 0; k < count; ++k)
        for (int row = 0; row < kReportRows; ++row)
            columns[std::int64_t{kReportRows} * k + row] = kReportRowsOf[row](reports[k]);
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
    if (settings.coupling == TVCoupling::channels) elements *= static_cast<std::uint64_t>(settings.channels);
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
        : watching(watching), perSlice(settings.coupling != TVCoupling::volume),
          showDistance(settings.rmsTolerance > 0.0) {}

    bool stopRequested() noexcept override { return hostWantsCallEnded(); }

    void checked(const TVGapCheck& check) noexcept override {
        if (watching.display) {
            if (perSlice) mexPrintf("%8d ", static_cast<int>(check.entry) + 1);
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
// T: the element type of x and y (double or float).
template <class T>
ComputeOutcome runDenoiser(const T* source, const NarrowedExtents& size,
                           const TVDenoiseSettings& settings, const Watching& watching,
                           const StateIO& state, T* target, double* reportColumns) {
    const std::int32_t count = tvReportCount(size.slices, settings.coupling, settings.channels);
    const bool carries = state.start != nullptr || state.end != nullptr;
    // Besides the core's memory: the reports, and with a state the progress as the
    // core reads and writes it (the start's, then the end's).
    const HeapPiece<TVDenoiseReport> reportPiece{count};
    const HeapPiece<TVDenoiseProgress> progressPiece{carries ? 2 * std::int64_t{count} : 0};
    const std::uint64_t reportBytes = reportPiece.bytes() + progressPiece.bytes();
    const HeapArray<TVDenoiseReport> reports = reportPiece.obtain();
    HeapArray<TVDenoiseProgress> progress;
    if (carries) progress = progressPiece.obtain();
    if (!reports.obtained() || (carries && !progress.obtained())) {
        const std::uint64_t working =
            std::is_same_v<T, float> ? tvDenoiseSingleWorkingBytes(size.rows, size.cols, size.slices, settings)
                                     : tvDenoiseWorkingBytes(size.rows, size.cols, size.slices, settings);
        return ComputeOutcome::outOfMemory(working + reportBytes);
    }
    TVDenoiseCarry carry;
    if (state.start != nullptr) {
        const double* columns = mxGetPr(state.start[2]);
        for (std::int32_t k = 0; k < count; ++k) {
            const double* column = columns + kProgressRows * std::int64_t{k};
            progress[k] = {column[0], static_cast<std::int64_t>(column[1]), column[2]};
        }
        carry.startDual = mxGetPr(state.start[0]);
        carry.startExtrapolated = mxGetPr(state.start[1]);
        carry.startProgress = progress.get();
    }
    if (state.end != nullptr) {
        carry.endDual = mxGetPr(state.end[0]);
        carry.endExtrapolated = mxGetPr(state.end[1]);
        carry.endProgress = progress.get() + count;
    }
    GatewayMonitor monitor(watching, settings);
    const TVDenoiseResult result = tvDenoise(source, size.rows, size.cols, size.slices, settings,
                                             target, reports.get(), &monitor, &carry);
    if (result.stopped) return ComputeOutcome::stoppedForHost();
    if (result.threadUnavailable)
        return ComputeOutcome::threadUnavailable(result.teamSize, "ask for fewer with 'Threads'");
    if (!result.ok) return ComputeOutcome::outOfMemory(result.bytesNeeded + reportBytes);
    if (reportColumns != nullptr) writeReportColumns(reports.get(), count, reportColumns);
    if (state.end != nullptr) {
        double* columns = mxGetPr(state.end[2]);
        for (std::int32_t k = 0; k < count; ++k) {
            const TVDenoiseProgress& after = progress[count + k];
            double* column = columns + kProgressRows * std::int64_t{k};
            column[0] = after.momentum;
            column[1] = static_cast<double>(after.iterations);
            column[2] = reported(after.gap);
        }
    }
    return ComputeOutcome::done();
}

// The extents of x under coupling channels as one stack of P * C slices (P = 1
// for M x N x C): the product is formed only where both factors fit 32 bits
// (otherwise the stack is too large anyway, and the P extent alone says so).
StackExtents colourStackExtents(mwSize dimensionCount, const mwSize* dims) {
    const mwSize images = dimensionCount == 4 ? dims[2] : 1;
    const mwSize colours = dimensionCount == 4 ? dims[3] : dims[2];
    constexpr mwSize fits = 2147483647;
    const mwSize slices = images <= fits && colours <= fits ? images * colours
                          : images == 0 || colours == 0     ? 0
                                                            : fits + 1;
    return {dimensionCount == 2 ? mwSize{2} : mwSize{3}, dims[0], dims[1], slices};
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
    // The host has a slot for each output asked for: the state goes into all three or none.
    if (nlhs > kStateOutputFirst && nlhs < kStateOutputFirst + kStateCount)
        return GatewayError::identified(kGateway, "stateInvalid",
                                        "A state is handed back as three outputs (dual, extrapolated and "
                                        "progress); the call asked for %d of them.",
                                        nlhs - kStateOutputFirst);

    const bool single = mxGetClassID(prhs[0]) == mxSINGLE_CLASS;
    const void* source = mxGetData(prhs[0]);
    Decoded decoded{};
    const GatewayError outOfRange = decodeSettings(nrhs, prhs, decoded);
    if (outOfRange.failed()) return outOfRange;
    TVDenoiseSettings& settings = decoded.settings;
    // The gap at the end of a run without a stop only fills the report.
    settings.certify = nlhs >= 2;
    Watching watching{decoded.display, nullptr, 0};
    const mwSize dimensionCount = mxGetNumberOfDimensions_730(prhs[0]);
    const bool channels = settings.coupling == TVCoupling::channels;
    if (!isImageStack(dimensionCount) && !(channels && dimensionCount == 4))
        return channels ? GatewayError::plain("First input x must be 2D, 3D or 4D.")
                        : imageStackDimensionError();
    mwSize dims[4] = {0, 0, 1, 1};
    StackExtents extents{};
    if (channels) {
        for (mwSize d = 0; d < dimensionCount; ++d) dims[d] = mxGetDimensions_730(prhs[0])[d];
        extents = colourStackExtents(dimensionCount, dims);
    } else {
        extents = readStackExtents(prhs[0], dimensionCount);
        dims[0] = extents.rows;
        dims[1] = extents.cols;
        dims[2] = extents.slices;
    }
    const GatewayError tooLarge = checkStackFits(kGateway, extents);
    if (tooLarge.failed()) return tooLarge;
    const NarrowedExtents narrowed = coreExtents(extents);
    // The channels are the last extent: x(:, :, c) of one image, x(:, :, p, c) of a stack.
    if (channels && !extents.empty())
        settings.channels = static_cast<std::int32_t>(dims[dimensionCount == 4 ? 3 : 2]);
    if (settings.weights != nullptr) {
        const GatewayError badSize = checkWeightsForCoupling(prhs[0], prhs[1], settings.coupling,
                                                             settings.channels, settingInput(0));
        if (badSize.failed()) return badSize;
    }
    const StateExtents stateSize = stateExtents(extents, narrowed, settings);
    StateIO state{nullptr, nullptr};
    const bool wantsState = nrhs > kStateFirst || nlhs > kStateOutputFirst;
    if (channels && wantsState)
        return GatewayError::identified(kGateway, "stateInvalid",
                                        "Coupled channels carry no state: a state is for slices or a volume.");
    // The state is a double run's: a single x computed in single carries none.
    if (single && tvSingleComputesInSingle(settings) && wantsState)
        return GatewayError::identified(
            kGateway, "stateInvalid",
            "A single x computed in single carries no state: compute it in double "
            "(precision 1, 'Precision','double') to take or hand back one.");
    if (nrhs == kStateFirst + kStateCount) {
        const GatewayError badState = checkStartState(prhs + kStateFirst, stateSize);
        if (badState.failed()) return badState;
        state.start = prhs + kStateFirst;
    }

    // Every output is made here; only the first nlhs are assigned (a host's array of
    // outputs holds that many slots), the state's others given back after the run.
    mxArray* made[kStateOutputFirst + kStateCount] = {};
    mxArray* output = mxCreateNumericArray_730(dimensionCount, dims,
                                               single ? mxSINGLE_CLASS : mxDOUBLE_CLASS, mxREAL);
    made[0] = output;
    void* target = mxGetData(output);
    mxArray* report = nullptr;
    double* reportColumns = nullptr;
    if (nlhs >= 2) {
        const mwSize reportDims[2] = {kReportRows,
                                      static_cast<mwSize>(tvReportCount(narrowed.slices, settings.coupling, settings.channels))};
        report = mxCreateNumericArray_730(2, reportDims, mxDOUBLE_CLASS, mxREAL);
        made[1] = report;
        reportColumns = mxGetPr(report);
    }
    if (nlhs >= 3) {
        watching.historyRows = historyRows(extents, settings);
        const mwSize historyDims[3] = {kHistoryColumns, static_cast<mwSize>(watching.historyRows),
                                       static_cast<mwSize>(tvReportCount(narrowed.slices, settings.coupling, settings.channels))};
        made[2] = mxCreateNumericArray_730(3, historyDims, mxDOUBLE_CLASS, mxREAL);
        watching.history = mxGetPr(made[2]);
        const std::int64_t count = kHistoryColumns * watching.historyRows *
                                   static_cast<std::int64_t>(historyDims[2]);
        for (std::int64_t k = 0; k < count; ++k) watching.history[k] = reported(NAN);
    }
    if (nlhs >= 4) {
        const mwSize usedDims[2] = {static_cast<mwSize>(kSettingCount), 1};
        made[3] = mxCreateNumericArray_730(2, usedDims, mxDOUBLE_CLASS, mxREAL);
        std::memcpy(mxGetPr(made[3]), decoded.used, sizeof(double) * kSettingCount);
    }
    if (nlhs > kStateOutputFirst) {
        // The core writes every element of the state before a call succeeds (and a
        // call that fails hands nothing back), so the host need not clear them.
        made[kStateOutputFirst] = mxCreateUninitNumericArray_730(4, stateSize.field, mxDOUBLE_CLASS, mxREAL);
        made[kStateOutputFirst + 1] = mxCreateUninitNumericArray_730(4, stateSize.field, mxDOUBLE_CLASS, mxREAL);
        made[kStateOutputFirst + 2] = mxCreateUninitNumericArray_730(2, stateSize.progress, mxDOUBLE_CLASS, mxREAL);
        state.end = made + kStateOutputFirst;
    }
    const int outputs = nlhs > kStateOutputFirst ? kStateOutputFirst + kStateCount
                        : nlhs >= 4              ? 4
                        : nlhs >= 3              ? 3
                                                 : (report != nullptr ? 2 : 1);

    const GatewayError failed = computeIntoOutputs(kGateway, "working memory", extents, made, outputs, [&] {
        if (single)
            return runDenoiser(static_cast<const float*>(source), narrowed, settings, watching,
                               state, static_cast<float*>(target), reportColumns);
        return runDenoiser(static_cast<const double*>(source), narrowed, settings, watching, state,
                           static_cast<double*>(target), reportColumns);
    });
    const int slots = nlhs > 1 ? nlhs : 1;
    for (int k = 0; k < outputs; ++k) {
        if (made[k] == nullptr) continue;
        if (k < slots) plhs[k] = made[k];
        else mxDestroyArray(made[k]);
    }
    return failed;
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const GatewayError error = denoiseCall(nlhs, plhs, nrhs, prhs);
    endCallForHost();
    raiseInHost(error);
}
