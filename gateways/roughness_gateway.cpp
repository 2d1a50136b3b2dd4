// The `roughness` gateway: r = roughness(x), the isotropic total variation of x
// as a 1 x 1 double.
//
// Reads and checks x, creates the 1 x 1 output in slot 1 before measuring, and
// stores the variation sum in it. The host calls of a valid call keep the order
// the host interface was designed around (the checks' queries come first).
// The unwinding rule: gateway_compute.h.
#include "gateway_compute.h"
#include "input_checks.h"
#include "mex_interface.h"
#include "sum_variation.h"

namespace {

constexpr const char* kGateway = "roughness";
constexpr GatewayInput kX{"First", "x"};

GatewayError measureCall(mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    GatewayError invalid = checkInputCount(kGateway, nrhs, 1, "one input (x)");
    if (!invalid.failed()) invalid = checkRealDoubleArray(kGateway, prhs[0], kX);
    if (invalid.failed()) return invalid;

    const double* data = mxGetPr(prhs[0]);
    const mwSize dimensionCount = mxGetNumberOfDimensions_730(prhs[0]);
    if (!isImageStack(dimensionCount)) return imageStackDimensionError();
    const StackExtents extents = readStackExtents(prhs[0], dimensionCount);
    // Only a slice must be indexable in 32 bits: slices are stepped with 64-bit offsets.
    const GatewayError tooLarge = checkSliceFits(kGateway, extents);
    if (tooLarge.failed()) return tooLarge;

    const mwSize dims[2] = {1, 1};
    mxArray* output = mxCreateNumericArray_730(2, dims, mxDOUBLE_CLASS, mxREAL);
    plhs[0] = output;
    double* result = mxGetPr(output);
    *result = 0.0;
    if (extents.empty()) return {};  // nothing to measure, whatever the other extents
    const NarrowedExtents size = narrowExtents(extents);
    return computeIntoOutputs(kGateway, "scratch memory", extents, plhs, 1, [&] {
        const std::optional<double> sum = sumVariation(data, size.rows, size.cols, size.slices);
        if (!sum) return ComputeOutcome::outOfMemory(sumVariationScratchBytes(size.rows, size.cols));
        *result = *sum;
        return ComputeOutcome::done();
    });
}

}  // namespace

void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    raiseInHost(measureCall(plhs, nrhs, prhs));
}
