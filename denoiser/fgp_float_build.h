// The float build of the slice passes on one lane type, included after
// fgp_kernel_body.h (in the AVX2 region for AVX2) by the float kernel sources.
#pragma once

namespace {

template <class V>
constexpr FgpFloatKernelBuild fgpFloatKernelBuild{&FgpPass<V>::iterate, &FgpPass<V>::finalEstimate,
                                                  &FgpPass<V>::sweepBand,
                                                  &FgpPass<V>::finalEstimateColumns};

}  // namespace
