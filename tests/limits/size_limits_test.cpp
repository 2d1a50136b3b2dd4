// Sizes at and past the limits of the numerical code (2^31 - 1 elements per
// extent, per slice for roughness, per stack for smoothen), called through the
// loader on the built deliverables without allocating them: x is a host array
// whose data are never obtained.
//
// Each size is refused with the size error before anything is created, or has no
// element and gives the empty result, or is accepted: then the call must reach
// its first memory request with the full size, never a narrowed one. That request
// is made to fail (the output's data for smoothen, the scratch for roughness),
// which stops the call before it reads x, and the log or the message shows the
// size it asked for.
#include <dlfcn.h>

#include <cstdint>

#include "gateway_support.h"
#include "malloc_probe.h"
#include "sum_variation.h"

using namespace gatewaytest;

namespace {

constexpr std::uint64_t kLimit = 2147483647;  // 2^31 - 1
constexpr std::uint64_t k2To32 = std::uint64_t{1} << 32;

using ModuleGetter = const standin::MexModule& (*)();

enum class Expect {
    refused,   // <gateway>:tooLarge, nothing created
    empty,     // no element: the empty result
    accepted,  // reaches its memory with the full size
};

struct LimitCase {
    const char* name;
    ModuleGetter module;
    standin::Extents extents;
    Expect expect;
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

const ModuleGetter smoothen = &smoothenModule;
const ModuleGetter roughness = &roughnessModule;

const LimitCase kCases[] = {
    // smoothen: every extent and M*N*P within 2^31 - 1.
    {"smoothen_RowsJustBelow", smoothen, {kLimit - 1, 1}, Expect::accepted},
    {"smoothen_RowsAt", smoothen, {kLimit, 1}, Expect::accepted},
    {"smoothen_RowsAbove", smoothen, {kLimit + 1, 1}, Expect::refused},
    {"smoothen_ColsAbove", smoothen, {1, kLimit + 1}, Expect::refused},
    {"smoothen_RowsNarrowingToOne", smoothen, {k2To32 + 1, 1}, Expect::refused},
    {"smoothen_SlicesAt", smoothen, {1, 1, kLimit}, Expect::accepted},
    {"smoothen_SlicesAbove", smoothen, {1, 1, kLimit + 1}, Expect::refused},
    {"smoothen_SliceJustBelow", smoothen, {46340, 46341}, Expect::accepted},
    {"smoothen_SliceJustAbove", smoothen, {46341, 46341}, Expect::refused},
    {"smoothen_SliceOf2To31", smoothen, {65536, 32768}, Expect::refused},
    {"smoothen_StackJustBelow", smoothen, {1024, 1024, 2047}, Expect::accepted},
    {"smoothen_StackOf2To31", smoothen, {1024, 1024, 2048}, Expect::refused},
    {"smoothen_StackNarrowingToZero", smoothen, {4, 4, 268435456}, Expect::refused},
    {"smoothen_StackFarAbove", smoothen, {46340, 46341, kLimit}, Expect::refused},
    {"smoothen_HugeRowsNoCol", smoothen, {k2To32, 0}, Expect::empty},
    {"smoothen_NoRowHugeSlices", smoothen, {0, 3, std::uint64_t{1} << 40}, Expect::empty},
    {"smoothen_HugeSliceNoSlice", smoothen, {std::uint64_t{1} << 40, std::uint64_t{1} << 40, 0},
     Expect::empty},
    // roughness: every extent and M*N within 2^31 - 1; M*N*P may exceed it.
    {"roughness_RowsAt", roughness, {kLimit, 1}, Expect::accepted},
    {"roughness_RowsAbove", roughness, {kLimit + 1, 1}, Expect::refused},
    {"roughness_ColsAt", roughness, {1, kLimit}, Expect::accepted},
    {"roughness_ColsNarrowingToThree", roughness, {1, k2To32 + 3}, Expect::refused},
    {"roughness_SliceJustBelow", roughness, {46340, 46341}, Expect::accepted},
    {"roughness_SliceJustAbove", roughness, {46341, 46341}, Expect::refused},
    {"roughness_SlicesAt", roughness, {1, 1, kLimit}, Expect::accepted},
    {"roughness_SlicesAbove", roughness, {1, 1, kLimit + 1}, Expect::refused},
    {"roughness_StackOf2To32", roughness, {2, 2, std::uint64_t{1} << 30}, Expect::accepted},
    {"roughness_StackFarAbove", roughness, {46340, 46341, kLimit}, Expect::accepted},
    {"roughness_HugeRowsNoCol", roughness, {k2To32, 0}, Expect::empty},
    {"roughness_HugeSliceNoSlice", roughness, {std::uint64_t{1} << 40, std::uint64_t{1} << 40, 0},
     Expect::empty},
};

bool isSmoothen(const LimitCase& c) { return c.module == smoothen; }

Inputs inputsFor(const LimitCase& c) {
    ArrayPtr x = standin::makeUnbacked(c.extents);
    if (!isSmoothen(c)) return inputs(std::move(x));
    return inputs(std::move(x), standin::makeScalar(0.25), standin::makeScalar(3));
}

std::string joined(const standin::Extents& extents, const char* separator) {
    std::string text;
    for (std::size_t d = 0; d < extents.size(); ++d)
        text += (d == 0 ? "" : separator) + std::to_string(extents[d]);
    return text;
}

bool logHas(const standin::CallResult& result, const std::string& line) {
    for (const std::string& text : result.logText())
        if (text == line) return true;
    return false;
}

class SizeLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(SizeLimit, GivesTheRightResultOrTheSizeErrorNeverANarrowedComputation) {
    const LimitCase& c = GetParam();
    const standin::MexModule& module = c.module();
    const Inputs arguments = inputsFor(c);
    const char* gateway = isSmoothen(c) ? "smoothen" : "roughness";
    const std::string createLine = "mxCreateNumericArray_730(" + std::to_string(c.extents.size()) +
                                   ", [" + joined(c.extents, " ") + "], 6, 0)";  // failed: no array

    if (c.expect == Expect::refused) {
        const standin::CallResult result = call(module, 1, arguments);
        EXPECT_TRUE(result.failed);
        EXPECT_EQ(result.errorIdentifier, std::string(gateway) + ":tooLarge");
        EXPECT_EQ(result.errorMessage,
                  "First input x, of size " + joined(c.extents, "x") +
                      ", is too large: every extent and " +
                      (isSmoothen(c) ? "the element count (M*N*P)"
                                     : "the element count of each slice (M*N)") +
                      " must be at most 2147483647.");
        EXPECT_FALSE(logHasCreate(result)) << "an output was created for a refused size";
        EXPECT_EQ(result.slotsAssigned, std::vector<bool>{false});
        EXPECT_TRUE(result.faults.empty()) << result.faults.front();
        return;
    }

    if (c.expect == Expect::empty) {
        const Output output = onlyOutput(call(module, 1, arguments));
        if (isSmoothen(c)) {
            EXPECT_EQ(output.extents, c.extents) << "the output keeps every extent of x";
            EXPECT_TRUE(output.values.empty());
        } else {
            EXPECT_TRUE(sameBits(output.values, {+0.0}));
        }
        return;
    }

    if (!mallocprobe::available()) GTEST_SKIP() << "malloc is not the counting one here";
    // smoothen creates the output of the size of x first; roughness creates its
    // 1 x 1 output, then asks for scratch of two columns of x.
    mallocprobe::watchModule(isSmoothen(c) ? dlsym(RTLD_DEFAULT, "mxCreateNumericArray_730")
                                           : module.entryAddress());
    mallocprobe::failRequest(1);
    const standin::CallResult result = call(module, 1, arguments);
    mallocprobe::failRequest(0);
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.slotsAssigned, std::vector<bool>{false});
    EXPECT_EQ(result.arraysLeftToHost, 0);
    EXPECT_TRUE(result.faults.empty()) << result.faults.front();
    if (isSmoothen(c)) {
        EXPECT_EQ(result.errorIdentifier, "standin:cannotCreateArray");
        EXPECT_TRUE(logHas(result, createLine)) << "no request for an output of the size of x";
    } else {
        const auto rows = static_cast<std::int32_t>(c.extents[0]);
        const auto cols = static_cast<std::int32_t>(c.extents[1]);
        EXPECT_EQ(result.errorIdentifier, "roughness:outOfMemory");
        EXPECT_EQ(result.errorMessage, "Out of memory: x, of size " + joined(c.extents, "x") +
                                           ", needs " +
                                           std::to_string(sumVariationScratchBytes(rows, cols)) +
                                           " bytes of scratch memory.");
        EXPECT_TRUE(logHas(result, "mxDestroyArray(new1)")) << "the 1 x 1 output was not destroyed";
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SizeLimit, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
