// sumVariation: isotropic total variation of an M x N x P image stack with periodic
// backward differences, summed strictly in element order over all slices.
#pragma once

#include <cstdint>

// Throws std::bad_alloc when its scratch cannot be obtained (nothing leaks).
double sumVariation(const double* data, std::int32_t rows, std::int32_t cols,
                    std::int32_t slices);

// Peak bytes of scratch that a call with at least one slice of rows x cols holds:
// the two difference arrays plus the larger of the two padded-line blocks. For
// telling the user how much memory was needed.
std::uint64_t sumVariationScratchBytes(std::int32_t rows, std::int32_t cols);
