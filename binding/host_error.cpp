// GatewayError construction and raising (see host_error.h).
#include "host_error.h"

#include <cstdarg>
#include <cstdio>
#include <type_traits>

// Formats errors into fixed buffers and raises them in the host. An empty identifier marks an
// error built by plain, and raiseInHost chooses the host function by it. Longer text is cut to 63
// characters for the identifier and 319 for the message, still terminated.
static_assert(std::is_trivially_destructible<GatewayError>::value,
              "a GatewayError may be on the stack when the host unwinds by longjmp");

GatewayError GatewayError::plain(const char* message) {
    GatewayError error;
    error.failed_ = true;
    std::snprintf(error.message_, sizeof error.message_, "%s", message);
    return error;
}

GatewayError GatewayError::identified(const char* gateway, const char* condition,
                                      const char* format, ...) {
    GatewayError error;
    error.failed_ = true;
    std::snprintf(error.identifier_, sizeof error.identifier_, "%s:%s", gateway, condition);
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(error.message_, sizeof error.message_, format, arguments);
    va_end(arguments);
    return error;
}

void raiseInHost(const GatewayError& error) {
    if (!error.failed()) return;
    // Relies on mexErrMsgTxt not returning: otherwise the call below would run too, with an empty
    // identifier.
    if (error.identifier()[0] == '\0') mexErrMsgTxt(error.message());
    // The message is passed as an argument, never as the format: it may hold '%'.
    mexErrMsgIdAndTxt(error.identifier(), "%s", error.message());
}
