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
#include <cstdint>

#include "mex_interface.h"

static_assert(sizeof(mwSize) == sizeof(std::int64_t), "extents are 64-bit on both sides");

// Octave's own functions, declared from the ABI of its installed headers.
extern "C" {
std::int64_t mxGetNumberOfDimensions(const mxArray* array);
const std::int64_t* mxGetDimensions(const mxArray* array);
mxArray* mxCreateNumericArray(std::int64_t ndims, const std::int64_t* dims, mxClassID classid,
                              mxComplexity complexity);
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
