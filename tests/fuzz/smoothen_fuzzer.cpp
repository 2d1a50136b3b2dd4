// libFuzzer target: arbitrary calls of the smoothen deliverable (call_check.h).
#include "call_check.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::openDeliverable(fuzzing::Gateway::smoothen);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzing::checkCall(fuzzing::Gateway::smoothen, data, size);
}
