// convolvePeriodic: convolves every line of an M x N column-major array with a
// short kernel, along the columns (orientation 0) or the rows (any other value),
// with periodic boundaries. Every kernel length works: a line shorter than half the
// kernel wraps around as often as needed. kernelLength <= 0 writes +0.0 everywhere.
#pragma once

#include <cstdint>

// `output` may be `input`. Throws std::bad_alloc when the padded-line scratch
// cannot be obtained (nothing leaks, output untouched): a plain form for tests,
// never called by a deliverable.
void convolvePeriodic(const double* input, std::int32_t rows, std::int32_t cols,
                      const double* kernel, std::int32_t kernelLength, std::int32_t orientation,
                      double* output);
