// A plug-in that misuses the host interface on request, to show that the
// stand-in host notices what a real host would suffer from. Input 1 holds the
// code of the misuse; TVMEX_TEST_RELEASE sets the release it reports.
#include <stdexcept>

#include "mex_interface.h"

namespace {

enum Misuse {
    kReturnTheInput = 1,       // an input handed back as an output
    kDestroyTheInput = 2,      // an input destroyed
    kLeaveAnArray = 3,         // an array created and neither returned nor destroyed
    kRaiseAfterAssigning = 4,  // an error raised with an output already in slot 1
    kMalformedIdentifier = 5,  // an error identifier not in the host's form
    kThrow = 6,                // a C++ exception out of mexFunction
    kAssignPastTheOutputs = 7, // slot 2 assigned in a call of one output
};

}  // namespace

void mexFunction(int, mxArray* plhs[], int, const mxArray* prhs[]) {
    const mwSize one[2] = {1, 1};
    switch (static_cast<int>(mxGetPr(prhs[0])[0])) {
        case kReturnTheInput:
            plhs[0] = const_cast<mxArray*>(prhs[0]);
            return;
        case kDestroyTheInput:
            mxDestroyArray(const_cast<mxArray*>(prhs[0]));
            return;
        case kLeaveAnArray:
            plhs[0] = mxCreateNumericArray_730(2, one, mxDOUBLE_CLASS, mxREAL);
            mxCreateNumericArray_730(2, one, mxINT8_CLASS, mxREAL);
            return;
        case kRaiseAfterAssigning:
            plhs[0] = mxCreateNumericArray_730(2, one, mxDOUBLE_CLASS, mxREAL);
            mexErrMsgIdAndTxt("test:raised", "raised with %d output assigned", 1);
        case kMalformedIdentifier:
            mexErrMsgIdAndTxt("not an identifier", "raised");
        case kThrow:
            throw std::runtime_error("thrown by the plug-in");
        case kAssignPastTheOutputs:
            plhs[0] = mxCreateNumericArray_730(2, one, mxDOUBLE_CLASS, mxREAL);
            plhs[1] = mxCreateNumericArray_730(2, one, mxDOUBLE_CLASS, mxREAL);
            return;
        default:
            return;
    }
}

void mexfilerequiredapiversion(uint32_t* builtAgainstRelease, uint32_t* arrayInterfaceVersion) {
    *builtAgainstRelease = TVMEX_TEST_RELEASE;
    *arrayInterfaceVersion = 0x7300000;
}
