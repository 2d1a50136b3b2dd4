// libmx of the stand-in host: the array functions of mex_interface.h, each
// recorded in the current call's log.
//
// As in the real host, creating an array that cannot be had raises a host error
// instead of returning null; the error is raised only after every object of this
// file is gone, since the raise may unwind by longjmp.
#include <cstdio>
#include <string>

#include "mx_array.h"
#include "raise_hook.h"

namespace {

void record(const char* function, const mxArray* array, std::string arguments = {}) {
    if (standin::CallContext* context = standin::CallContext::current())
        context->record(function, array, std::move(arguments));
}

// The arguments of a create call as the log shows them: "2, [1 1], 6, 0".
std::string createArguments(mwSize ndim, const mwSize* dims, mxClassID classId,
                            mxComplexity complexity) {
    standin::Extents extents(dims, dims + (dims != nullptr ? ndim : 0));
    return std::to_string(ndim) + ", " + standin::detail::extentsText(extents) + ", " +
           std::to_string(classId) + ", " + std::to_string(complexity);
}

// Creates and hands the array to the current call; on failure writes the reason
// into `message` and returns null.
mxArray* createForCall(mwSize ndim, const mwSize* dims, mxClassID classId,
                       mxComplexity complexity, standin::detail::DataFill fill,
                       char (&message)[256]) {
    std::string failure;
    const standin::Extents extents(dims, dims + (dims != nullptr ? ndim : 0));
    standin::ArrayPtr array = standin::detail::tryMakeArray(classId, extents, complexity, &failure, fill);
    if (!array) {
        std::snprintf(message, sizeof message, "Cannot create the array: %s.", failure.c_str());
        return nullptr;
    }
    mxArray* created = array.get();
    if (standin::CallContext* context = standin::CallContext::current())
        context->adoptCreated(std::move(array));
    else
        array.release();  // outside a call the creator owns it
    return created;
}

}  // namespace

extern "C" {

double* mxGetPr(const mxArray* array) {
    record("mxGetPr", array);
    return static_cast<double*>(standin::realData(*array));
}

void* mxGetData(const mxArray* array) {
    record("mxGetData", array);
    return standin::realData(*array);
}

mwSize mxGetNumberOfDimensions_730(const mxArray* array) {
    record("mxGetNumberOfDimensions_730", array);
    return standin::extentsOf(*array).size();
}

const mwSize* mxGetDimensions_730(const mxArray* array) {
    record("mxGetDimensions_730", array);
    return standin::extentsOf(*array).data();
}

mxArray* mxCreateNumericArray_730(mwSize ndim, const mwSize* dims, mxClassID classid,
                                  mxComplexity complexity) {
    char message[256];
    mxArray* created = createForCall(ndim, dims, classid, complexity, standin::detail::DataFill::zeros, message);
    record("mxCreateNumericArray_730", created, createArguments(ndim, dims, classid, complexity));
    if (created == nullptr) standin::raiseThroughHook("mxCreateNumericArray_730", "standin:cannotCreateArray", message);
    return created;
}

mxArray* mxCreateUninitNumericArray_730(mwSize ndim, const mwSize* dims, mxClassID classid,
                                        mxComplexity complexity) {
    char message[256];
    mxArray* created = createForCall(ndim, dims, classid, complexity, standin::detail::DataFill::fresh, message);
    record("mxCreateUninitNumericArray_730", created, createArguments(ndim, dims, classid, complexity));
    if (created == nullptr)
        standin::raiseThroughHook("mxCreateUninitNumericArray_730", "standin:cannotCreateArray", message);
    return created;
}

void mxDestroyArray(mxArray* array) {
    record("mxDestroyArray", array);
    if (array == nullptr) return;
    standin::CallContext* context = standin::CallContext::current();
    if (context == nullptr) {
        delete array;
    } else if (!context->destroyIfCreated(array)) {
        // An input or an array of another call belongs to the host: keep it.
        context->fault("mxDestroyArray on an array this call did not create");
    }
}

mxClassID mxGetClassID(const mxArray* array) {
    record("mxGetClassID", array);
    return standin::classOf(*array);
}

bool mxIsComplex(const mxArray* array) {
    record("mxIsComplex", array);
    return standin::isComplex(*array);
}

bool mxIsSparse(const mxArray* array) {
    record("mxIsSparse", array);
    return standin::isSparse(*array);
}

size_t mxGetNumberOfElements(const mxArray* array) {
    record("mxGetNumberOfElements", array);
    return static_cast<size_t>(standin::elementCount(*array));
}

}  // extern "C"
