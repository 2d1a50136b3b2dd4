// The `smoothen` gateway: y = smoothen(x, lambda, iterations[, lowerBound]).
//
// Reads and checks the inputs, creates the output of the size of x in slot 1,
// and lets the slice-wise denoiser write the result straight into it. The host
// calls of a valid call keep the order the host interface was designed around
// (the checks' queries come first). The unwinding rule: gateway_compute.h.
#include "constraint_projection.h"
#include "gateway_compute.h"
#include "input_checks.h"
#include "mex_interface.h"
#include "tv2d_on3d_denoiser.h"

namespace {

constexpr const char* kGateway = "smoothen";
constexpr GatewayInput kX{"First", "x"};
constexpr GatewayInput kLambda{"Second", "lambda"};
constexpr GatewayInput kIterations{"Third", "iterations"};
constexpr GatewayInput kLowerBound{"Fourth", "lowerBound"};

GatewayError checkInputs(int nrhs, const mxArray* prhs[]) {
    GatewayError error =
        checkInputCount(kGateway, nrhs, 3, "at least three inputs (x, lambda and iterations)");
    if (!error.failed()) error = checkRealDoubleArray(kGateway, prhs[0], kX);
    if (!error.failed()) error = checkRealDoubleValue(kGateway, prhs[1], kLambda);
    if (!error.failed()) error = checkRealDoubleValue(kGateway, prhs[2], kIterations);
    if (!error.failed() && nrhs >= 4) error = checkRealDoubleValue(kGateway, prhs[3], kLowerBound);
    return error;
}

GatewayError denoiseCall(mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const GatewayError invalid = checkInputs(nrhs, prhs);
    if (invalid.failed()) return invalid;

    const double* source = mxGetPr(prhs[0]);
    const double lambda = mxGetPr(prhs[1])[0];
    const std::int32_t iterations = truncateToInt32(mxGetPr(prhs[2])[0]);
    const mwSize dimensionCount = mxGetNumberOfDimensions_730(prhs[0]);
    const double lowerBound = nrhs >= 4 ? mxGetPr(prhs[3])[0] : 0.0;
    if (!isImageStack(dimensionCount)) return imageStackDimensionError();
    const StackExtents extents = readStackExtents(prhs[0], dimensionCount);
    const GatewayError tooLarge = checkStackFits(kGateway, extents);
    if (tooLarge.failed()) return tooLarge;

    const mwSize dims[3] = {extents.rows, extents.cols, extents.slices};
    mxArray* output = mxCreateNumericArray_730(dimensionCount, dims, mxDOUBLE_CLASS, mxREAL);
    plhs[0] = output;
    double* target = mxGetPr(output);
    if (extents.empty()) return {};  // nothing to compute, whatever the other extents
    const NarrowedExtents size = narrowExtents(extents);
    return computeIntoOutputs(kGateway, "working memory", extents, plhs, 1, [&] {
        const ThresholdConstraintProjectionFunc projection(lowerBound);
        TV2DOn3DDenoiser denoiser(size.rows, size.cols, size.slices, &projection);
        if (!denoiser.obtainedMemory())
            return ComputeOutcome::outOfMemory(
                TV2DOn3DDenoiser::workingMemoryBytes(size.rows, size.cols, size.slices));
        denoiser.denoise(source, lambda, iterations, target);
        return ComputeOutcome::done();
    });
}

}  // namespace

void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    raiseInHost(denoiseCall(plhs, nrhs, prhs));
}
