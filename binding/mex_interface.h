/* Our declarations of the host's extension interface, written from its public
 * documentation: the opaque array type, 64-bit extents, class and complexity
 * identifiers, the gateway signature and the few host functions the gateways call.
 *
 * The array functions with the _730 suffix take and give extents as 64-bit values;
 * the API-version export (api_version.c) tells the host that this is the interface
 * the deliverables call. */
#ifndef TVMEX_MEX_INTERFACE_H
#define TVMEX_MEX_INTERFACE_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mxArray_tag mxArray;
typedef size_t mwSize;
typedef size_t mwIndex;

typedef enum {
    mxUNKNOWN_CLASS = 0,
    mxCELL_CLASS = 1,
    mxSTRUCT_CLASS = 2,
    mxLOGICAL_CLASS = 3,
    mxCHAR_CLASS = 4,
    mxVOID_CLASS = 5,
    mxDOUBLE_CLASS = 6,
    mxSINGLE_CLASS = 7,
    mxINT8_CLASS = 8,
    mxUINT8_CLASS = 9,
    mxINT16_CLASS = 10,
    mxUINT16_CLASS = 11,
    mxINT32_CLASS = 12,
    mxUINT32_CLASS = 13,
    mxINT64_CLASS = 14,
    mxUINT64_CLASS = 15,
    mxFUNCTION_CLASS = 16
} mxClassID;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

// The stand-in host's own libraries define these functions, so for them they
// are no imports (TVMEX_STANDIN_HOST, set by standin_host/CMakeLists.txt).
#if defined(_WIN32) && !defined(TVMEX_STANDIN_HOST)
#define TVMEX_HOST_API __declspec(dllimport)
#define TVMEX_EXPORT __declspec(dllexport)
#elif defined(_WIN32)
#define TVMEX_HOST_API
#define TVMEX_EXPORT __declspec(dllexport)
#else
#define TVMEX_HOST_API
#define TVMEX_EXPORT __attribute__((visibility("default")))
#endif

#if defined(__cplusplus)
#define TVMEX_NORETURN [[noreturn]]
#else
#define TVMEX_NORETURN _Noreturn
#endif

/* Array functions (libmx). */
TVMEX_HOST_API double* mxGetPr(const mxArray* array);
/* The real data of a numeric array of any class (the single gateway reads floats). */
TVMEX_HOST_API void* mxGetData(const mxArray* array);
TVMEX_HOST_API mwSize mxGetNumberOfDimensions_730(const mxArray* array);
TVMEX_HOST_API const mwSize* mxGetDimensions_730(const mxArray* array);
TVMEX_HOST_API mxArray* mxCreateNumericArray_730(mwSize ndim, const mwSize* dims,
                                                 mxClassID classid, mxComplexity complexity);
/* The same without the zero fill: the elements are unspecified until written. */
TVMEX_HOST_API mxArray* mxCreateUninitNumericArray_730(mwSize ndim, const mwSize* dims,
                                                       mxClassID classid, mxComplexity complexity);
TVMEX_HOST_API void mxDestroyArray(mxArray* array);
TVMEX_HOST_API mxClassID mxGetClassID(const mxArray* array);
TVMEX_HOST_API bool mxIsComplex(const mxArray* array);
TVMEX_HOST_API bool mxIsSparse(const mxArray* array);
TVMEX_HOST_API size_t mxGetNumberOfElements(const mxArray* array);

/* Error functions (libmex): raise an error in the host; they never return. */
TVMEX_HOST_API TVMEX_NORETURN void mexErrMsgTxt(const char* message);
TVMEX_HOST_API TVMEX_NORETURN void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...);

/* Prints to the host's command window, as printf formats; raises no error. */
TVMEX_HOST_API int mexPrintf(const char* format, ...);

/* What every deliverable exports. */
TVMEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
TVMEX_EXPORT void mexfilerequiredapiversion(uint32_t* builtAgainstRelease, uint32_t* arrayInterfaceVersion);

#ifdef __cplusplus
}
#endif

#endif
