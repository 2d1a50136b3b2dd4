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

const standin::MexModule& deliverable(Gateway gateway) {
    static const standin::MexModule roughness(TVMEX_ROUGHNESS_MEX);
    static const standin::MexModule smoothen(TVMEX_SMOOTHEN_MEX);
    return gateway == Gateway::roughness ? roughness : smoothen;
}

[[noreturn]] void broken(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "property broken: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

bool isFullRealDouble(const InputPlan& plan) {
    return plan.classId == mxDOUBLE_CLASS && !plan.complex && !plan.sparse;
}

// Keeps the denoiser's work small: a count above 32 iterations is reduced modulo
// 33 (its fraction kept, so truncation is still exercised); NaN, infinities and
// counts that do not fit 32 bits stay, as they mean no iteration.
void boundIterations(InputPlan& iterations) {
    if (!isFullRealDouble(iterations) || iterations.values.empty()) return;
    double& value = iterations.values[0];
    if (!std::isnan(value) && std::trunc(value) > 32.0 && std::trunc(value) <= 2147483647.0)
        value = std::fmod(value, 33.0);
}

std::vector<const mxArray*> raw(const std::vector<standin::ArrayPtr>& arrays) {
    std::vector<const mxArray*> list;
    for (const standin::ArrayPtr& array : arrays) list.push_back(array.get());
    return list;
}

std::vector<standin::ArrayPtr> build(const CallPlan& plan) {
    std::vector<standin::ArrayPtr> arrays;
    for (const InputPlan& input : plan.inputs) arrays.push_back(buildArray(input));
    return arrays;
}


int creations(const standin::CallResult& result) {
    int count = 0;
    for (const standin::HostCall& call : result.log) count += call.function == "mxCreateNumericArray_730";
    return count;
}

void check(const standin::CallResult& result, const Expectation& expected) {
    if (!result.faults.empty()) broken("host interface misused", result.faults.front());
    if (result.arraysLeftToHost != 0) broken("arrays created but neither returned nor destroyed");
    if (expected.fails) {
        if (!result.failed) broken("no error", expected.identifier);
        if (result.errorIdentifier != expected.identifier)
            broken("wrong identifier", result.errorIdentifier + " instead of " + expected.identifier);
        if (result.errorMessage.empty()) broken("error without message");
        if (expected.message && result.errorMessage != *expected.message)
            broken("wrong message", result.errorMessage);
        for (const bool assigned : result.slotsAssigned)
            if (assigned) broken("an output slot assigned by a failed call");
        if (creations(result) != 0) broken("an array created before the error");
        return;
    }
    if (result.failed) broken("unexpected error", result.errorIdentifier + ": " + result.errorMessage);
    if (!result.outputs[0]) broken("no output in slot 1");
    for (std::size_t k = 1; k < result.slotsAssigned.size(); ++k)
        if (result.slotsAssigned[k]) broken("a slot beyond the first assigned");
    if (creations(result) != 1) broken("not exactly one array created");
    const mxArray& output = *result.outputs[0];
    if (standin::classOf(output) != mxDOUBLE_CLASS || standin::isComplex(output) || standin::isSparse(output))
        broken("output not a full real double array");
    if (standin::extentsOf(output) != expected.extents) broken("output of the wrong size");
    const std::vector<double> values = standin::doublesOf(output);
    if (values.size() != expected.values.size()) broken("output with the wrong element count");
    for (std::size_t e = 0; e < values.size(); ++e)
        if (!sameDouble(values[e], expected.values[e], NaNRule::anyNaN)) {  // a NaN's payload is not fixed
            char text[128];
            std::snprintf(text, sizeof text, "element %zu is %.17g, the plain form gives %.17g", e,
                          values[e], expected.values[e]);
            broken("output differs from the plain form", text);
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

void openDeliverable(Gateway gateway) { deliverable(gateway); }

int checkCall(Gateway gateway, const std::uint8_t* data, std::size_t size) {
    ByteReader reader(data, size);
    CallPlan plan = decodeCall(reader);
    makeBuildable(plan);
    if (gateway == Gateway::smoothen && plan.inputs.size() >= 3) boundIterations(plan.inputs[2]);

    const std::int64_t arraysBefore = standin::liveArrayCount();
    {
        std::vector<standin::ArrayPtr> arrays = build(plan);
        Expectation expected = expectationOf(gateway, raw(arrays));
        // An input without data whose elements the gateway reads is shrunk until it
        // fits and holds data; that may change what is read, so repeat.
        for (bool rebuilt = true; rebuilt;) {
            rebuilt = false;
            for (const int k : expected.inputsRead)
                if (standin::realData(*arrays[k]) == nullptr && standin::elementCount(*arrays[k]) > 0) {
                    shrink(plan.inputs[k]);
                    rebuilt = true;
                }
            if (rebuilt) {
                arrays = build(plan);
                expected = expectationOf(gateway, raw(arrays));
            }
        }
        const standin::CallResult result = deliverable(gateway).call(plan.nlhs, raw(arrays), plan.mode);
        if (std::getenv("TVMEX_FUZZ_TRACE") != nullptr) trace(plan, result);
        check(result, expected);
    }
    if (standin::liveArrayCount() != arraysBefore) broken("host arrays left alive after the call");
    return 0;
}

}  // namespace fuzzing
