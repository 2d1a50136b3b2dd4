// Input checks shared by both gateways (see input_checks.h).
#include "input_checks.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Inclusive limit, held in 64 bits so that comparisons with extents and their products are
// unsigned 64-bit ones, and so that it can be printed with PRIu64.
constexpr std::uint64_t kLargestCount = 2147483647;  // 2^31 - 1, the numerical code's limit

// Returns string literals, so the pointer stays valid after the call. The void class has no case
// of its own and falls to the default with the unknown one.
const char* className(mxClassID classId) {
    switch (classId) {
        case mxCELL_CLASS: return "cell";
        case mxSTRUCT_CLASS: return "struct";
        case mxLOGICAL_CLASS: return "logical";
        case mxCHAR_CLASS: return "char";
        case mxDOUBLE_CLASS: return "double";
        case mxSINGLE_CLASS: return "single";
        case mxINT8_CLASS: return "int8";
        case mxUINT8_CLASS: return "uint8";
        case mxINT16_CLASS: return "int16";
        case mxUINT16_CLASS: return "uint16";
        case mxINT32_CLASS: return "int32";
        case mxUINT32_CLASS: return "uint32";
        case mxINT64_CLASS: return "int64";
        case mxUINT64_CLASS: return "uint64";
        case mxFUNCTION_CLASS: return "function handle";
        default: return "unknown class";
    }
}

// "a sparse double array", "an int8 array", "a complex single array", ...
void describeArray(mxClassID classId, bool complex, bool sparse, bool empty, char (&text)[64]) {
    // The longest text, "empty sparse complex function handle", has 36 characters and fits here.
    // With "an " in front and " array" behind it has 45, which fits the caller's 64.
    char kind[48];
    std::snprintf(kind, sizeof kind, "%s%s%s%s", empty ? "empty " : "", sparse ? "sparse " : "",
                  complex ? "complex " : "", className(classId));
    // "an int8", "an empty", "an unknown" but "a uint8": the article follows the sound.
    const bool vowel = kind[0] == 'a' || kind[0] == 'e' || kind[0] == 'i' || kind[0] == 'o' ||
                       (kind[0] == 'u' && kind[1] == 'n');
    std::snprintf(text, sizeof text, "%s %s array", vowel ? "an" : "a", kind);
}

// "3x4" or "3x4x2", for messages about the size of x.
void sizeText(const StackExtents& extents, char (&text)[72]) {
    // Any count other than 3 prints rows and columns only. Three 20-digit extents and two
    // separators take 62 characters, so 72 leave room for the terminator.
    if (extents.dimensionCount == 3)
        std::snprintf(text, sizeof text, "%" PRIu64 "x%" PRIu64 "x%" PRIu64,
                      static_cast<std::uint64_t>(extents.rows),
                      static_cast<std::uint64_t>(extents.cols),
                      static_cast<std::uint64_t>(extents.slices));
    else
        std::snprintf(text, sizeof text, "%" PRIu64 "x%" PRIu64,
                      static_cast<std::uint64_t>(extents.rows),
                      static_cast<std::uint64_t>(extents.cols));
}

// Classes that double() converts without loss of meaning: the numeric ones and logical.
bool convertsToDouble(mxClassID classId) {
    switch (classId) {
        case mxLOGICAL_CLASS: case mxDOUBLE_CLASS: case mxSINGLE_CLASS:
        case mxINT8_CLASS: case mxUINT8_CLASS: case mxINT16_CLASS: case mxUINT16_CLASS:
        case mxINT32_CLASS: case mxUINT32_CLASS: case mxINT64_CLASS: case mxUINT64_CLASS:
            return true;
        default:
            return false;
    }
}

// " Convert it with double(x)." and the like, or nothing where no conversion is
// obvious (complex, char, cell, struct, function handle). For an 8- or 16-bit
// image im2double also scales it to 0..1, the range lambda is usually chosen for.
void conversionHint(const char* name, mxClassID classId, bool complex, bool sparse,
                    char (&text)[128]) {
    // Set before the early return, so a caller can always append the hint with %s, where an empty
    // one adds nothing.
    text[0] = '\0';
    if (complex || !convertsToDouble(classId)) return;
    char expression[40];
    // A double that was refused and is not complex can only have been refused for being sparse, so
    // full() alone repairs it. Sparse arrays of the other classes need both steps.
    if (classId == mxDOUBLE_CLASS)
        std::snprintf(expression, sizeof expression, "full(%s)", name);
    else if (sparse)
        std::snprintf(expression, sizeof expression, "double(full(%s))", name);
    else
        std::snprintf(expression, sizeof expression, "double(%s)", name);
    // Scaling is offered only for the input named "x". A uint8 lambda just gets "Convert it with
    // double(lambda).", since rescaling a parameter would change its meaning.
    const bool image = std::strcmp(name, "x") == 0 && !sparse;
    if (image && classId == mxUINT8_CLASS)
        std::snprintf(text, sizeof text, " Convert it with %s, or im2double(x) to scale 0..255 to 0..1.",
                      expression);
    else if (image && classId == mxUINT16_CLASS)
        std::snprintf(text, sizeof text,
                      " Convert it with %s, or im2double(x) to scale 0..65535 to 0..1.", expression);
    else
        std::snprintf(text, sizeof text, " Convert it with %s.", expression);
}

// Shared end of the class checks: `empty` selects both the identifier's suffix and whether a hint
// follows. For input x of class uint8 the condition is "xNotRealDouble", and the message reads
// "First input x must be a full, real double array; it is a uint8 array." followed by the
// conversion hint.
GatewayError notRealDouble(const char* gateway, GatewayInput which, const char* requirement,
                           mxClassID classId, bool complex, bool sparse, bool empty) {
    char condition[48];
    std::snprintf(condition, sizeof condition, "%s%s", which.name, empty ? "Empty" : "NotRealDouble");
    char description[64];
    describeArray(classId, complex, sparse, empty, description);
    char hint[128] = "";
    // The one caller that passes `empty` as true has already established a full, real double, so
    // no conversion would help and the hint stays blank.
    if (!empty) conversionHint(which.name, classId, complex, sparse, hint);
    return GatewayError::identified(gateway, condition, "%s input %s must be %s; it is %s.%s",
                                    which.position, which.name, requirement, description, hint);
}

// Must hold before extents are multiplied. Otherwise a 2^32 by 2^32 slice would have a product
// that wraps to 0 in 64 bits and would pass the limit.
bool extentsFit(const StackExtents& extents) {
    return extents.rows <= kLargestCount && extents.cols <= kLargestCount &&
           extents.slices <= kLargestCount;
}

// `limit` names the product the calling check bounds, because the same message serves both the
// per-slice and the whole-stack check.
GatewayError tooLarge(const char* gateway, const StackExtents& extents, const char* limit) {
    char size[72];
    sizeText(extents, size);
    return GatewayError::identified(gateway, "tooLarge",
                                    "First input x, of size %s, is too large: every extent and %s "
                                    "must be at most %" PRIu64 ".",
                                    size, limit, kLargestCount);
}

}  // namespace

// "NaN", "Inf", "-Inf" as the hosts print them (printf's spelling differs between
// C libraries), every other value to 15 significant digits.
void valueText(double value, char (&text)[32]) {
    // NaN and the infinities are handled first so that printf never spells them. Fifteen digits
    // print 0.1 as "0.1", where 17 would show 0.10000000000000001; the longest result, such as
    // -1.23456789012345e-308, has 22 characters and fits.
    if (std::isnan(value))
        std::snprintf(text, sizeof text, "NaN");
    else if (std::isinf(value))
        std::snprintf(text, sizeof text, "%sInf", value < 0 ? "-" : "");
    else
        std::snprintf(text, sizeof text, "%.15g", value);
}

GatewayError checkInputCount(const char* gateway, int nrhs, int required, const char* what) {
    if (nrhs >= required) return {};
    return GatewayError::identified(gateway, "notEnoughInputs", "Expected %s; the call gave %d.", what,
                                    nrhs);
}

GatewayError checkInputCountAtMost(const char* gateway, int nrhs, int most, const char* what) {
    if (nrhs <= most) return {};
    return GatewayError::identified(gateway, "tooManyInputs", "Expected %s; the call gave %d.", what,
                                    nrhs);
}

// The element count is not looked at: an empty double array passes, and an empty uint8 array is
// reported as "a uint8 array" under NotRealDouble.
GatewayError checkRealDoubleArray(const char* gateway, const mxArray* input, GatewayInput which) {
    const mxClassID classId = mxGetClassID(input);
    const bool complex = mxIsComplex(input);
    const bool sparse = mxIsSparse(input);
    if (classId == mxDOUBLE_CLASS && !complex && !sparse) return {};
    return notRealDouble(gateway, which, "a full, real double array", classId, complex, sparse, false);
}

// Differs from checkRealDoubleArray only in accepting single. The hint for a refused class still
// suggests double(x), which this check accepts too.
GatewayError checkRealFloatingArray(const char* gateway, const mxArray* input, GatewayInput which) {
    const mxClassID classId = mxGetClassID(input);
    const bool complex = mxIsComplex(input);
    const bool sparse = mxIsSparse(input);
    if ((classId == mxDOUBLE_CLASS || classId == mxSINGLE_CLASS) && !complex && !sparse) return {};
    return notRealDouble(gateway, which, "a full, real double or single array", classId, complex,
                         sparse, false);
}

namespace {

// The value checks, with the number of elements read once.
GatewayError checkRealDoubleElements(const char* gateway, const mxArray* input, GatewayInput which,
                                     bool scalar) {
    const mxClassID classId = mxGetClassID(input);
    const bool complex = mxIsComplex(input);
    const bool sparse = mxIsSparse(input);
    const char* requirement = "a full, real double array with at least one element";
    // Class comes before count, so an empty int8 input is reported as NotRealDouble and not as
    // Empty.
    if (classId != mxDOUBLE_CLASS || complex || sparse)
        return notRealDouble(gateway, which, requirement, classId, complex, sparse, false);
    const std::uint64_t count = mxGetNumberOfElements(input);
    // Same builder with `empty` set: for lambda the condition becomes "lambdaEmpty" and the text
    // says "it is an empty double array".
    if (count == 0) return notRealDouble(gateway, which, requirement, classId, complex, sparse, true);
    // Without `scalar`, any count from one up is accepted, since only the first element is going
    // to be read.
    if (!scalar || count == 1) return {};
    char condition[48];
    std::snprintf(condition, sizeof condition, "%sNotScalar", which.name);
    return GatewayError::identified(gateway, condition,
                                    "%s input %s must be a real double scalar; it has %" PRIu64
                                    " elements.",
                                    which.position, which.name, count);
}

}  // namespace

GatewayError checkRealDoubleValue(const char* gateway, const mxArray* input, GatewayInput which) {
    return checkRealDoubleElements(gateway, input, which, false);
}

GatewayError checkRealDoubleScalar(const char* gateway, const mxArray* input, GatewayInput which) {
    return checkRealDoubleElements(gateway, input, which, true);
}

// Takes the number already read by the caller, so the range test itself stays there and this only
// words the refusal.
GatewayError invalidValue(const char* gateway, GatewayInput which, const char* requirement,
                          double value) {
    char condition[48];
    std::snprintf(condition, sizeof condition, "%sInvalid", which.name);
    char given[32];
    valueText(value, given);
    return GatewayError::identified(gateway, condition, "%s input %s must be %s; it is %s.",
                                    which.position, which.name, requirement, given);
}

// Row vectors, column vectors and scalars count as 2-D in the host, so they pass.
bool isImageStack(mwSize dimensionCount) { return dimensionCount == 2 || dimensionCount == 3; }

GatewayError imageStackDimensionError() {
    return GatewayError::plain("First input x must be either 2D or 3D.");
}

// Call only once isImageStack has accepted dimensionCount: the first two extents are read
// unconditionally.
StackExtents readStackExtents(const mxArray* stack, mwSize dimensionCount) {
    // Slices start at 1 so that a 2-D image is not taken for empty and M*N*P equals M*N.
    StackExtents extents{dimensionCount, 0, 0, 1};
    extents.rows = mxGetDimensions_730(stack)[0];
    extents.cols = mxGetDimensions_730(stack)[1];
    if (dimensionCount == 3) extents.slices = mxGetDimensions_730(stack)[2];
    return extents;
}

GatewayError checkSliceFits(const char* gateway, const StackExtents& extents) {
    if (extents.empty()) return {};
    // The order matters: extentsFit short-circuits, so the product is formed only from factors
    // that cannot overflow it. A 50000x50000 slice has 2500000000 elements and is refused.
    if (!extentsFit(extents) || extents.rows * extents.cols > kLargestCount)
        return tooLarge(gateway, extents, "the element count of each slice (M*N)");
    return {};
}

// Stricter than checkSliceFits: 40000x40000x10 passes there with 1600000000 elements per slice,
// but is refused here for 16000000000 in total.
GatewayError checkStackFits(const char* gateway, const StackExtents& extents) {
    if (extents.empty()) return {};
    // Each product stays below 2^62 once its factors are known to fit.
    if (!extentsFit(extents) || extents.rows * extents.cols > kLargestCount ||
        extents.rows * extents.cols * extents.slices > kLargestCount)
        return tooLarge(gateway, extents, "the element count (M*N*P)");
    return {};
}

// `bytes` is printed as the caller computed it; the extents serve only to state the size of x.
GatewayError outOfMemoryError(const char* gateway, std::uint64_t bytes, const char* memory,
                              const StackExtents& extents) {
    char size[72];
    sizeText(extents, size);
    return GatewayError::identified(gateway, "outOfMemory",
                                    "Out of memory: x, of size %s, needs %" PRIu64 " bytes of %s.",
                                    size, bytes, memory);
}

// The bounds are exclusive and lie one beyond the 32-bit range below and above, so fractions that
// truncate into range are kept: -2147483648.5 gives -2147483648 and 2147483647.9 gives 2147483647,
// while 2147483648.0 gives INT32_MIN. A result of INT32_MIN therefore does not tell a genuine
// minimum from a value that did not fit.
std::int32_t truncateToInt32(double value) {
    // Both bounds are exact doubles; NaN fails both comparisons.
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}
