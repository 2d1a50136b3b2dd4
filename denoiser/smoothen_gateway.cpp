// The `smoothen` gateway: y = smoothen(x, lambda, iterations[, lowerBound]).
//
// Reads and checks the inputs, creates the output of the size of x in slot 1,
// and lets the slice-wise denoiser write the result straight into it. The host
// calls of a valid call keep the order the host interface was designed around
// (the checks' queries come first).
//
// A host may unwind out of any host call: by a C++ exception, or by longjmp,
// which runs no destructor. So no object with a destructor is alive across a
// host call (and a foreign exception meets no cleanup in our frames either):
// the work happens in denoiseCall, which returns its error as plain data, and
// mexFunction raises it after denoiseCall has returned.
#include "constraint_projection.h"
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
    if (!error.raised()) error = checkRealDoubleArray(kGateway, prhs[0], kX);
    if (!error.raised()) error = checkRealDoubleValue(kGateway, prhs[1], kLambda);
    if (!error.raised()) error = checkRealDoubleValue(kGateway, prhs[2], kIterations);
    if (!error.raised() && nrhs >= 4) error = checkRealDoubleValue(kGateway, prhs[3], kLowerBound);
    return error;
}

GatewayError denoiseCall(mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const GatewayError invalid = checkInputs(nrhs, prhs);
    if (invalid.raised()) return invalid;

    const double* source = mxGetPr(prhs[0]);
    const double lambda = mxGetPr(prhs[1])[0];
    const std::int32_t iterations = truncateToInt32(mxGetPr(prhs[2])[0]);
    const mwSize dimensionCount = mxGetNumberOfDimensions_730(prhs[0]);
    const double lowerBound = nrhs >= 4 ? mxGetPr(prhs[3])[0] : 0.0;
    if (!isImageStack(dimensionCount)) return imageStackDimensionError();
    const StackExtents extents = readStackExtents(prhs[0], dimensionCount);
    const GatewayError tooLarge = checkStackFits(kGateway, extents);
    if (tooLarge.raised()) return tooLarge;

    const mwSize dims[3] = {extents.rows, extents.cols, extents.slices};
    mxArray* output = mxCreateNumericArray_730(dimensionCount, dims, mxDOUBLE_CLASS, mxREAL);
    plhs[0] = output;
    double* target = mxGetPr(output);
    if (extents.empty()) return {};  // nothing to compute, whatever the other extents

    // Narrowing keeps the values: checkStackFits bounded every extent and M·N·P.
    const auto rows = static_cast<std::int32_t>(extents.rows);
    const auto cols = static_cast<std::int32_t>(extents.cols);
    const auto slices = static_cast<std::int32_t>(extents.slices);
    const ThresholdConstraintProjectionFunc projection(lowerBound);
    bool outOfMemory = false;
    {
        TV2DOn3DDenoiser denoiser(rows, cols, slices, &projection);
        outOfMemory = !denoiser.obtainedMemory();
        if (!outOfMemory) denoiser.denoise(source, lambda, iterations, target);
    }
    if (outOfMemory) {
        // After the denoiser is gone: a host call may unwind, and nothing of ours
        // may be alive then. The output goes too, so the failed call hands nothing
        // back.
        mxDestroyArray(output);
        plhs[0] = nullptr;
        return outOfMemoryError(kGateway, TV2DOn3DDenoiser::workingMemoryBytes(rows, cols, slices),
                                "working memory", extents);
    }
    return {};
}

}  // namespace

void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    raiseInHost(denoiseCall(plhs, nrhs, prhs));
}
