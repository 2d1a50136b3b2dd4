// The tail every gateway shares once it has checked its inputs and created its
// outputs: the narrowed extents, the computation, and on failure the outputs
// given back and the out-of-memory or thread error returned.
//
// The unwinding rule of every gateway: a host may unwind out of any host call,
// by a C++ exception or by longjmp, which runs no destructor, and a foreign
// exception meets no cleanup in our frames either. So no object with a
// destructor is alive across a host call. The computation runs inside the
// callable, whose objects are all gone when it returns; errors travel as plain
// data (GatewayError) and mexFunction raises them last, with nothing of ours
// left alive.
#pragma once

#include <cstdint>

#include "host_error.h"
#include "input_checks.h"
#include "mex_interface.h"

// The extents of a stack with at least one element, narrowed to the numerical
// code's 32 bits; only after checkSliceFits or checkStackFits has passed, which
// bounded every extent such a stack has. (A stack without elements passes those
// checks whatever its extents: each gateway decides what such a call returns.)
struct NarrowedExtents {
    std::int32_t rows;
    std::int32_t cols;
    std::int32_t slices;
};

inline NarrowedExtents narrowExtents(const StackExtents& extents) {
    return {static_cast<std::int32_t>(extents.rows), static_cast<std::int32_t>(extents.cols),
            static_cast<std::int32_t>(extents.slices)};
}

// What a computation tells its gateway: it ran, or it could not obtain the
// memory it needed (its byte count, for the error message), or it could not start
// one of the worker threads it was to run on (the size of the team it tried, and
// how the caller asks for fewer: the gateway's own words, e.g. its option's name).
// A computation may also have stopped because the host wanted the call ended
// (host_interrupt.h).
struct ComputeOutcome {
    bool obtainedMemory;
    std::uint64_t bytesNeeded;
    std::int32_t threadsRefused;  // > 0: the thread count of which one did not start
    const char* fewerThreads;     // with threadsRefused: "ask for fewer with ..."
    bool stopped;

    static ComputeOutcome done() { return {true, 0, 0, nullptr, false}; }
    static ComputeOutcome outOfMemory(std::uint64_t bytes) { return {false, bytes, 0, nullptr, false}; }
    static ComputeOutcome threadUnavailable(std::int32_t threads, const char* fewerThreads) {
        return {true, 0, threads, fewerThreads, false};
    }
    static ComputeOutcome stoppedForHost() { return {true, 0, 0, nullptr, true}; }
};

// Runs compute() -> ComputeOutcome, which writes into the outputs the gateway has
// created in plhs. When it could not obtain its memory or start its threads, or
// stopped for the host, the first `outputCount` slots of plhs are destroyed and
// emptied, so the call hands nothing back, and "<gateway>:outOfMemory" naming the
// bytes (`memory` says which: "working memory", "scratch memory"; `extents` name
// the size of x), "<gateway>:threadUnavailable" with the computation's advice or
// "<gateway>:interrupted" (for a host that ends the call its own way first,
// endCallForHost) is returned.
template <typename Compute>
GatewayError computeIntoOutputs(const char* gateway, const char* memory,
                                const StackExtents& extents, mxArray* plhs[], int outputCount,
                                Compute&& compute) {
    const ComputeOutcome outcome = compute();
    if (outcome.obtainedMemory && outcome.threadsRefused == 0 && !outcome.stopped) return {};
    for (int k = 0; k < outputCount; ++k) {
        if (plhs[k] != nullptr) mxDestroyArray(plhs[k]);
        plhs[k] = nullptr;
    }
    if (outcome.stopped)
        return GatewayError::identified(gateway, "interrupted",
                                        "The call was interrupted; nothing was returned.");
    if (outcome.threadsRefused > 0) {
        return GatewayError::identified(
            gateway, "threadUnavailable",
            "The system would not start one of the %d threads of this call's team; %s.",
            static_cast<int>(outcome.threadsRefused), outcome.fewerThreads);
    }
    return outOfMemoryError(gateway, outcome.bytesNeeded, memory, extents);
}
