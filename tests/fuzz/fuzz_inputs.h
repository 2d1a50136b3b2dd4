// Decoding of a fuzzer's bytes into one call of a deliverable: how many outputs,
// how the host unwinds, and 0-6 (or more) inputs of any class, complexity and sparsity,
// with 0-5 requested dimensions, extents from 0 to beyond 2^63 and values that
// include NaN, infinities, huge and negative numbers.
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

// One input before it becomes a host array.
struct InputPlan {
    mxClassID classId = mxDOUBLE_CLASS;
    bool complex = false;
    bool sparse = false;
    standin::Extents extents;    // as requested; the host normalises them
    std::vector<double> values;  // real doubles only, cycled over the elements
};

struct CallPlan {
    int nlhs = 1;
    standin::RaiseMode mode = standin::RaiseMode::cppException;
    std::vector<InputPlan> inputs;
};

// Elements a host array built for the fuzzer may hold.
inline constexpr std::uint64_t kMaxElements = 256;

// 0 to maxInputs inputs (denoiseTV's checkCall asks for up to eight, short of its state).
CallPlan decodeCall(ByteReader& reader, int maxInputs = 6);

// Element count of the normalised array, or UINT64_MAX when it exceeds 64 bits.
std::uint64_t elementCountOf(const standin::Extents& extents);

// Halves the largest extents until the array has at most `maxCount` elements.
void shrink(InputPlan& plan, std::uint64_t maxCount = kMaxElements);

// Shapes every input as a host can hold it: element counts within 64 bits, and
// only full real double arrays beyond kMaxElements (those are built without data).
void makeBuildable(CallPlan& call);

// The host array: full real double arrays beyond kMaxElements without data.
standin::ArrayPtr buildArray(const InputPlan& plan);

}  // namespace fuzzing
