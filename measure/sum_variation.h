// sumVariation: isotropic total variation of an M x N x P image stack with periodic
// backward differences, summed strictly in element order over all slices.
#pragma once

#include <cstdint>

// Throws std::bad_alloc when its scratch cannot be obtained (nothing leaks).
double sumVariation(const double* data, std::int32_t rows, std::int32_t cols,
                    std::int32_t slices);

// Bytes of scratch one call obtains for slices of rows x cols, for error messages.
std::uint64_t sumVariationScratchBytes(std::int32_t rows, std::int32_t cols);
