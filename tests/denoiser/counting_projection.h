// CountingProjection: a constraint projection that records every call and changes
// nothing, to show when and on what the denoiser projects its primal estimates.
#pragma once

#include <cstdint>
#include <vector>

#include "constraint_projection.h"

class CountingProjection final : public ConstraintProjectionFunc {
public:
    struct Call {
        const double* input;
        std::int32_t m;
        std::int32_t n;
        std::int32_t k;
        double* output;
    };

    void project(const double* input, std::int32_t m, std::int32_t n, std::int32_t k,
                 double* output) const override {
        calls.push_back({input, m, n, k, output});
    }

    // project is const for the denoiser, which only reads the projection.
    mutable std::vector<Call> calls;
};
