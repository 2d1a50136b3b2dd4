// Calls of every deliverable on a table of shapes with seeded data, for the tests
// that repeat one call many times: under failing memory requests, and on many
// threads at once.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "gateway_support.h"

namespace reliability {

using ModuleGetter = const standin::MexModule& (*)();

struct CallCase {
    std::string name;      // "<gateway>_<shape>", a valid test name
    ModuleGetter module;
    standin::Extents extents;
    int outputs;           // requested: 2 for denoiseTV (y and its report), else 1
};

// Every deliverable on shapes from a single pixel to small stacks, with odd
// extents that leave partial vectors for the fast kernels.
std::vector<CallCase> callCases();

// smoothen(x, 0.25, 4, 0.125), roughness(x) or denoiseTV's extension on x with
// lambda 0.25, 4 iterations, bound 0.125, 'replicate', and for a stack 'volume'
// with tolerance 1e-3 (else 'slices', tolerance 0); x of the case's extents
// holding values that depend on `seed`.
gatewaytest::Inputs inputsFor(const CallCase& c, std::uint32_t seed);

const char* gatewayName(ModuleGetter module);

inline void PrintTo(const CallCase& c, std::ostream* out) { *out << c.name; }

// The bytes the gateway's out-of-memory message names for this case.
std::uint64_t bytesNeeded(const CallCase& c);

// Which part of the size the message names: "2x3" or "2x3x4".
std::string sizeText(const standin::Extents& extents);

}  // namespace reliability
