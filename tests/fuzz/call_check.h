// One fuzzed call of a deliverable through the stand-in host, and the property
// every call must have: real double outputs of the right size and the expected
// bits, or the expected host error with no output assigned and nothing created;
// no fault of the host interface, and no host array left behind. A call that
// breaks the property prints why and aborts, which the fuzzer reports.
#pragma once

#include <cstddef>
#include <cstdint>

#include "call_expectation.h"

namespace fuzzing {

// Opens the deliverable once (at the fuzzer's start, so that its coverage
// counters are known before the first input runs).
void openDeliverable(Gateway gateway);

// Decodes the bytes into a call, makes it, and checks it; returns 0 when it holds.
int checkCall(Gateway gateway, const std::uint8_t* data, std::size_t size);

}  // namespace fuzzing
