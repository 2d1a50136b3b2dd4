// libFuzzer target: arbitrary calls of denoiseTV's extension (call_check.h).
#include "call_check.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::openDeliverable(fuzzing::Gateway::denoiseTV);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzing::checkCall(fuzzing::Gateway::denoiseTV, data, size);
}
