// The fused pass of a slice or volume denoiser against its plain steps, in double
// or in float: both denoisers, made alike, run the same successive calls on the
// same data, and after every call the results and the whole iteration states
// (Inspector::state) must have identical bits under the NaN rule given.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "denoiser_state.h"
#include "simd_path.h"

// Returns the fused pass's result after the last call; before the first, the
// results hold 7 (plain) and -7 (fused), so an element neither writes differs.
template <class Inspector, class Denoiser, class T>
std::vector<T> fusedAgainstPlain(Denoiser& reference, Denoiser& fast, SimdPath path,
                                 const std::vector<T>& source, T lambda,
                                 const std::vector<std::int32_t>& calls, NaNRule rule) {
    std::vector<T> expected(source.size(), T(7));
    std::vector<T> actual(source.size(), T(-7));
    for (std::size_t call = 0; call < calls.size(); ++call) {
        SCOPED_TRACE("call " + std::to_string(call) + " of " + std::to_string(calls[call]) +
                     " iterations");
        reference.denoiseReference(source.data(), lambda, calls[call], expected.data());
        fast.denoiseOn(path, source.data(), lambda, calls[call], actual.data());
        EXPECT_TRUE(sameElements(actual, expected, rule));
        EXPECT_TRUE(sameState(Inspector::state(fast), Inspector::state(reference), rule));
    }
    return actual;
}
