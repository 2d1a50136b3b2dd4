// A plug-in built exactly as the deliverables are, whose gateway raises a host
// error while an object of its own with a destructor is alive, before the module
// has thrown any exception itself. A host that unwinds its errors as C++
// exceptions must pass through this frame, run the destructor and reach its call
// site: the module's C++ runtime has to share the host's unwinder for that.
#include "mex_interface.h"

namespace {

class ScratchArray {
public:
    ScratchArray() : array_(mxCreateNumericArray_730(2, kExtents, mxDOUBLE_CLASS, mxREAL)) {}
    ~ScratchArray() { mxDestroyArray(array_); }
    ScratchArray(const ScratchArray&) = delete;
    ScratchArray& operator=(const ScratchArray&) = delete;

private:
    static constexpr mwSize kExtents[2] = {1, 1};
    mxArray* array_;
};

}  // namespace

void mexFunction(int /*nlhs*/, mxArray* /*plhs*/[], int /*nrhs*/, const mxArray* /*prhs*/[]) {
    const ScratchArray pending;
    mexErrMsgIdAndTxt("probe:raised", "raised with a cleanup pending");
}
