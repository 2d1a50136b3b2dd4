// The `roughness` gateway: r = roughness(x), the isotropic total variation of x
// as a 1 x 1 double.
//
// Reads and checks x, creates the 1 x 1 output in slot 1 before measuring, and
// stores the variation sum in it. The host calls of a valid call keep the order
// the host interface was designed around (the checks' queries come first).
//
// A host may unwind out of any host call: by a C++ exception, or by longjmp,
// which runs no destructor. So no object with a destructor is alive across a
// host call (and a foreign exception meets no cleanup in our frames either):
// the work happens in measureCall, which returns its error as plain data, and
// mexFunction raises it after measureCall has returned.
#include "input_checks.h"
#include "mex_interface.h"
#include "sum_variation.h"

namespace {

constexpr const char* kGateway = "roughness";
constexpr GatewayInput kX{"First", "x"};

GatewayError measureCall(mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    GatewayError invalid = checkInputCount(kGateway, nrhs, 1, "one input (x)");
    if (!invalid.raised()) invalid = checkRealDoubleArray(kGateway, prhs[0], kX);
    if (invalid.raised()) return invalid;

    const double* data = mxGetPr(prhs[0]);
    const mwSize dimensionCount = mxGetNumberOfDimensions_730(prhs[0]);
    if (!isImageStack(dimensionCount)) return imageStackDimensionError();
    const StackExtents extents = readStackExtents(prhs[0], dimensionCount);
    // Only a slice must be indexable in 32 bits: slices are stepped with 64-bit offsets.
    const GatewayError tooLarge = checkSliceFits(kGateway, extents);
    if (tooLarge.raised()) return tooLarge;

    const mwSize dims[2] = {1, 1};
    mxArray* output = mxCreateNumericArray_730(2, dims, mxDOUBLE_CLASS, mxREAL);
    plhs[0] = output;
    double* result = mxGetPr(output);
    if (extents.empty()) {  // nothing to measure, whatever the other extents
        *result = 0.0;
        return {};
    }

    // Narrowing keeps the values: checkSliceFits bounded every extent and M·N.
    const auto rows = static_cast<std::int32_t>(extents.rows);
    const auto cols = static_cast<std::int32_t>(extents.cols);
    const auto slices = static_cast<std::int32_t>(extents.slices);
    const std::optional<double> sum = sumVariation(data, rows, cols, slices);
    if (sum) *result = *sum;
    if (!sum) {
        // The output goes too, so the failed call hands nothing back.
        mxDestroyArray(output);
        plhs[0] = nullptr;
        return outOfMemoryError(kGateway, sumVariationScratchBytes(rows, cols), "scratch memory",
                                extents);
    }
    return {};
}

}  // namespace

void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    raiseInHost(measureCall(plhs, nrhs, prhs));
}
