// sumVariation: isotropic total variation of an M x N x P image stack with periodic
// backward differences, summed strictly in element order over all slices.
#pragma once

#include <cstdint>
#include <optional>

#include "simd_path.h"

// The sum, or nothing when its scratch cannot be obtained (it throws nothing and
// leaks nothing).
std::optional<double> sumVariation(const double* data, std::int32_t rows, std::int32_t cols,
                                   std::int32_t slices);

// sumVariation on a chosen instruction set (which the processor must support), so
// that tests and benchmarks can hold every path against the reference.
std::optional<double> sumVariationOn(SimdPath path, const double* data, std::int32_t rows,
                                     std::int32_t cols, std::int32_t slices);

// The plain form through convolvePeriodic's difference arrays; the same bits. Only
// tests and benchmarks call it (sum_variation_reference.cpp). Throws std::bad_alloc
// when its scratch cannot be obtained.
double sumVariationReference(const double* data, std::int32_t rows, std::int32_t cols,
                             std::int32_t slices);

// Peak bytes of scratch that a call of sumVariation with at least one slice of
// rows x cols holds: the lengths of two columns. For telling the user how much
// memory was needed.
std::uint64_t sumVariationScratchBytes(std::int32_t rows, std::int32_t cols);
