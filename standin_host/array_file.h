// The array file format of the command-line runner: one host array per file, so
// that any language with raw binary I/O (Octave's fwrite/fread) can hand arrays
// to a deliverable and read its results.
//
// Layout, all little-endian, no padding:
//   bytes  0..3   magic "TVMX"
//   uint32        format version, 1
//   uint32        class identifier (3 logical, 4 char, 6 double, 7 single,
//                 8..15 int8, uint8, int16, uint16, int32, uint32, int64, uint64)
//   uint32        complexity: 0 real, 1 complex (numeric classes only)
//   uint32        number of dimensions d
//   uint64 x d    extents
//   real data     prod(extents) elements in column-major order (char: 16-bit units)
//   imag data     the same count again, complex arrays only
// Nothing may follow. The host shapes the array as usual on reading (at least two
// dimensions, no trailing extents of 1), so d = 0 reads as a 1 x 1 array.
//
// Octave:  fwrite(f, 'TVMX'); fwrite(f, [1 6 0 ndims(x)], 'uint32');
//          fwrite(f, size(x), 'uint64'); fwrite(f, x, 'double');
#pragma once

#include <iosfwd>
#include <string>

#include "standin_api.h"

namespace standin {

// Throw std::runtime_error naming what is wrong with the data or the file.
ArrayPtr readArray(std::istream& in);
void writeArray(std::ostream& out, const mxArray& array);
ArrayPtr readArrayFile(const std::string& path);
void writeArrayFile(const std::string& path, const mxArray& array);

}  // namespace standin
