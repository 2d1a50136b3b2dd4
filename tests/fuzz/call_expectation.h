// What a call of either deliverable must give, worked out from its inputs alone:
// the host error (identifier, and the message where it is fixed), or the output's
// extents and values. The values come from the plain forms of the numerical code
// (sumVariationReference, TV2DDenoiser::denoiseReference slice by slice), so a
// fuzzed call also holds the fast kernels and the gateway's wiring against them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "standin_api.h"

namespace fuzzing {

enum class Gateway { roughness, smoothen };

struct Expectation {
    bool fails = false;
    std::string identifier;              // empty for the dimension error
    std::optional<std::string> message;  // where the text is fixed
    standin::Extents extents;            // of the output, when it succeeds
    std::vector<double> values;
    // An input whose elements the gateway reads (so it must hold data).
    std::vector<int> inputsRead;
};

Expectation expectationOf(Gateway gateway, const std::vector<const mxArray*>& inputs);

// The iteration count the gateway must use: truncation toward zero, and the most
// negative 32-bit count for NaN and values whose truncation does not fit.
std::int32_t expectedIterations(double value);

}  // namespace fuzzing
