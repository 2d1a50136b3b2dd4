// Adaptor that lets the same gateways run inside GNU Octave.
//
// The gateways call the host's 64-bit-extent array functions by their _730
// names; Octave provides only the plain names, with signed 64-bit extents
// (its mwSize is int64_t) and the same class and complexity identifiers. These
// definitions, linked only into the Octave build of each deliverable, forward
// the _730 calls to Octave's plain functions. Every other host function the
// gateways use has the same name, argument types and meaning in Octave.
//
// Extents are never negative, so an array of int64_t holds the same values as
// the array of uint64_t the gateways read; signed and unsigned variants of one
// integer type may alias each other, so the pointer is reinterpreted, not copied.
#include <csignal>
#include <cstdint>
#include <exception>
#include <utility>

#include "host_interrupt.h"
#include "mex_interface.h"

static_assert(sizeof(mwSize) == sizeof(std::int64_t), "extents are 64-bit on both sides");

// Octave's own functions, declared from the ABI of its installed headers.
extern "C" {
std::int64_t mxGetNumberOfDimensions(const mxArray* array);
const std::int64_t* mxGetDimensions(const mxArray* array);
mxArray* mxCreateNumericArray(std::int64_t ndims, const std::int64_t* dims, mxClassID classid,
                              mxComplexity complexity);
mxArray* mxCreateUninitNumericArray(std::int64_t ndims, const std::int64_t* dims, mxClassID classid,
                                    mxComplexity complexity);
// Set by Octave's signal thread for every signal it catches; octave_handle_signal
// responds to them (throwing Octave's interrupt for Ctrl-C).
extern volatile sig_atomic_t octave_signal_caught;
void octave_handle_signal(void);
}

mwSize mxGetNumberOfDimensions_730(const mxArray* array) {
    return static_cast<mwSize>(mxGetNumberOfDimensions(array));
}

const mwSize* mxGetDimensions_730(const mxArray* array) {
    return reinterpret_cast<const mwSize*>(mxGetDimensions(array));
}

mxArray* mxCreateNumericArray_730(mwSize ndim, const mwSize* dims, mxClassID classid,
                                  mxComplexity complexity) {
    return mxCreateNumericArray(static_cast<std::int64_t>(ndim),
                                reinterpret_cast<const std::int64_t*>(dims), classid, complexity);
}

mxArray* mxCreateUninitNumericArray_730(mwSize ndim, const mwSize* dims, mxClassID classid,
                                        mxComplexity complexity) {
    return mxCreateUninitNumericArray(static_cast<std::int64_t>(ndim),
                                      reinterpret_cast<const std::int64_t*>(dims), classid, complexity);
}

// host_interrupt.h in Octave: the signals its thread flagged are handled here as
// Octave's own loops handle them (octave_quit), on the calling thread, between two
// sweeps of the core; what that throws waits until the core has stopped. Octave
// runs one command at a time on one thread, so one pending ending suffices.
namespace {

std::exception_ptr pendingEnding;

}  // namespace

bool hostWantsCallEnded() noexcept {
    if (pendingEnding) return true;
    if (octave_signal_caught == 0) return false;
    octave_signal_caught = 0;
    try {
        octave_handle_signal();
    } catch (...) {
        pendingEnding = std::current_exception();
    }
    return static_cast<bool>(pendingEnding);
}

void endCallForHost() {
    if (!pendingEnding) return;
    std::rethrow_exception(std::exchange(pendingEnding, nullptr));
}
