// Tables of rows run on every SIMD path under both boundaries: the parameters
// (row, path, boundary) that ::testing::Combine makes of them, and the test name
// <row name>_<path>_<zero|replicate> of each.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "simd_path.h"
#include "tv_boundary.h"

// Every row of `rows` (an array or a container) on the scalar, SSE2 and AVX2 paths,
// each under the zero and the replicate boundary.
template <class Rows>
auto onEveryPathAndBoundary(const Rows& rows) {
    return ::testing::Combine(::testing::ValuesIn(rows),
                              ::testing::Values(SimdPath::scalar, SimdPath::sse2, SimdPath::avx2),
                              ::testing::Values(TVBoundary::zero, TVBoundary::replicate));
}

// Every SIMD path under both boundaries, for a test without rows: (path, boundary).
inline auto everyPathAndBoundary() {
    return ::testing::Combine(::testing::Values(SimdPath::scalar, SimdPath::sse2, SimdPath::avx2),
                              ::testing::Values(TVBoundary::zero, TVBoundary::replicate));
}

// The test name of a (row, path, boundary) parameter, for rows with a name.
template <class Param>
std::string pathBoundaryName(const ::testing::TestParamInfo<Param>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + simdPathName(std::get<1>(info.param)) +
           (std::get<2>(info.param) == TVBoundary::replicate ? "_replicate" : "_zero");
}
