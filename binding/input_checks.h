// Input checks and reads shared by every gateway, so that all of them
// refuse the same conditions with the same identifiers and messages.
//
// Every check returns a GatewayError (none when the input is fine) and leaves
// raising to the gateway. The checks use only the host's query functions and
// never read an element, so they may run before the gateway's own host calls.
#pragma once

#include <cstdint>

#include "host_error.h"
#include "mex_interface.h"

// How messages name an input: its position word and its name ("First", "x").
struct GatewayInput {
    const char* position;
    const char* name;
};

// Fewer than `required` inputs: "<gateway>:notEnoughInputs". `what` says which,
// e.g. "at least three inputs (x, lambda and iterations)". Messages never name the
// function: both hosts put its name in front of them already.
GatewayError checkInputCount(const char* gateway, int nrhs, int required, const char* what);

// More than `most` inputs: "<gateway>:tooManyInputs". `what` says which it takes.
GatewayError checkInputCountAtMost(const char* gateway, int nrhs, int most, const char* what);

// The image stack must be a full, real double array: "<gateway>:<name>NotRealDouble".
// Where one conversion is obvious the message names it (double(x), full(x), and
// im2double(x) for uint8 and uint16 images).
GatewayError checkRealDoubleArray(const char* gateway, const mxArray* input, GatewayInput which);

// The same for a stack that may also be single: "a full, real double or single
// array", under the same identifier.
GatewayError checkRealFloatingArray(const char* gateway, const mxArray* input, GatewayInput which);

// A value read from its first element must be a full, real double array with at
// least one element: "<gateway>:<name>NotRealDouble", "<gateway>:<name>Empty".
GatewayError checkRealDoubleValue(const char* gateway, const mxArray* input, GatewayInput which);

// A value that must be one number: a full, real double scalar, else as above or
// "<gateway>:<name>NotScalar" for more than one element.
GatewayError checkRealDoubleScalar(const char* gateway, const mxArray* input, GatewayInput which);

// A value read from an input that lies outside its range: "<gateway>:<name>Invalid",
// e.g. "Second input lambda must be positive and finite; it is 0." `requirement`
// completes "must be".
GatewayError invalidValue(const char* gateway, GatewayInput which, const char* requirement,
                          double value);

// A number as the hosts print it in messages: "NaN", "Inf", "-Inf" (printf's
// spelling differs between C libraries), every other value to 15 significant digits.
void valueText(double value, char (&text)[32]);

// The extents of an image stack, 64-bit as the host gives them; P = 1 for 2-D.
struct StackExtents {
    mwSize dimensionCount;
    mwSize rows;
    mwSize cols;
    mwSize slices;

    bool empty() const { return rows == 0 || cols == 0 || slices == 0; }
};

// Only 2-D and 3-D arrays are image stacks.
bool isImageStack(mwSize dimensionCount);
// The error for any other number of dimensions (no identifier, through mexErrMsgTxt).
GatewayError imageStackDimensionError();

// Reads the extents with one mxGetDimensions_730 call per extent read.
StackExtents readStackExtents(const mxArray* stack, mwSize dimensionCount);

// The numerical code counts elements in 32-bit signed integers. A stack with no
// element passes whatever its extents, as it needs no computation.
// Every extent and each slice's count M·N within 2^31 - 1: "<gateway>:tooLarge".
GatewayError checkSliceFits(const char* gateway, const StackExtents& extents);
// Every extent and the whole count M·N·P within 2^31 - 1: "<gateway>:tooLarge".
GatewayError checkStackFits(const char* gateway, const StackExtents& extents);

// "<gateway>:outOfMemory", with the bytes the computation needed; `memory` says
// which ("working memory", "scratch memory").
GatewayError outOfMemoryError(const char* gateway, std::uint64_t bytes, const char* memory,
                              const StackExtents& extents);

// Truncation toward zero; NaN and values whose truncation does not fit give the
// most negative 32-bit integer. Never converts an out-of-range value, which would
// be undefined.
std::int32_t truncateToInt32(double value);
