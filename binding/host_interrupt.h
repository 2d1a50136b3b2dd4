// What a gateway asks its host while the numerical core runs, on the calling
// thread between two sweeps: whether the host wants the call ended (the user
// pressed Ctrl-C, the process is asked to terminate). Once the core has stopped,
// every worker is joined and the outputs are given back, endCallForHost lets the
// host end the call its own way, so the session goes on as after any interrupted
// command and nothing is assigned.
//
// GNU Octave (octave_adaptor.cpp): Octave's signal thread flags every signal it
// catches; hostWantsCallEnded runs Octave's own handling of the flagged signals,
// as Octave's built-in functions do between steps of a long loop. A signal that
// ends nothing (a child process that exited) lets the call go on; what the
// handling throws (the interrupt, the exit) is kept and thrown again by
// endCallForHost.
// MATLAB (host_interrupt_matlab.cpp): MATLAB documents that Ctrl-C does not
// interrupt a MEX function, and offers it no documented way to learn of one: a
// call runs to its end.
#pragma once

// True once the host wants the call ended; stays so until endCallForHost.
bool hostWantsCallEnded() noexcept;

// Ends the call the host's way when hostWantsCallEnded said so (Octave: throws
// what its handling threw); returns at once otherwise. Call it with nothing of
// ours alive, as a host error.
void endCallForHost();
