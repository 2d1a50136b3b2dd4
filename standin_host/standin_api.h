// The stand-in host's own side, for tests and the loader: creating and reading
// host arrays, and the per-thread context of one call into a deliverable.
//
// The deliverables see only the C interface of mex_interface.h; everything here
// is what a real host keeps to itself: array storage, the record of which host
// functions a call used, which arrays it created, and how errors unwind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mex_interface.h"
#include "raise_hook.h"

namespace standin {

// Owning handle of a host array; arrays handed to a deliverable as inputs and the
// outputs a call returns are held this way.
struct ArrayDeleter {
    void operator()(mxArray* array) const noexcept;
};
using ArrayPtr = std::unique_ptr<mxArray, ArrayDeleter>;
using Extents = std::vector<mwSize>;

// Arrays are shaped as the real host shapes them: at least two dimensions, and no
// trailing extents of 1 beyond the second (a 3 x 4 x 1 request gives a 3 x 4 array).
//
// A zero-filled array of any class: the numeric classes, logical, char (16-bit
// units), cell and struct (with empty elements). `complexity` adds imaginary data.
ArrayPtr makeArray(mxClassID classId, const Extents& extents, mxComplexity complexity = mxREAL);
// A sparse double or logical array of rows x cols with room for `capacity` stored
// values (mxGetPr gives those values).
ArrayPtr makeSparse(mwSize rows, mwSize cols, mwSize capacity, mxClassID classId = mxDOUBLE_CLASS,
                    mxComplexity complexity = mxREAL);
// A real double array with these extents whose data are never obtained: mxGetPr
// gives a null pointer. For size-limit cases that must be refused before any
// element is read.
ArrayPtr makeUnbacked(const Extents& extents);
// A real double array holding `values` in column-major order (count must match).
ArrayPtr makeDoubles(const Extents& extents, const std::vector<double>& values);
ArrayPtr makeScalar(double value);

// What an uninitialised create (mxCreateUninitNumericArray_730) leaves in an
// array's data. By default every 32-bit word is kFreshWord, a NaN both as a double
// and as a single that no computation forms, so a test sees each element a
// deliverable left unwritten; a benchmark turns the fill off and gets what malloc
// gives, as from a real host. Process-wide.
constexpr std::uint32_t kFreshWord = 0x7FF47FF4u;
void setFreshFill(bool pattern);
// Whether `value` holds the bits of the fresh fill.
bool isFreshPattern(double value);

mxClassID classOf(const mxArray& array);
bool isComplex(const mxArray& array);
bool isSparse(const mxArray& array);
const Extents& extentsOf(const mxArray& array);
std::uint64_t elementCount(const mxArray& array);
// Bytes of one element of the real (or imaginary) data; 0 for cell and struct.
std::size_t elementBytes(mxClassID classId);
// Real and imaginary data (null when empty, unbacked, or not numeric-like).
void* realData(const mxArray& array);
void* imagData(const mxArray& array);
// The elements of a real double array.
std::vector<double> doublesOf(const mxArray& array);

// Host arrays alive in the whole process, however they were created.
std::int64_t liveArrayCount();

// One host function called by a deliverable: its name, the array it was called on
// ("in1", "in2", ... for the inputs, "new1", "new2", ... for the arrays created in
// this call, in creation order, "other" for any other, empty for none), and for
// array creation and errors its arguments.
struct HostCall {
    std::string function;
    std::string array;
    std::string arguments;

    // "mxGetPr(in1)", "mxCreateNumericArray_730(2, [1 1], 6, 0) -> new1", ...
    std::string text() const;
};

// Called by the host to raise an error in the caller of mexFunction; it must not
// return (the host aborts if it does). It unwinds either by throwing in the
// loader's own runtime or by longjmp to the loader's call site.
using RaiseCallback = void (*)(const char* identifier, const char* message, void* userData);

// The host's state for one call of mexFunction on the current thread. The loader
// constructs it around the call; the host functions find it through current().
// Threads do not share contexts, so concurrent calls on different threads keep
// separate logs and arrays.
class CallContext {
public:
    CallContext(const mxArray* const* inputs, int inputCount, RaiseCallback raise, void* raiseData);
    ~CallContext();  // destroys any array still held, restores the previous context
    CallContext(const CallContext&) = delete;
    CallContext& operator=(const CallContext&) = delete;

    static CallContext* current() noexcept;

    const std::vector<HostCall>& log() const { return log_; }
    const std::vector<std::string>& faults() const { return faults_; }
    bool raised() const { return raised_; }
    const std::string& errorIdentifier() const { return errorIdentifier_; }
    const std::string& errorMessage() const { return errorMessage_; }

    // Hands an array created in this call over to the caller (null if it is not one).
    ArrayPtr takeCreated(const mxArray* array);
    bool isCreated(const mxArray* array) const;
    // Destroys every created array still held; returns how many there were.
    int destroyCreated();

    // For the host functions.
    void record(const char* function, const mxArray* array, std::string arguments = {});
    void adoptCreated(ArrayPtr array);
    // Destroys an array created in this call; false if it is not one.
    bool destroyIfCreated(mxArray* array);
    void fault(std::string description);

private:
    // Records a host error of this call and runs the raise callback, which does
    // not return (if it does, the hook ends the process).
    static void onRaise(const char* function, const char* identifier, const char* message,
                        void* context);
    std::string roleOf(const mxArray* array) const;

    const mxArray* const* inputs_;
    int inputCount_;
    RaiseCallback raise_;
    void* raiseData_;
    CallContext* previous_;
    RaiseHook previousHook_;
    std::vector<HostCall> log_;
    std::vector<std::string> faults_;
    std::vector<ArrayPtr> created_;        // still held by the host
    std::vector<const mxArray*> ordinal_;  // every array created, in order, for names
    bool raised_ = false;
    std::string errorIdentifier_;
    std::string errorMessage_;
};

}  // namespace standin
