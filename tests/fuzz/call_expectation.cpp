// Expected outcomes of fuzzed calls (see call_expectation.h).
#include "call_expectation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "constraint_projection.h"
#include "report_numbers.h"
#include "sum_variation.h"
#include "tv2d_denoiser.h"
#include "tv3d_denoiser.h"
#include "tv_channel_denoiser.h"
#include "tv_denoise.h"

namespace fuzzing {

namespace {

// Held in 64 bits unsigned, so that extents and their products can be compared with it before they
// are narrowed to 32 bits.
constexpr std::uint64_t kLimit = 2147483647;  // 2^31 - 1

bool isFullRealDouble(const mxArray& array) {
    return standin::classOf(array) == mxDOUBLE_CLASS && !standin::isComplex(array) &&
           !standin::isSparse(array);
}

// Joins the two parts with a colon: failure("smoothen", "lambdaEmpty") expects the identifier
// smoothen:lambdaEmpty.
Expectation failure(const char* gateway, const char* condition) {
    Expectation expectation;
    expectation.fails = true;
    expectation.identifier = std::string(gateway) + ":" + condition;
    return expectation;
}

bool isFullRealSingle(const mxArray& array) {
    return standin::classOf(array) == mxSINGLE_CLASS && !standin::isComplex(array);
}

// Returns null for an array built without data, which callers test before reading. Elements may be
// read through this pointer just after the class was found to be double; for a single x it serves
// as a null test alone.
const double* dataOf(const mxArray& array) { return static_cast<const double*>(standin::realData(array)); }

// The stack extents M, N, P of a 2-D or 3-D array, and whether it has an element.
struct Stack {
    std::uint64_t rows, cols, slices;
    // Tests the extents one by one instead of their product, which could wrap for huge extents.
    bool empty() const { return rows == 0 || cols == 0 || slices == 0; }
};

// Needs at least two extents. A fourth is ignored here and the slices become 1;
// denoiseTVExpectation sets the slice count itself when channels are coupled.
Stack stackOf(const mxArray& x) {
    const standin::Extents& e = standin::extentsOf(x);
    return Stack{e[0], e[1], e.size() == 3 ? e[2] : 1};
}

// The one kind of error recognised by its exact message, so it sets that instead of building an
// identifier.
Expectation dimensionError() {
    Expectation expectation;
    expectation.fails = true;
    expectation.message = "First input x must be either 2D or 3D.";
    return expectation;
}

// The tests follow the order in which the gateway is expected to refuse: input count, class,
// number of extents, then size. Changing the order changes which error is predicted for a call
// with two faults.
Expectation roughnessExpectation(const std::vector<const mxArray*>& inputs) {
    if (inputs.empty()) return failure("roughness", "notEnoughInputs");
    const mxArray& x = *inputs[0];
    if (!isFullRealDouble(x)) return failure("roughness", "xNotRealDouble");
    if (standin::extentsOf(x).size() > 3) return dimensionError();
    const Stack stack = stackOf(x);
    Expectation expectation;
    expectation.extents = {1, 1};
    // Comes before the size limits, so an x of 0 by 3000000000 gives zero roughness and not
    // tooLarge.
    if (stack.empty()) {
        expectation.values = {+0.0};
        return expectation;
    }
    // The extents are tested first and the product last: once both factors are at most 2^31 - 1
    // the product stays below 2^62 and cannot wrap.
    if (stack.rows > kLimit || stack.cols > kLimit || stack.slices > kLimit ||
        stack.rows * stack.cols > kLimit)
        return failure("roughness", "tooLarge");
    // Recorded even when x has no data yet. checkCall then sees that x is needed, rebuilds it and
    // asks again, so the missing values of this round are not compared.
    expectation.inputsRead = {0};
    if (dataOf(x) != nullptr)
        expectation.values = {sumVariationReference(dataOf(x), static_cast<std::int32_t>(stack.rows),
                                                    static_cast<std::int32_t>(stack.cols),
                                                    static_cast<std::int32_t>(stack.slices))};
    return expectation;
}

// A value input: a full real double with at least one element.
std::optional<Expectation> valueError(const char* gateway, const mxArray& value, const char* name) {
    // The class is judged before the element count, so an empty array of a wrong class is reported
    // as NotRealDouble.
    if (!isFullRealDouble(value)) return failure(gateway, (std::string(name) + "NotRealDouble").c_str());
    if (standin::elementCount(value) == 0) return failure(gateway, (std::string(name) + "Empty").c_str());
    return std::nullopt;
}

// denoiseTV reads one number from each setting: more than one is refused.
std::optional<Expectation> scalarError(const mxArray& value, const char* name) {
    // Count comes last: a tolerance of [1 2] passes valueError and is then refused as
    // denoiseTV:toleranceNotScalar.
    if (auto error = valueError("denoiseTV", value, name)) return error;
    if (standin::elementCount(value) > 1) return failure("denoiseTV", (std::string(name) + "NotScalar").c_str());
    return std::nullopt;
}

// The settings are validated before the extents of x, and x is read last. That order decides both
// the predicted error and inputsRead.
Expectation smoothenExpectation(const std::vector<const mxArray*>& inputs) {
    const int count = static_cast<int>(inputs.size());
    if (count < 3) return failure("smoothen", "notEnoughInputs");
    if (!isFullRealDouble(*inputs[0])) return failure("smoothen", "xNotRealDouble");
    const char* names[] = {"lambda", "iterations", "lowerBound"};
    // Covers the inputs that are present: with three inputs lowerBound is skipped, and inputs
    // after the fourth are not looked at.
    for (int k = 1; k < 4 && k < count; ++k)
        if (auto error = valueError("smoothen", *inputs[k], names[k - 1])) return *error;

    Expectation expectation;
    // These elements count as read even when x is refused later, which is why the error returns
    // below copy the list.
    expectation.inputsRead = {1, 2};
    if (count >= 4) expectation.inputsRead.push_back(3);
    const mxArray& x = *inputs[0];
    if (standin::extentsOf(x).size() > 3) {
        Expectation error = dimensionError();
        error.inputsRead = expectation.inputsRead;
        return error;
    }
    const Stack stack = stackOf(x);
    expectation.extents = standin::extentsOf(x);
    // An empty x gives an output of its own extents without values, and x is not listed as read.
    if (stack.empty()) return expectation;
    // The last product is evaluated just when rows times columns and the slices are each within
    // the limit, so it cannot wrap either.
    if (stack.rows > kLimit || stack.cols > kLimit || stack.slices > kLimit ||
        stack.rows * stack.cols > kLimit || stack.rows * stack.cols * stack.slices > kLimit) {
        Expectation error = failure("smoothen", "tooLarge");
        error.inputsRead = expectation.inputsRead;
        return error;
    }
    expectation.inputsRead.push_back(0);
    for (int k = 1; k < 4 && k < count; ++k)
        if (dataOf(*inputs[k]) == nullptr) return expectation;  // rebuilt with data first
    if (dataOf(x) == nullptr) return expectation;

    // A setting with several elements is accepted here, unlike in denoiseTV, and its first element
    // counts.
    const double lambda = dataOf(*inputs[1])[0];
    const std::int32_t iterations = expectedIterations(dataOf(*inputs[2])[0]);
    const double lowerBound = count >= 4 ? dataOf(*inputs[3])[0] : 0.0;
    const auto rows = static_cast<std::int32_t>(stack.rows);
    const auto cols = static_cast<std::int32_t>(stack.cols);
    const ThresholdConstraintProjectionFunc projection(lowerBound);
    // Multiplied in 64 bits, so that the offset of a slice, k * sliceSize, does not overflow 32
    // bits.
    const std::int64_t sliceSize = std::int64_t{rows} * cols;
    expectation.values.resize(static_cast<std::size_t>(sliceSize * static_cast<std::int64_t>(stack.slices)));
    for (std::uint64_t k = 0; k < stack.slices; ++k) {
        // A fresh denoiser for each slice keeps the slices independent: nothing from slice k can
        // reach slice k + 1.
        TV2DDenoiser slice(rows, cols, &projection);
        slice.denoiseReference(dataOf(x) + k * sliceSize, lambda, iterations,
                               expectation.values.data() + k * sliceSize);
    }
    return expectation;
}

// NaN fails the comparisons and is refused. Both ends are included, so for 0 to 2 the values 0, 1
// and 2 pass and 1.5 does not.
bool wholeIn(double value, double low, double high) {
    return value >= low && value <= high && value == std::trunc(value);
}

// Weights (a lambda array) and the spacing (the tenth input) as the gateway takes them.
struct Weighting {
    const mxArray* weights = nullptr;  // lambda when it is an array, else nullptr
    const mxArray* spacing = nullptr;
};

// No array counts as valid, which lets settingError list this test unconditionally. The negated
// comparison also refuses NaN. Zero is allowed here, while a spacing must be strictly positive.
bool allAtLeastZeroAndFinite(const mxArray* array) {
    if (array == nullptr) return true;
    for (std::uint64_t e = 0; e < standin::elementCount(*array); ++e)
        if (!(dataOf(*array)[e] >= 0.0 && std::isfinite(dataOf(*array)[e]))) return false;
    return true;
}

bool allPositiveAndFinite(const mxArray* array) {
    if (array == nullptr) return true;
    for (std::uint64_t e = 0; e < standin::elementCount(*array); ++e)
        if (!(dataOf(*array)[e] > 0.0 && std::isfinite(dataOf(*array)[e]))) return false;
    return true;
}

// The first setting out of range, in the gateway's order of checking (v[0] is 1 for
// a lambda array, whose elements are checked next, then the spacing).
std::optional<Expectation> settingError(const std::vector<double>& v, const Weighting& weighting) {
    // v[k] holds the value of input k + 1, except that v[10] is the spacing. The rows are in
    // checking order, so with iterations 2.5 and tolerance -1 the answer is iterationsInvalid. The
    // lowerBound row admits minus infinity, its default, but refuses NaN and plus infinity.
    const struct {
        const char* name;
        bool valid;
    } settings[] = {
        {"lambda", v[0] > 0.0 && std::isfinite(v[0])},
        {"lambda", allAtLeastZeroAndFinite(weighting.weights)},
        {"iterations", wholeIn(v[1], 0.0, 2147483647.0)},
        {"tolerance", v[2] >= 0.0 && std::isfinite(v[2])},
        {"lowerBound", v[3] < INFINITY},
        {"boundary", wholeIn(v[4], 0.0, 1.0)},
        {"coupling", wholeIn(v[5], 0.0, 2.0)},
        {"threads", v.size() < 7 || wholeIn(v[6], -2147483647.0, 2147483647.0)},
        {"display", v.size() < 8 || wholeIn(v[7], 0.0, 1.0)},
        {"precision", v.size() < 9 || wholeIn(v[8], 0.0, 1.0)},
        {"rmsTolerance", v.size() < 10 || (v[9] >= 0.0 && std::isfinite(v[9]))},
        {"spacing", v[10] > 0.0 && std::isfinite(v[10]) && allPositiveAndFinite(weighting.spacing)},
    };
    // The first invalid row decides. The rows were evaluated when the table was built, so each
    // must be computable whatever the others say.
    for (const auto& setting : settings)
        if (!setting.valid) return failure("denoiseTV", (std::string(setting.name) + "Invalid").c_str());
    return std::nullopt;
}

// y after the iterations the reports say, by the plain forms; the reports' bits
// from tvDenoise on one thread.
void denoiseTVValues(const double* x, const Stack& stack, const TVDenoiseSettings& settings,
                     Expectation& expectation) {
    // The narrowing loses nothing, because the caller has already refused extents and products
    // above kLimit.
    const auto rows = static_cast<std::int32_t>(stack.rows);
    const auto cols = static_cast<std::int32_t>(stack.cols);
    const auto slices = static_cast<std::int32_t>(stack.slices);
    std::vector<TVDenoiseReport> reports(
        static_cast<std::size_t>(tvReportCount(slices, settings.coupling, settings.channels)));
    const std::int64_t count = std::int64_t{rows} * cols * slices;
    // Receives the y of tvDenoise, which is not used as the expected value; the plain forms below
    // compute that separately.
    std::vector<double> core(static_cast<std::size_t>(count));
    TVDenoiseSettings oneThread = settings;
    oneThread.threads = 1;
    // The settings have passed the checks by now, so a refusal here means the prediction itself
    // cannot be made, and the run stops.
    if (!tvDenoise(x, rows, cols, slices, oneThread, core.data(), reports.data()).ok) std::abort();
    const std::vector<double> numbers = reportNumbers(reports);
    // Appended and not assigned: denoiseTVSingleValues may have put its own reports there first,
    // and cuts these off afterwards.
    expectation.report.insert(expectation.report.end(), numbers.begin(), numbers.end());
    expectation.values.resize(core.size());
    // Weights of one positive value are that scalar lambda.
    double lambda = settings.lambda;
    const double* weights = settings.weights;
    const std::int64_t weightCount = tvWeightCount(rows, cols, slices, settings);
    if (weights != nullptr && weights[0] > 0.0 &&
        std::all_of(weights, weights + weightCount, [&](double w) { return w == weights[0]; })) {
        // Weights of 0.5 throughout become lambda 0.5 without an array. Weights of zero throughout
        // fail the test for a positive first element and stay an array, since a scalar lambda of
        // zero would be out of range.
        lambda = weights[0];
        weights = nullptr;
    }
    if (settings.coupling == TVCoupling::volume) {
        TV3DDenoiser volume(rows, cols, slices, settings.lowerBound, settings.boundary);
        volume.weighWith(weights, settings.spacing);
        // A volume has one report, so reports[0] gives the iteration count for the whole stack.
        volume.denoiseReference(x, lambda, reports[0].iterations, expectation.values.data());
        return;
    }
    if (settings.coupling == TVCoupling::channels) {
        // With 2 images of 3 channels there are 6 slices. Image p starts at plane * p and its
        // channels lie plane * images apart, so image 1 uses slices 1, 3 and 5.
        const std::int32_t images = slices / settings.channels;
        const std::int64_t plane = std::int64_t{rows} * cols;
        for (std::int32_t p = 0; p < images; ++p) {
            TVChannelDenoiser image(rows, cols, settings.channels, settings.lowerBound, settings.boundary, 1,
                                    settings.spacing);
            image.denoiseReference({x + plane * p, expectation.values.data() + plane * p, plane * images,
                                    weights != nullptr ? weights + plane * p : nullptr},
                                   lambda, reports[static_cast<std::size_t>(p)].iterations);
        }
        return;
    }
    // Declared outside the loop because each slice denoiser receives a pointer to it.
    const ThresholdConstraintProjectionFunc projection(settings.lowerBound);
    const std::int64_t sliceSize = std::int64_t{rows} * cols;
    for (std::int32_t k = 0; k < slices; ++k) {
        TV2DDenoiser slice(rows, cols, &projection, settings.boundary);
        // An array lambda has one weight per element of x here, so it advances by the same offset
        // as the data.
        slice.weighWith(weights != nullptr ? weights + k * sliceSize : nullptr, settings.spacing);
        slice.denoiseReference(x + k * sliceSize, lambda, reports[static_cast<std::size_t>(k)].iterations,
                               expectation.values.data() + k * sliceSize);
    }
}

// The same for a single x: the reports from the single-precision tvDenoise on one
// thread; y by the float plain form where it computes in single, else by the double
// plain forms on the widened data, rounded to single.
void denoiseTVSingleValues(const float* x, const Stack& stack, const TVDenoiseSettings& settings,
                           Expectation& expectation) {
    const auto rows = static_cast<std::int32_t>(stack.rows);
    const auto cols = static_cast<std::int32_t>(stack.cols);
    const auto slices = static_cast<std::int32_t>(stack.slices);
    const std::size_t count = static_cast<std::size_t>(std::int64_t{rows} * cols * slices);
    std::vector<TVDenoiseReport> reports(
        static_cast<std::size_t>(tvReportCount(slices, settings.coupling, settings.channels)));
    std::vector<float> core(count);
    TVDenoiseSettings oneThread = settings;
    oneThread.threads = 1;
    if (!tvDenoise(x, rows, cols, slices, oneThread, core.data(), reports.data()).ok) std::abort();
    const std::vector<double> numbers = reportNumbers(reports);
    expectation.report.insert(expectation.report.end(), numbers.begin(), numbers.end());
    expectation.outputClass = mxSINGLE_CLASS;
    // The fallback computes in double from exactly widened data. Iteration counts then come from
    // the double run inside denoiseTVValues, while the reports kept are those of the single run.
    if (!tvSingleComputesInSingle(settings)) {
        const std::vector<double> wide(x, x + count);
        denoiseTVValues(wide.data(), stack, settings, expectation);
        // denoiseTVValues appended its own reports behind the single ones; cutting back to the
        // first numbers.size() entries keeps the single ones.
        expectation.report.resize(numbers.size());
        // Rounded to single but stored as double, which matches how check widens the gateway's
        // output before comparing.
        for (double& value : expectation.values) value = static_cast<float>(value);
        return;
    }
    // Neither weights nor spacing are handed to the float forms below, so this path depends on
    // tvSingleComputesInSingle being false for settings that need them.
    const ThresholdConstraintProjectionFuncOf<float> projection(static_cast<float>(settings.lowerBound));
    const std::int64_t sliceSize = std::int64_t{rows} * cols;
    std::vector<float> y(count);
    if (settings.coupling == TVCoupling::volume) {
        TV3DDenoiserOf<float>(rows, cols, slices, static_cast<float>(settings.lowerBound), settings.boundary)
            .denoiseReference(x, static_cast<float>(settings.lambda), reports[0].iterations, y.data());
        expectation.values.assign(y.begin(), y.end());
        return;
    }
    for (std::int32_t k = 0; k < slices; ++k) {
        TV2DDenoiserOf<float> slice(rows, cols, &projection, settings.boundary);
        slice.denoiseReference(x + k * sliceSize, static_cast<float>(settings.lambda),
                               reports[static_cast<std::size_t>(k)].iterations, y.data() + k * sliceSize);
    }
    expectation.values.assign(y.begin(), y.end());
}

// Whether a lambda of these extents is one per pixel of a colour image or stack x:
// x's extents without the last (x of 3 or 4), trailing extents of 1 aside.
bool hasSizeOfPixels(const standin::Extents& x, const standin::Extents& lambda) {
    // For x of 4 x 5 x 3 a lambda of 4 x 5 fits. For x of 4 x 5 x 1 x 3 the pixel extents 4 x 5 x
    // 1 are trimmed, so 4 x 5 fits there too.
    if (x.size() < 3) return false;
    // Both lists are copies, because the trimming and padding below change them.
    standin::Extents pixels(x.begin(), x.end() - 1), given = lambda;
    while (pixels.size() > 2 && pixels.back() == 1) pixels.pop_back();
    while (given.size() > 2 && given.back() == 1) given.pop_back();
    while (given.size() < 2) given.push_back(1);
    return pixels == given;
}

bool sameInEveryChannel(const mxArray& lambda, std::uint64_t channels) {
    // The channel is the last extent, so the first pixels elements are channel 0 and e % pixels is
    // the same pixel there. The caller has made sure that lambda has elements and x's extents, so
    // channels is not zero.
    const std::uint64_t pixels = standin::elementCount(lambda) / channels;
    for (std::uint64_t e = pixels; e < standin::elementCount(lambda); ++e)
        if (dataOf(lambda)[e] != dataOf(lambda)[e % pixels]) return false;
    return true;
}

// The state's inputs (dual, extrapolated, progress) after every setting.
constexpr int kStateFirst = 12;
// Fifteen inputs at most: the twelve up to spacing and the three of the state.
constexpr int kMostInputs = kStateFirst + 3;
// Zero-based, so the state occupies the fifth to seventh outputs and is asked for when nlhs
// exceeds 4.
constexpr int kStateOutputFirst = 4;

// Rows of the history per entry: every check the settings can make, at most 1024
// and at most the entry's elements (2 for an entry of one); none without elements.
std::uint64_t historyRows(const Stack& stack, const TVDenoiseSettings& settings) {
    if (stack.empty()) return 0;
    // Counts the elements behind one report: a slice, the whole volume, or an image with its
    // channels.
    std::uint64_t elements = stack.rows * stack.cols;
    if (settings.coupling == TVCoupling::volume) elements *= stack.slices;
    if (settings.coupling == TVCoupling::channels) elements *= static_cast<std::uint64_t>(settings.channels);
    // One check remains when there are no iterations or no tolerance to stop on. Gap checks come
    // at intervals, so their number is the iteration limit divided by the interval, rounded up.
    std::uint64_t checks = 1;
    if (settings.maxIterations > 0 && settings.rmsTolerance > 0.0)
        checks = static_cast<std::uint64_t>(settings.maxIterations);
    else if (settings.maxIterations > 0 && settings.tolerance > 0.0)
        checks = (static_cast<std::uint64_t>(settings.maxIterations) + tvGapCheckInterval - 1) / tvGapCheckInterval;
    // With 5000 iterations and a positive rmsTolerance, a 10 x 10 slice gets min(5000, 1024, 100)
    // = 100 rows, and a 1 x 1 slice gets 2.
    return std::min({checks, std::uint64_t{1024}, std::max(elements, std::uint64_t{2})});
}

// A start state the call refuses: fields of other extents than M x N x P x C, a
// progress not 3 x K, or a column that no call hands back.
std::optional<Expectation> startStateError(const std::vector<const mxArray*>& state,
                                           const standin::Extents& field, const standin::Extents& progress) {
    // The extents are compared before an element is read, which keeps the column pointers below
    // inside the progress array.
    if (standin::extentsOf(*state[0]) != field || standin::extentsOf(*state[1]) != field ||
        standin::extentsOf(*state[2]) != progress)
        return failure("denoiseTV", "stateMismatch");
    for (std::uint64_t k = 0; k < progress[1]; ++k) {
        const double* column = dataOf(*state[2]) + 3 * k;
        // The iteration count must be whole and at most 2^53, so that carriedRun can convert it to
        // a 64-bit integer exactly. The third number of a column is not tested.
        if (!(column[0] >= 1.0 && std::isfinite(column[0])) || !wholeIn(column[1], 0.0, 9007199254740992.0))
            return failure("denoiseTV", "stateInvalid");
    }
    return std::nullopt;
}

// A run that carries a state: tvDenoise on one thread from the start given (or
// none), for y, the reports and the state handed back as the gateway lays it out.
template <class T>
void carriedRun(const mxArray& x, const Stack& stack, const TVDenoiseSettings& settings,
                const std::vector<const mxArray*>* start, Expectation& expectation) {
    // An empty stack is passed as 0 x 0 x 0: its other extents were exempt from the size limit and
    // may not fit 32 bits.
    const auto rows = static_cast<std::int32_t>(stack.empty() ? 0 : stack.rows);
    const auto cols = static_cast<std::int32_t>(stack.empty() ? 0 : stack.cols);
    const auto slices = static_cast<std::int32_t>(stack.empty() ? 0 : stack.slices);
    const std::size_t count = static_cast<std::size_t>(std::int64_t{rows} * cols * slices);
    const std::size_t entries = static_cast<std::size_t>(tvReportCount(slices, settings.coupling));
    const std::size_t field = count * static_cast<std::size_t>(tvStateComponents(settings.coupling));
    std::vector<TVDenoiseReport> reports(entries);
    std::vector<TVDenoiseProgress> startProgress(entries), endProgress(entries);
    std::vector<double> dual(field), extrapolated(field);
    std::vector<T> y(count);
    // The three start pointers stay null for a fresh run; the end pointers are set in both cases,
    // so the final state is captured either way.
    TVDenoiseCarry carry{nullptr, nullptr, nullptr, dual.data(), extrapolated.data(), endProgress.data()};
    if (start != nullptr) {
        for (std::size_t k = 0; k < entries; ++k) {
            // Column k holds momentum, iterations and gap for entry k, the same order in which the
            // end state is written out below.
            const double* column = dataOf(*(*start)[2]) + 3 * k;
            startProgress[k] = {column[0], static_cast<std::int64_t>(column[1]), column[2]};
        }
        carry.startDual = dataOf(*(*start)[0]);
        carry.startExtrapolated = dataOf(*(*start)[1]);
        carry.startProgress = startProgress.data();
    }
    TVDenoiseSettings oneThread = settings;
    oneThread.threads = 1;
    const T* source = count > 0 ? static_cast<const T*>(standin::realData(x)) : nullptr;
    if (!tvDenoise(source, rows, cols, slices, oneThread, y.data(), reports.data(), nullptr, &carry).ok)
        std::abort();
    // A continued run cannot be predicted by the plain forms, which begin anew, so its y and
    // reports replace theirs. Without a start the values of the plain forms stay, and this run
    // supplies the state alone.
    if (start != nullptr) {
        expectation.values.assign(y.begin(), y.end());
        expectation.report = reportNumbers(reports);
    }
    std::vector<double> progress;
    for (const TVDenoiseProgress& after : endProgress)
        progress.insert(progress.end(), {after.momentum, static_cast<double>(after.iterations), after.gap});
    // later[0] is the third output, so output index 4 lies at later[2]. The caller must have given
    // later at least five entries before this.
    expectation.later[kStateOutputFirst - 2].values = dual;
    expectation.later[kStateOutputFirst - 1].values = extrapolated;
    expectation.later[kStateOutputFirst].values = progress;
}

// Settles the predictable refusals in the gateway's order, then lays out the extents of each
// output, and computes values last. A return before the values are known is a request to checkCall
// for rebuilt inputs and not a final expectation.
Expectation denoiseTVExpectation(const std::vector<const mxArray*>& inputs, int nlhs) {
    const int count = static_cast<int>(inputs.size());
    if (count < 2) return failure("denoiseTV", "notEnoughInputs");
    if (count > kMostInputs) return failure("denoiseTV", "tooManyInputs");
    // The state comes as three inputs after spacing, or not at all.
    if (count > kStateFirst && count < kMostInputs) return failure("denoiseTV", "stateInvalid");
    const bool single = isFullRealSingle(*inputs[0]);
    if (!isFullRealDouble(*inputs[0]) && !single) return failure("denoiseTV", "xNotRealDouble");
    const char* names[] = {"lambda", "iterations", "tolerance", "lowerBound", "boundary", "coupling",
                           "threads", "display", "precision", "rmsTolerance"};
    // lambda: one number, or an array of the size of x or of x's size without its
    // last extent (a lambda per pixel of coupled channels; x of 3 or 4 extents); an
    // empty one beside a non-empty x takes the scalar's checks.
    Weighting weighting;
    const std::uint64_t lambdaCount = standin::elementCount(*inputs[1]);
    const bool lambdaOfX = standin::extentsOf(*inputs[1]) == standin::extentsOf(*inputs[0]);
    const bool lambdaPerPixel = hasSizeOfPixels(standin::extentsOf(*inputs[0]), standin::extentsOf(*inputs[1]));
    // A lambda of one element is a scalar even for a 1 x 1 x. An empty lambda counts as an array
    // when x is empty too; beside a non-empty x it ends in lambdaEmpty.
    if (lambdaCount > 1 || (lambdaCount == 0 && standin::elementCount(*inputs[0]) == 0)) {
        if (!isFullRealDouble(*inputs[1])) return failure("denoiseTV", "lambdaNotRealDouble");
        if (!lambdaOfX && !lambdaPerPixel) return failure("denoiseTV", "lambdaSizeMismatch");
        weighting.weights = inputs[1];
    }
    // Twelve inputs or more include the spacing at index 11. The ten before it, from lambda to
    // rmsTolerance, are the scalar settings, and fewer inputs leave the last of them out.
    const bool spacingGiven = count >= kStateFirst;
    const int settingCount = spacingGiven ? 10 : count - 1;
    // Starts at iterations when lambda is an array, because scalarError would refuse its element
    // count.
    for (int k = weighting.weights != nullptr ? 2 : 1; k <= settingCount; ++k)
        if (auto error = scalarError(*inputs[k], names[k - 1])) return *error;
    // spacing: one number (every axis), or an array of 2 or 3.
    if (spacingGiven) {
        const std::uint64_t spacingCount = standin::elementCount(*inputs[11]);
        if (spacingCount == 1) {
            if (auto error = scalarError(*inputs[11], "spacing")) return *error;
        } else {
            if (!isFullRealDouble(*inputs[11])) return failure("denoiseTV", "spacingNotRealDouble");
            // This branch also receives an empty spacing, which is therefore spacingInvalid and
            // not spacingEmpty.
            if (spacingCount != 2 && spacingCount != 3) return failure("denoiseTV", "spacingInvalid");
            weighting.spacing = inputs[11];
        }
    }
    const char* stateNames[] = {"stateDual", "stateExtrapolated", "stateProgress"};
    // Just the classes are judged here. The extents depend on the coupling and on x, so
    // startStateError compares them once those are known.
    for (int k = kStateFirst; k < count; ++k)
        if (!isFullRealDouble(*inputs[k]))
            return failure("denoiseTV", (std::string(stateNames[k - kStateFirst]) + "NotRealDouble").c_str());
    // The state goes back as all three outputs or none.
    if (nlhs > kStateOutputFirst && nlhs < kStateOutputFirst + 3) return failure("denoiseTV", "stateInvalid");

    Expectation expectation;
    // The settings and the state count as read whatever happens to x; x itself is added near the
    // end, once its data is needed.
    for (int k = 1; k < count; ++k) expectation.inputsRead.push_back(k);
    for (int k = 1; k < count; ++k)
        if (dataOf(*inputs[k]) == nullptr && standin::elementCount(*inputs[k]) > 0)
            return expectation;  // rebuilt with data first
    // An array lambda contributes 1.0, which passes the scalar test for lambda, so that its
    // elements are judged by their own row in settingError.
    std::vector<double> v;
    for (int k = 1; k <= settingCount; ++k)
        v.push_back(k == 1 && weighting.weights != nullptr ? 1.0 : dataOf(*inputs[k])[0]);
    // Settings left out take the defaults of denoiseTV's help; the spacing, one
    // number or an array, last.
    const double defaults[] = {NAN, tvDefaultIterations, tvDefaultTolerance, -INFINITY, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    while (v.size() < 10) v.push_back(defaults[v.size()]);
    // Lands at index 10, after the padding has brought v to ten entries. An array spacing leaves
    // 1.0 here and is tested through weighting.
    v.push_back(spacingGiven && weighting.spacing == nullptr ? dataOf(*inputs[11])[0] : 1.0);
    // Errors from here on come after the settings were read, so they carry the list that makes
    // checkCall supply data for them.
    const auto withReads = [&expectation](Expectation error) {
        error.inputsRead = expectation.inputsRead;
        return error;
    };
    // Must precede the conversions to TVDenoiseSettings below: it proves that the iteration count
    // fits 32 bits and that the choices are whole numbers in range.
    if (auto error = settingError(v, weighting)) return withReads(*error);
    const mxArray& x = *inputs[0];
    const bool channels = v[5] == 2.0;
    const standin::Extents& dims = standin::extentsOf(x);
    if (dims.size() > (channels ? 4u : 3u)) {
        if (!channels) return withReads(dimensionError());
        Expectation error;
        error.fails = true;
        error.message = "First input x must be 2D, 3D or 4D.";
        return withReads(error);
    }
    // Coupling channels: P images of C channels, x(:, :, p, c), as P * C slices.
    const std::uint64_t colours = channels && dims.size() > 2 ? dims.back() : 1;
    // For x of 4 x 5 x 2 x 3 this gives 2 images of 3 colours, thus 6 slices. A 4 x 5 x 3 x is one
    // image of 3 colours, and a 2-D x one image of one.
    const std::uint64_t images = dims.size() == 4 ? dims[2] : 1;
    Stack stack = stackOf(x);
    if (channels) {
        const bool fits = images <= kLimit && colours <= kLimit;
        // When a factor is above the limit the product is not formed, since it could wrap. A zero
        // factor still makes the stack empty; otherwise kLimit + 1 stands in and triggers tooLarge
        // below.
        stack.slices = fits ? images * colours : (images == 0 || colours == 0 ? 0 : kLimit + 1);
    }
    // The thread count in v[6] is checked but not carried over, because the expected bits are
    // those of one thread.
    TVDenoiseSettings settings{v[0],
                               static_cast<std::int32_t>(v[1]),
                               v[2],
                               v[3],
                               v[4] == 0.0 ? TVBoundary::zero : TVBoundary::replicate,
                               v[5] == 0.0   ? TVCoupling::slices
                               : v[5] == 1.0 ? TVCoupling::volume
                                             : TVCoupling::channels,
                               1,
                               false,
                               v[8] == 1.0};
    if (channels && !stack.empty()) settings.channels = static_cast<std::int32_t>(colours);
    // Points into the input array without copying, so the arrays must outlive the computation of
    // this expectation.
    if (weighting.weights != nullptr && lambdaCount > 0) settings.weights = dataOf(*weighting.weights);
    if (weighting.spacing != nullptr) {
        const double* h = dataOf(*weighting.spacing);
        // A spacing of two numbers leaves the third axis at 1.
        settings.spacing = {h[0], h[1], standin::elementCount(*weighting.spacing) == 3 ? h[2] : 1.0};
    } else {
        settings.spacing = {v[10], v[10], v[10]};
    }
    const bool perSlice = settings.coupling != TVCoupling::volume;
    settings.rmsTolerance = v[9];
    // The gateway skips the final gap where no report is asked for.
    settings.certify = nlhs >= 2;
    // An empty stack is exempt, whatever its other extents are.
    if (!stack.empty() &&
        (stack.rows > kLimit || stack.cols > kLimit || stack.slices > kLimit ||
         stack.rows * stack.cols > kLimit || stack.rows * stack.cols * stack.slices > kLimit)) {
        return withReads(failure("denoiseTV", "tooLarge"));
    }
    // The size of a lambda array that the coupling takes: x's for slices and volume;
    // a lambda per pixel for channels, or x's with the same lambda in every channel.
    if (weighting.weights != nullptr && lambdaCount > 0) {
        // A lambda of x's full size fits coupled channels just when its values repeat from channel
        // to channel, as one weight then applies to a pixel.
        const bool fits = channels ? lambdaPerPixel || (lambdaOfX && sameInEveryChannel(*weighting.weights, colours))
                                   : lambdaOfX;
        // The extents matched x or its pixels earlier, but which of the two is allowed depends on
        // the coupling, so the same identifier can arise here again.
        if (!fits) return withReads(failure("denoiseTV", "lambdaSizeMismatch"));
    }
    // A state is a double run's, of slices or a volume.
    const bool wantsState = count > kStateFirst || nlhs > kStateOutputFirst;
    // Judged by the settings and the class of x before the start state is compared, so an
    // unsupported run gives stateInvalid even when its extents mismatch too.
    if (wantsState && (channels || (single && tvSingleComputesInSingle(settings))))
        return withReads(failure("denoiseTV", "stateInvalid"));
    // Without elements: no report per slice, the volume's one.
    const std::uint64_t reports =
        perSlice ? (stack.empty() ? 0 : stack.slices / static_cast<std::uint64_t>(settings.channels)) : 1;
    const standin::Extents field{stack.rows, stack.cols, stack.slices,
                                 static_cast<mwSize>(tvStateComponents(settings.coupling))};
    const standin::Extents progress{3, reports};
    // The minimum keeps the iterator inside the list when fewer than twelve inputs were given;
    // start is then empty.
    std::vector<const mxArray*> start(inputs.begin() + std::min(count, kStateFirst), inputs.end());
    if (count == kMostInputs)
        if (auto error = startStateError(start, field, progress)) return withReads(*error);

    expectation.extents = standin::extentsOf(x);
    expectation.outputClass = single ? mxSINGLE_CLASS : mxDOUBLE_CLASS;
    // A call that asks for nothing still returns y, hence at least 1. Above four the count is
    // seven, as five or six were refused earlier.
    expectation.outputs = nlhs > kStateOutputFirst ? kStateOutputFirst + 3 : std::max(nlhs, 1);
    expectation.reportExtents = {5, reports};
    if (nlhs >= 3) {
        standin::Extents history{4, historyRows(stack, settings), reports};
        // With a single report the history is 2-D, 4 by its rows.
        if (history.back() == 1) history.pop_back();  // as the host keeps extents
        expectation.later.push_back({history, std::nullopt});
    }
    if (nlhs >= 4) {
        // Every value used, given or the default; NaN for an array.
        std::vector<double> used = v;
        // compareValues accepts a NaN of whatever payload, so NaN can mark a setting that was
        // given as an array.
        if (weighting.weights != nullptr) used[0] = NAN;
        if (weighting.spacing != nullptr) used[10] = NAN;
        expectation.later.push_back({{11, 1}, used});
    }
    // The extents are known now; carriedRun fills in the values.
    if (nlhs > kStateOutputFirst)
        expectation.later.insert(expectation.later.end(), {{field, std::nullopt}, {field, std::nullopt},
                                                           {progress, std::nullopt}});
    if (stack.empty()) {
        const bool stops = settings.tolerance > 0.0 || settings.rmsTolerance > 0.0;
        // The loop body runs for a volume alone, since the other couplings have no reports without
        // elements. Its one report is zeros, with a 1 in the fourth place when a stopping
        // tolerance was set.
        for (std::uint64_t k = 0; k < reports && nlhs >= 2; ++k)
            expectation.report.insert(expectation.report.end(), {0.0, 0.0, 0.0, stops ? 1.0 : 0.0, 0.0});
    } else {
        expectation.inputsRead.push_back(0);
        // Without data the values cannot be computed yet; x has just been listed as read, so
        // checkCall rebuilds it.
        if (dataOf(x) == nullptr) return expectation;
        if (single)
            denoiseTVSingleValues(static_cast<const float*>(standin::realData(x)), stack, settings, expectation);
        else
            denoiseTVValues(dataOf(x), stack, settings, expectation);
    }
    if (!wantsState) return expectation;
    // carriedRun writes the state at later[2] to later[4] even if the caller gave a state but did
    // not ask for one back, so the list is widened to five first.
    if (nlhs <= kStateOutputFirst) expectation.later.resize(kStateOutputFirst + 1);  // slots for the run's state
    const std::vector<const mxArray*>* from = count == kMostInputs ? &start : nullptr;
    if (single)
        carriedRun<float>(x, stack, settings, from, expectation);
    else
        carriedRun<double>(x, stack, settings, from, expectation);
    // Removes the temporary slots again: with nlhs 3 the list went from 1 entry to 5 and returns
    // to 1, the history.
    if (nlhs <= kStateOutputFirst) expectation.later.resize(static_cast<std::size_t>(std::max(nlhs - 2, 0)));
    return expectation;
}

}  // namespace

// Truncates toward zero: 7.9 gives 7 and -0.5 gives 0. NaN and values such as 3e9 give INT32_MIN.
// The range is tested before the cast, because converting a double that does not fit is undefined
// in C++.
std::int32_t expectedIterations(double value) {
    if (std::isnan(value)) return INT32_MIN;
    const double whole = std::trunc(value);
    if (whole < -2147483648.0 || whole > 2147483647.0) return INT32_MIN;
    return static_cast<std::int32_t>(whole);
}

// nlhs matters for denoiseTV alone; the other two predictions do not depend on it.
Expectation expectationOf(Gateway gateway, const std::vector<const mxArray*>& inputs, int nlhs) {
    if (gateway == Gateway::denoiseTV) return denoiseTVExpectation(inputs, nlhs);
    return gateway == Gateway::roughness ? roughnessExpectation(inputs) : smoothenExpectation(inputs);
}

}  // namespace fuzzing
