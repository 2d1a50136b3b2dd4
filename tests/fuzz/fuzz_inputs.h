// Decoding of a fuzzer's bytes into one call of a deliverable: how many outputs,
// how the host unwinds, and 0-6 (or more) inputs of any class, complexity and sparsity,
// with 0-5 requested dimensions, extents from 0 to beyond 2^63 and values that
// include NaN, infinities, huge and negative numbers.
//
// denoiseTV's calls come in two forms. Bytes that begin with kWideCall are a wide
// call: up to 16 inputs and 7 outputs, every input's extents either its own or
// taken from x's (a lambda per element, a state's fields and progress), so that
// every row of the extension's input table and the state are reached. Any other
// first byte begins the older narrow call of up to 8 inputs and 2 outputs, which
// the committed corpus was found in and still decodes to.
//
// Arrays stay small: a real double array with more elements than a small cap is
// built without data (the gateway must refuse it before reading one), and any
// other array that large has its extents shrunk until it fits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "standin_api.h"
#include "mex_module.h"

namespace fuzzing {

// The fuzzer's bytes, consumed from the front; zeros once they run out.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }
    std::uint8_t peek() const { return position_ < size_ ? data_[position_] : 0; }
    std::uint64_t word() {
        std::uint64_t value = 0;
        for (int b = 0; b < 8; ++b) value = value << 8 | byte();
        return value;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

// Where an input's extents come from: its own bytes, or x's extents as a
// lambda per element (x), a state's dual or extrapolated field M x N x P x 2 or
// x 3 (field2, field3), or its progress 3 x P or 3 x 1 (progressPerSlice, progressOne).
enum class ExtentsFrom : std::uint8_t { own, x, field2, field3, progressPerSlice, progressOne };

// Elements a host array built for the fuzzer may hold.
inline constexpr std::uint64_t kMaxElements = 256;

// One input before it becomes a host array.
struct InputPlan {
    mxClassID classId = mxDOUBLE_CLASS;
    bool complex = false;
    bool sparse = false;
    standin::Extents extents;    // as requested; the host normalises them
    std::vector<double> values;  // real doubles only, cycled over the elements
    ExtentsFrom from = ExtentsFrom::own;
    // Elements it may hold with data: a state's field holds up to three per element of x.
    std::uint64_t cap() const { return from == ExtentsFrom::own ? kMaxElements : 4 * kMaxElements; }
};

struct CallPlan {
    int nlhs = 1;
    standin::RaiseMode mode = standin::RaiseMode::cppException;
    std::vector<InputPlan> inputs;
};

// 0 to maxInputs inputs (denoiseTV's checkCall asks for up to eight, short of its state).
CallPlan decodeCall(ByteReader& reader, int maxInputs = 6);

inline constexpr std::uint8_t kWideCall = 0xFE;

// denoiseTV's call: the wide form after kWideCall, else the narrow one (eight inputs).
CallPlan decodeDenoiseTVCall(ByteReader& reader);

// Gives every input whose extents come from x the extents x now has (after x was
// shaped or shrunk), shrunk to what it can be built with.
void followX(CallPlan& call);

// Element count of the normalised array, or UINT64_MAX when it exceeds 64 bits.
std::uint64_t elementCountOf(const standin::Extents& extents);

// Halves the largest extents until the array has at most `maxCount` elements.
void shrink(InputPlan& plan, std::uint64_t maxCount);
void shrink(InputPlan& plan);  // to its cap()

// Shapes every input as a host can hold it: element counts within 64 bits, and
// only full real double arrays beyond their cap() (those are built without data).
void makeBuildable(CallPlan& call);

// The host array: full real double arrays beyond their cap() without data.
standin::ArrayPtr buildArray(const InputPlan& plan);

}  // namespace fuzzing
