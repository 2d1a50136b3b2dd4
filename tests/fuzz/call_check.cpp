// Making and checking fuzzed calls (see call_check.h).
#include "call_check.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "double_bits.h"
#include "fuzz_inputs.h"
#include "mex_module.h"

namespace fuzzing {

namespace {

// All three modules are function-local statics ahead of the first branch, so the first call opens
// all of them whichever gateway is asked for, and they stay open until the process ends.
const standin::MexModule& deliverable(Gateway gateway) {
    static const standin::MexModule roughness(TVMEX_ROUGHNESS_MEX);
    static const standin::MexModule smoothen(TVMEX_SMOOTHEN_MEX);
    static const standin::MexModule denoiseTV(TVMEX_DENOISETVNATIVE_MEX);
    if (gateway == Gateway::denoiseTV) return denoiseTV;
    return gateway == Gateway::roughness ? roughness : smoothen;
}

// Aborting instead of returning lets the checks below index and dereference right after a test,
// with no second guard.
[[noreturn]] void broken(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "property broken: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

// Keeps the two bounding steps below away from inputs of another class, whose numbers are left as
// decoded.
bool isFullRealDouble(const InputPlan& plan) {
    return plan.classId == mxDOUBLE_CLASS && !plan.complex && !plan.sparse;
}

// Keeps the denoiser's work small: a count above 32 iterations is reduced modulo
// 33 (its fraction kept, so truncation is still exercised); NaN, infinities and
// counts that do not fit 32 bits stay, as they mean no iteration.
void boundIterations(InputPlan& iterations, double most = 32.0) {
    if (!isFullRealDouble(iterations) || iterations.values.empty()) return;
    double& value = iterations.values[0];
    // With the default limit 40.7 becomes 7.7, which truncates to 7 iterations, while 32.9 stays
    // because it truncates to 32. With a limit of 4, as for threads, 9 becomes 4. Negative values
    // fail the comparison and stay.
    if (!std::isnan(value) && std::trunc(value) > most && std::trunc(value) <= 2147483647.0)
        value = std::fmod(value, most + 1.0);
}

// An empty x still gets one report per slice: a count of slices that a report
// could hold but the fuzzer should not build (up to 2^31 - 1 columns of four
// doubles) is reduced modulo kMaxElements + 1; counts beyond 2^31 - 1, which the
// gateway refuses, stay.
void boundEmptySlices(InputPlan& x) {
    // A zero element count with a non-zero third extent means that rows or columns are zero. Such
    // an x costs no data, yet its slice count could still make outputs huge.
    if (!isFullRealDouble(x) || x.extents.size() < 3 || elementCountOf(x.extents) != 0) return;
    mwSize& slices = x.extents[2];
    if (slices > kMaxElements && slices <= 2147483647u) slices %= kMaxElements + 1;
}

// The pointers are borrowed, so the list must be made again whenever the owning arrays are
// rebuilt.
std::vector<const mxArray*> raw(const std::vector<standin::ArrayPtr>& arrays) {
    std::vector<const mxArray*> list;
    for (const standin::ArrayPtr& array : arrays) list.push_back(array.get());
    return list;
}

// Keeps the order of the plan, so that arrays[k] belongs to plan.inputs[k]; the rebuild loop in
// checkCall relies on this to shrink the right input.
std::vector<standin::ArrayPtr> build(const CallPlan& plan) {
    std::vector<standin::ArrayPtr> arrays;
    for (const InputPlan& input : plan.inputs) arrays.push_back(buildArray(input));
    return arrays;
}


// Counts the two creation calls named here in the host's log. A gateway that created outputs
// through another function would have to be added, or check would see too few creations.
int creations(const standin::CallResult& result) {
    int count = 0;
    for (const standin::HostCall& call : result.log)
        count += call.function == "mxCreateNumericArray_730" || call.function == "mxCreateUninitNumericArray_730";
    return count;
}

// The values of an output against the plain form's (a NaN's payload is not fixed).
void compareValues(const std::vector<double>& values, const std::vector<double>& expected, const char* what) {
    // A size mismatch stops here, which keeps expected[e] in range in the loop.
    if (values.size() != expected.size()) broken(what, "the wrong element count");
    for (std::size_t e = 0; e < values.size(); ++e)
        if (!sameDouble(values[e], expected[e], NaNRule::anyNaN)) {
            char text[128];
            // Seventeen significant digits identify a double uniquely, so a difference in the last
            // bit is visible in the report.
            std::snprintf(text, sizeof text, "element %zu is %.17g, expected %.17g", e, values[e], expected[e]);
            broken(what, text);
        }
}

std::string extentsText(const standin::Extents& extents) {
    std::string text;
    for (std::size_t d = 0; d < extents.size(); ++d) text += (d ? "x" : "") + std::to_string(extents[d]);
    return text;
}

// Host faults and leaked arrays are tested before the outcome because they are wrong for failing
// and successful calls alike. A call expected to fail then returns early, so the code after that
// branch can rely on outputs being present.
void check(const standin::CallResult& result, const Expectation& expected) {
    if (!result.faults.empty()) broken("host interface misused", result.faults.front());
    if (result.arraysLeftToHost != 0) broken("arrays created but neither returned nor destroyed");
    if (expected.fails) {
        if (!result.failed) broken("no error", expected.identifier);
        if (result.errorIdentifier != expected.identifier)
            broken("wrong identifier", result.errorIdentifier + " instead of " + expected.identifier);
        if (result.errorMessage.empty()) broken("error without message");
        // The text is compared where the expectation fixes it, as dimensionError does; other
        // errors need just some message.
        if (expected.message && result.errorMessage != *expected.message)
            broken("wrong message", result.errorMessage);
        for (const bool assigned : result.slotsAssigned)
            if (assigned) broken("an output slot assigned by a failed call");
        if (creations(result) != 0) broken("an array created before the error");
        return;
    }
    if (result.failed) broken("unexpected error", result.errorIdentifier + ": " + result.errorMessage);
    // Slots below expected.outputs must be filled and the rest left alone: with two outputs
    // expected and four slots, the pattern must be true, true, false, false.
    for (std::size_t k = 0; k < result.slotsAssigned.size(); ++k)
        if (result.slotsAssigned[k] != (k < static_cast<std::size_t>(expected.outputs)))
            broken(k == 0 ? "no output in slot 1" : "a slot assigned that was not asked for, or not one that was");
    if (creations(result) != expected.outputs) broken("not as many arrays created as returned");
    for (int k = 0; k < expected.outputs; ++k) {
        const mxArray& output = *result.outputs[static_cast<std::size_t>(k)];
        // Just the first output can be single; the report and the later outputs are double even
        // for a single x.
        const mxClassID expectedClass = k == 0 ? expected.outputClass : mxDOUBLE_CLASS;
        if (standin::classOf(output) != expectedClass || standin::isComplex(output) || standin::isSparse(output))
            broken("output not a full real array of the expected class");
    }
    const mxArray& output = *result.outputs[0];
    if (standin::extentsOf(output) != expected.extents) broken("output of the wrong size");
    if (expected.outputClass == mxSINGLE_CLASS) {
        const auto* floats = static_cast<const float*>(standin::realData(output));
        // Widening float to double is exact, so the comparison still sees each bit of the single
        // result.
        const std::vector<double> values(floats, floats + standin::elementCount(output));
        compareValues(values, expected.values, "output differs from the plain form");
    } else {
        compareValues(standin::doublesOf(output), expected.values, "output differs from the plain form");
    }
    if (expected.outputs < 2) return;
    const mxArray& report = *result.outputs[1];
    if (standin::extentsOf(report) != expected.reportExtents) broken("report of the wrong size");
    compareValues(standin::doublesOf(report), expected.report, "report differs from one thread's");
    // Output k + 2 pairs with later[k], since the first two outputs are handled above; the printed
    // number k + 3 counts from one.
    for (std::size_t k = 0; k + 2 < static_cast<std::size_t>(expected.outputs); ++k) {
        const mxArray& later = *result.outputs[k + 2];
        const std::string which = "output " + std::to_string(k + 3);
        if (standin::extentsOf(later) != expected.later[k].extents)
            broken("wrong size", which + " is " + extentsText(standin::extentsOf(later)) + ", expected " +
                                     extentsText(expected.later[k].extents));
        // An entry without values, such as the history, has just its extents checked.
        if (expected.later[k].values)
            compareValues(standin::doublesOf(later), *expected.later[k].values,
                          (which + " differs from one thread's").c_str());
    }
}

// One line per call for triage: the inputs' classes and extents, and the outcome.
void trace(const CallPlan& plan, const standin::CallResult& result) {
    std::string text;
    for (const InputPlan& input : plan.inputs) {
        text += " " + std::to_string(input.classId) + (input.complex ? "c" : "") + (input.sparse ? "s" : "") + "[";
        for (std::size_t d = 0; d < input.extents.size(); ++d)
            text += (d ? " " : "") + std::to_string(input.extents[d]);
        text += "]";
    }
    std::fprintf(stderr, "call%s -> %s\n", text.c_str(),
                 result.failed ? ("error " + result.errorIdentifier).c_str() : "output");
}

}  // namespace

// The returned reference is dropped; the call is made for the opening it causes.
void openDeliverable(Gateway gateway) { deliverable(gateway); }

// Decodes a plan, bounds its cost, builds the host arrays, predicts the outcome from those same
// arrays, then calls the gateway and compares. The prediction comes first, so that it cannot
// depend on what the call did.
int checkCall(Gateway gateway, const std::uint8_t* data, std::size_t size) {
    ByteReader reader(data, size);
    CallPlan plan = gateway == Gateway::denoiseTV ? decodeDenoiseTVCall(reader) : decodeCall(reader, 6);
    makeBuildable(plan);
    if (gateway != Gateway::roughness && plan.inputs.size() >= 3) boundIterations(plan.inputs[2]);
    // A few threads at most, so that calls stay quick; 0 (all processors) stays.
    if (gateway == Gateway::denoiseTV && plan.inputs.size() >= 8) boundIterations(plan.inputs[7], 4.0);
    if (gateway == Gateway::denoiseTV && !plan.inputs.empty()) boundEmptySlices(plan.inputs[0]);
    // Comes after the bounding steps, so that inputs whose extents follow x take the reduced slice
    // count.
    followX(plan);

    // Counted before anything is built. The block below ends the lifetime of the inputs, the
    // result and its outputs, so the count must be back at this value afterwards.
    const std::int64_t arraysBefore = standin::liveArrayCount();
    {
        std::vector<standin::ArrayPtr> arrays = build(plan);
        Expectation expected = expectationOf(gateway, raw(arrays), plan.nlhs);
        // An input without data whose elements the gateway reads is shrunk until it
        // fits and holds data (one whose extents follow x's, by shrinking x); that
        // may change what is read, so repeat.
        for (bool rebuilt = true; rebuilt;) {
            rebuilt = false;
            // Inputs outside inputsRead may stay without data: the gateway is expected to settle
            // the outcome without touching their elements, and that case is worth calling too.
            for (const int k : expected.inputsRead)
                if (standin::realData(*arrays[k]) == nullptr && standin::elementCount(*arrays[k]) > 0) {
                    shrink(plan.inputs[plan.inputs[k].from == ExtentsFrom::own ? k : 0]);
                    rebuilt = true;
                }
            if (rebuilt) {
                followX(plan);
                arrays = build(plan);
                // The old expectation was computed from arrays that are now released and from
                // other extents, so it is replaced as well.
                expected = expectationOf(gateway, raw(arrays), plan.nlhs);
            }
        }
        const standin::CallResult result = deliverable(gateway).call(plan.nlhs, raw(arrays), plan.mode);
        // Printed before the check, because a broken property aborts there and the trace would be
        // lost.
        if (std::getenv("TVMEX_FUZZ_TRACE") != nullptr) trace(plan, result);
        check(result, expected);
    }
    if (standin::liveArrayCount() != arraysBefore) broken("host arrays left alive after the call");
    return 0;
}

}  // namespace fuzzing
