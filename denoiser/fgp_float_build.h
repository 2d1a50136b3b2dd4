// The float build of the slice and volume passes on one lane type, included after
// fgp_kernel_body.h and fgp_volume_body.h (in the AVX2 region for AVX2) by the float
// kernel sources.
#pragma once

namespace {

template <class V>
constexpr FgpFloatKernelBuild fgpFloatKernelBuild{&FgpPass<V>::iterate, &FgpPass<V>::finalEstimate,
                                                  &FgpPass<V>::sweepBand,
                                                  &FgpPass<V>::finalEstimateColumns,
                                                  &FgpVolumePass<V>::iterate,
                                                  &FgpVolumePass<V>::finalEstimate,
                                                  &FgpVolumePass<V>::prepareScratch,
                                                  &FgpVolumePass<V>::estimateFirstSliceOf,
                                                  &FgpVolumePass<V>::updateSliceOf,
                                                  &FgpVolumePass<V>::finalEstimateColumns};

}  // namespace
