// A module that crashes in mexFunction, built like a deliverable, to show that a
// crash under wine cannot pass for success: the stand-in host's exception filter
// must end the program with its own exit code and say what happened.
#include "mex_interface.h"

void mexFunction(int, mxArray* [], int, const mxArray* []) {
    volatile double* nowhere = nullptr;
    *nowhere = 1.0;
}
