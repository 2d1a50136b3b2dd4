// GatewayError: a host error that a gateway has decided to raise, held as plain
// data (fixed buffers, no heap) so that it can be returned out of the function
// that did the work and raised only after every object of ours is gone. Hosts
// that unwind their errors by longjmp run no destructors on the way out.
#pragma once

#include <cstdint>

#include "mex_interface.h"

class GatewayError {
public:
    // No error.
    GatewayError() = default;

    // An error without identifier, raised through mexErrMsgTxt.
    static GatewayError plain(const char* message);
    // An error with the identifier "<gateway>:<condition>", raised through
    // mexErrMsgIdAndTxt; the message is formatted as by printf.
    static GatewayError identified(const char* gateway, const char* condition, const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 3, 4)))
#endif
        ;

    // True when this holds an error, which raiseInHost will raise.
    bool failed() const { return failed_; }
    const char* identifier() const { return identifier_; }
    const char* message() const { return message_; }

private:
    bool failed_ = false;
    char identifier_[64] = {};
    char message_[320] = {};
};

// Raises `error` in the host, which does not return; returns at once if there is
// no error. Call it last, with nothing of ours left alive.
void raiseInHost(const GatewayError& error);
