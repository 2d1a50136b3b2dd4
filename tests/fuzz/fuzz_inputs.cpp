// Decoding of fuzzer bytes into calls (see fuzz_inputs.h).
#include "fuzz_inputs.h"

#include "double_bits.h"

#include <algorithm>
#include <limits>

namespace fuzzing {

namespace {

// Turns a stream of fuzzer bytes into a plan of a call and then into the arrays passed to it. A
// decoder reads the call's shape first and then its inputs in order, so each byte's meaning
// depends on those before it. makeBuildable then cuts extents to what can be built and lets
// followX copy the first input's shape to inputs that ask for it. It has to run before buildArray,
// which returns null for an array over its cap unless that array is a full real double.
constexpr mxClassID kOtherClasses[] = {
    mxSINGLE_CLASS, mxINT8_CLASS,  mxUINT8_CLASS,   mxINT16_CLASS, mxUINT16_CLASS,
    mxINT32_CLASS,  mxUINT32_CLASS, mxINT64_CLASS,  mxUINT64_CLASS, mxLOGICAL_CLASS,
    mxCHAR_CLASS,   mxCELL_CLASS,   mxSTRUCT_CLASS, mxDOUBLE_CLASS,
};

// Extents where 32- and 64-bit arithmetic part ways, and square roots of 2^31.
constexpr std::uint64_t kLargeExtents[] = {
    46340,       46341,       65535,       65536,       2147483646,  2147483647,
    2147483648,  2147483649,  4294967295,  4294967296,  4294967297,  std::uint64_t{1} << 46,
    std::uint64_t{1} << 62, std::uint64_t{1} << 63, 0xFFFFFFFFFFFFFFFFu,
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// The values around 2^31 straddle the range of a 32-bit count. 9007199254740993 is 2^53 + 1, which
// no double holds, so it is stored as 2^53.
const double kSpecialValues[] = {
    0.0,   -0.0,  kNaN,          kInf,           -kInf,         1e308,       -1e308,
    2.9,   -2.9,  0.5,           1e10,           -1e10,         2147483647.0, 2147483648.0,
    -2147483648.0, -2147483649.0, 4.9406564584124654e-324, 2.2250738585072014e-308,
    9007199254740993.0, 1e-300, 33.5, 64.0,
};

// The range test needs the integer class ids to be contiguous, from int8 to uint64.
bool isNumeric(mxClassID classId) {
    return classId == mxDOUBLE_CLASS || classId == mxSINGLE_CLASS ||
           (classId >= mxINT8_CLASS && classId <= mxUINT64_CLASS);
}

double decodeValue(ByteReader& reader) {
    const std::uint8_t choice = reader.byte();
    if (choice < 128) return (static_cast<int>(choice) - 64) / 8.0;  // -8 .. 7.875 in steps of 1/8
    if (choice < 255) return kSpecialValues[choice % std::size(kSpecialValues)];
    return doubleFromBits(reader.word());  // any double at all
}

InputPlan decodeInput(ByteReader& reader) {
    InputPlan plan;
    const std::uint8_t kind = reader.byte();
    // A kind of 160 gives 160 % 14 = 6, which is uint32.
    plan.classId = kind < 160 ? mxDOUBLE_CLASS : kOtherClasses[kind % std::size(kOtherClasses)];
    const std::uint8_t flags = reader.byte();
    plan.complex = (flags & 1) != 0 && isNumeric(plan.classId);
    plan.sparse = (flags & 2) != 0 &&
                  (plan.classId == mxDOUBLE_CLASS || plan.classId == mxLOGICAL_CLASS);
    // A sparse input always has two extents; others have 0 to 5, and normalised pads the short
    // ones.
    const int dimensions = plan.sparse ? 2 : (flags >> 2) % 6;
    for (int d = 0; d < dimensions; ++d) {
        const std::uint8_t e = reader.byte();
        // Mostly 0-4; then up to 23, long enough for the vector loops and their tails.
        plan.extents.push_back(e < 160 ? e % 5
                               : e < 224 ? e % 24
                                         : kLargeExtents[e % std::size(kLargeExtents)]);
    }
    // At least one value is always decoded, because buildArray takes an index modulo the number of
    // values.
    const int valueCount = 1 + reader.byte() % 8;
    for (int v = 0; v < valueCount; ++v) plan.values.push_back(decodeValue(reader));
    return plan;
}

// A wide call's input: a byte that says where its extents come from, then an input
// as in the narrow call (whose extents count only where they are its own).
InputPlan decodeWideInput(ByteReader& reader) {
    constexpr ExtentsFrom kFrom[] = {ExtentsFrom::own,    ExtentsFrom::own,    ExtentsFrom::own,
                                     ExtentsFrom::x,      ExtentsFrom::field2, ExtentsFrom::field3,
                                     ExtentsFrom::progressPerSlice, ExtentsFrom::progressOne};
    const ExtentsFrom from = kFrom[reader.byte() % std::size(kFrom)];
    InputPlan plan = decodeInput(reader);
    // A sparse input keeps its own two extents, since followX could otherwise give it four.
    if (!plan.sparse) plan.from = from;
    return plan;
}

// Brings extents to the form where at least two are present and no trailing 1 follows the second:
// {} becomes {1, 1} and {4, 5, 1, 1} becomes {4, 5}, while {2, 1, 3} stays.
standin::Extents normalised(standin::Extents extents) {
    while (extents.size() < 2) extents.push_back(1);
    while (extents.size() > 2 && extents.back() == 1) extents.pop_back();
    return extents;
}

}  // namespace

// One byte carries three choices as mixed-radix digits. With maxInputs 8, a shape of 100 gives 100
// % 9 = 1 input, 11 % 3 = 2 outputs and 3 % 2 = 1, the long jump.
CallPlan decodeCall(ByteReader& reader, int maxInputs) {
    CallPlan call;
    const std::uint8_t shape = reader.byte();
    const int choices = maxInputs + 1;
    const int inputCount = shape % choices;
    call.nlhs = (shape / choices) % 3;
    call.mode = (shape / (3 * choices)) % 2 == 0 ? standin::RaiseMode::cppException
                                                : standin::RaiseMode::longJump;
    for (int k = 0; k < inputCount; ++k) call.inputs.push_back(decodeInput(reader));
    return call;
}

CallPlan decodeDenoiseTVCall(ByteReader& reader) {
    // The marker is only peeked at, so in a narrow call the same byte still serves decodeCall as
    // its shape.
    if (reader.peek() != kWideCall) return decodeCall(reader, 8);
    reader.byte();
    CallPlan call;
    call.inputs.resize(reader.byte() % 17);  // 0 to 16: one more than the extension takes
    const std::uint8_t outputs = reader.byte();
    // The low three bits give 0 to 7 outputs and the next bit the raise mode: 13 means 5 outputs
    // and the long jump.
    call.nlhs = outputs % 8;
    call.mode = (outputs >> 3) % 2 == 0 ? standin::RaiseMode::cppException : standin::RaiseMode::longJump;
    for (InputPlan& input : call.inputs) input = decodeWideInput(reader);
    return call;
}

// Starts at the second input, so the first never follows itself. For x of {4, 5} there is one
// slice, and field2 becomes {4, 5, 1, 2}.
void followX(CallPlan& call) {
    if (call.inputs.empty()) return;
    const standin::Extents x = normalised(call.inputs[0].extents);
    const mwSize slices = x.size() > 2 ? x[2] : 1;
    const bool empty = elementCountOf(x) == 0;
    for (std::size_t k = 1; k < call.inputs.size(); ++k) {
        InputPlan& input = call.inputs[k];
        switch (input.from) {
            case ExtentsFrom::own: continue;
            case ExtentsFrom::x: input.extents = x; break;
            case ExtentsFrom::field2: input.extents = {x[0], x[1], slices, 2}; break;
            case ExtentsFrom::field3: input.extents = {x[0], x[1], slices, 3}; break;
            case ExtentsFrom::progressPerSlice: input.extents = {3, empty ? 0 : slices}; break;
            case ExtentsFrom::progressOne: input.extents = {3, 1}; break;
        }
        const bool realDouble = input.classId == mxDOUBLE_CLASS && !input.complex;
        // The copied extents can exceed what this input's class allows even when x itself fits, so
        // the limit is applied again.
        shrink(input, realDouble ? std::numeric_limits<std::uint64_t>::max() - 1 : input.cap());
    }
}

std::uint64_t elementCountOf(const standin::Extents& extents) {
    const standin::Extents shaped = normalised(extents);
    // Zero is looked for first: it makes the count 0 however large the other extents are, and
    // keeps the division below from dividing by zero.
    if (std::find(shaped.begin(), shaped.end(), 0u) != shaped.end()) return 0;
    std::uint64_t count = 1;
    for (const mwSize e : shaped) {
        // The count saturates instead of wrapping: for {2^63, 2}, 2^63 exceeds the maximum divided
        // by 2.
        if (count > std::numeric_limits<std::uint64_t>::max() / e) return std::numeric_limits<std::uint64_t>::max();
        count *= e;
    }
    return count;
}

// Halves the largest extent until the count fits, keeping the number of dimensions. With a limit
// of 2^64 - 2, {2^63, 4} passes through {2^62, 4} and stops at {2^61, 4}.
void shrink(InputPlan& plan, std::uint64_t maxCount) {
    while (elementCountOf(plan.extents) > maxCount) {
        auto largest = std::max_element(plan.extents.begin(), plan.extents.end());
        *largest /= 2;
    }
}

void shrink(InputPlan& plan) { shrink(plan, plan.cap()); }

void makeBuildable(CallPlan& call) {
    for (InputPlan& input : call.inputs) {
        if (input.sparse) continue;  // holds only its few stored values
        const bool realDouble = input.classId == mxDOUBLE_CLASS && !input.complex;
        // A real double may go beyond its cap because buildArray can make it unbacked; its limit
        // only excludes the saturated count.
        shrink(input, realDouble ? std::numeric_limits<std::uint64_t>::max() - 1 : input.cap());
    }
    // Comes last, so that followers copy the first input's extents after they were cut.
    followX(call);
}

standin::ArrayPtr buildArray(const InputPlan& plan) {
    const std::uint64_t count = elementCountOf(plan.extents);
    if (plan.sparse) {
        const mwSize rows = plan.extents.size() > 0 ? plan.extents[0] : 1;
        const mwSize cols = plan.extents.size() > 1 ? plan.extents[1] : 1;
        return standin::makeSparse(rows, cols, plan.values.size() % 3, plan.classId,
                                   plan.complex ? mxCOMPLEX : mxREAL);
    }
    const bool realDouble = plan.classId == mxDOUBLE_CLASS && !plan.complex;
    if (count > plan.cap()) return realDouble ? standin::makeUnbacked(plan.extents) : nullptr;
    standin::ArrayPtr array =
        standin::makeArray(plan.classId, plan.extents, plan.complex ? mxCOMPLEX : mxREAL);
    if (realDouble && count > 0) {
        auto* data = static_cast<double*>(standin::realData(*array));
        // Repeats the few decoded values over the whole array: three values a, b, c fill five
        // elements as a, b, c, a, b.
        for (std::uint64_t e = 0; e < count; ++e) data[e] = plan.values[e % plan.values.size()];
    }
    return array;
}

}  // namespace fuzzing
