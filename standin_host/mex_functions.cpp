// libmex of the stand-in host: the error functions, printing (to standard output),
// and the per-thread hook through which every host error is raised.
//
// Nothing here holds an object with a destructor while the handler runs: it may
// unwind by longjmp.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "mex_interface.h"
#include "raise_hook.h"

namespace {

thread_local standin::RaiseHook currentHook{nullptr, nullptr};

}  // namespace

namespace standin {

RaiseHook exchangeRaiseHook(RaiseHook hook) {
    const RaiseHook previous = currentHook;
    currentHook = hook;
    return previous;
}

void raiseThroughHook(const char* function, const char* identifier, const char* message) {
    if (currentHook.handler != nullptr)
        currentHook.handler(function, identifier, message, currentHook.data);
    std::fprintf(stderr, "stand-in host: %s (%s) was not raised to any caller: %s\n", function,
                 identifier, message);
    std::abort();
}

}  // namespace standin

extern "C" {

void mexErrMsgTxt(const char* message) { standin::raiseThroughHook("mexErrMsgTxt", "", message); }

void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...) {
    char message[4096];
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    standin::raiseThroughHook("mexErrMsgIdAndTxt", identifier, message);
}

int mexPrintf(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    const int written = std::vprintf(format, arguments);
    va_end(arguments);
    std::fflush(stdout);
    return written;
}

}  // extern "C"
