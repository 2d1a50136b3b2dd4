// What a call of a deliverable must give, worked out from its inputs alone: the
// host error (identifier, and the message where it is fixed), or the outputs'
// extents and values. The values come from the plain forms of the numerical code
// (sumVariationReference, TV2DDenoiser::denoiseReference slice by slice and
// TV3DDenoiser::denoiseReference), so a fuzzed call also holds the fast kernels
// and the gateway's wiring against them. For denoiseTV the number of iterations a
// run stops after, and its report, come from tvDenoise on one thread: the call
// must give the same report on however many threads, and y must be the plain
// form's after that many iterations; for a single x the float plain form's where the
// run computes in single, else the double one's rounded to single. A run that starts
// from a state has no plain form: its y, report and the state it hands back come
// from tvDenoise on one thread with the same start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "standin_api.h"

namespace fuzzing {

enum class Gateway { roughness, smoothen, denoiseTV };

struct Expectation {
    bool fails = false;
    std::string identifier;              // empty for the dimension error
    std::optional<std::string> message;  // where the text is fixed
    standin::Extents extents;            // of the output, when it succeeds
    mxClassID outputClass = mxDOUBLE_CLASS;  // single for denoiseTV of a single x
    std::vector<double> values;          // (a single output's as doubles, exactly)
    int outputs = 1;                     // arrays a successful call creates and returns
    standin::Extents reportExtents;      // denoiseTV's second output, when requested
    std::vector<double> report;
    // denoiseTV's outputs from the third on, when requested: the history, the
    // values used and the state's three arrays (real doubles); values where fixed.
    struct Later {
        standin::Extents extents;
        std::optional<std::vector<double>> values;
    };
    std::vector<Later> later;
    // An input whose elements the gateway reads (so it must hold data).
    std::vector<int> inputsRead;
};

Expectation expectationOf(Gateway gateway, const std::vector<const mxArray*>& inputs, int nlhs);

// The iteration count the gateway must use: truncation toward zero, and the most
// negative 32-bit count for NaN and values whose truncation does not fit.
std::int32_t expectedIterations(double value);

}  // namespace fuzzing
