// Inputs both deliverables refuse, memory they cannot obtain, and host errors
// raised in the middle of a call, each in both ways a host unwinds (C++ exception
// and longjmp): the error's identifier and exact message, no output assigned,
// nothing left behind (host arrays, heap blocks).
#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#include <functional>
#include <string>

#include "gateway_support.h"
#include "malloc_probe.h"
#include "sum_variation.h"
#include "tv2d_on3d_denoiser.h"

using namespace gatewaytest;

namespace {

using ModuleGetter = const standin::MexModule& (*)();

// One refused call. The inputs are held as a function because the table is built when the tests
// are registered; the arrays come into being only inside the test that uses them. An empty
// identifier means the error is raised by message alone, through mexErrMsgTxt.
struct BadInputCase {
    std::string name;
    ModuleGetter module;
    std::function<Inputs()> make;
    std::string identifier;
    std::string message;
};

// GoogleTest finds this overload by its argument type and prints the case's name when a test
// fails, where it would otherwise dump the bytes of the struct.
void PrintTo(const BadInputCase& c, std::ostream* out) { *out << c.name; }

// Compares the getter's address, without calling it. The result serves both as the start of a test
// name and as the prefix of an error identifier, as in "smoothen:tooLarge".
std::string gatewayOf(ModuleGetter module) {
    return module == &smoothenModule ? "smoothen" : "roughness";
}

// x with valid other inputs for the gateway.
Inputs withX(ModuleGetter module, std::function<ArrayPtr()> x) {
    // roughness is called with x alone. smoothen also needs lambda and iterations, given valid
    // values here so that x is the one thing left to refuse.
    if (module == &roughnessModule) return inputs(x());
    return inputs(x(), standin::makeScalar(0.1), standin::makeScalar(3));
}

// The description with every "%s" replaced by the input's name.
std::string withName(std::string description, const std::string& name) {
    // The search resumes at the place just replaced, so it ends only because no input name
    // contains "%s" itself. With the name lambda, "double(%s)" becomes "double(lambda)"; a
    // description without "%s" comes back unchanged.
    for (std::size_t at = description.find("%s"); at != std::string::npos; at = description.find("%s", at))
        description.replace(at, 2, name);
    return description;
}

// Builds the table in three parts: wrong x for both gateways, wrong input counts, then wrong
// settings of smoothen. Each name becomes a test name, so names have to stay unique and free of
// characters other than letters, digits and underscores.
std::vector<BadInputCase> badInputCases() {
    std::vector<BadInputCase> cases;
    const ModuleGetter both[] = {&smoothenModule, &roughnessModule};

    // The description is the end of the expected message, from after "it is " up to the full stop,
    // which the loop below adds.
    struct WrongX {
        const char* name;
        std::function<ArrayPtr()> make;
        const char* description;
    };
    // The refusal says how to convert where one conversion is obvious.
    const WrongX wrongXs[] = {
        {"Int8", [] { return standin::makeArray(mxINT8_CLASS, {2, 2}); },
         "an int8 array. Convert it with double(x)"},
        {"Uint8Image", [] { return standin::makeArray(mxUINT8_CLASS, {2, 2}); },
         "a uint8 array. Convert it with double(x), or im2double(x) to scale 0..255 to 0..1"},
        {"Uint16Image", [] { return standin::makeArray(mxUINT16_CLASS, {2, 2}); },
         "a uint16 array. Convert it with double(x), or im2double(x) to scale 0..65535 to 0..1"},
        {"Uint64", [] { return standin::makeArray(mxUINT64_CLASS, {2, 2}); },
         "a uint64 array. Convert it with double(x)"},
        {"Single", [] { return standin::makeArray(mxSINGLE_CLASS, {2, 2}); },
         "a single array. Convert it with double(x)"},
        {"Logical", [] { return standin::makeArray(mxLOGICAL_CLASS, {2, 2}); },
         "a logical array. Convert it with double(x)"},
        {"Char", [] { return standin::makeArray(mxCHAR_CLASS, {1, 5}); }, "a char array"},
        {"Cell", [] { return standin::makeArray(mxCELL_CLASS, {2, 2}); }, "a cell array"},
        {"Struct", [] { return standin::makeArray(mxSTRUCT_CLASS, {1, 1}); }, "a struct array"},
        {"ComplexDouble", [] { return standin::makeArray(mxDOUBLE_CLASS, {2, 2}, mxCOMPLEX); },
         "a complex double array"},
        {"ComplexSingle", [] { return standin::makeArray(mxSINGLE_CLASS, {2, 2}, mxCOMPLEX); },
         "a complex single array"},
        {"SparseDouble", [] { return standin::makeSparse(3, 3, 2); },
         "a sparse double array. Convert it with full(x)"},
        {"SparseLogical", [] { return standin::makeSparse(3, 3, 2, mxLOGICAL_CLASS); },
         "a sparse logical array. Convert it with double(full(x))"},
        {"EmptyInt16", [] { return standin::makeArray(mxINT16_CLASS, {0, 0}); },
         "an int16 array. Convert it with double(x)"},
    };
    // The same rows run against both gateways, with the gateway's name in front of the test name
    // and the identifier. That keeps the two sets apart and holds both to one wording.
    for (const ModuleGetter module : both) {
        const std::string gateway = gatewayOf(module);
        // The lambda copies the row's factory instead of referring to the row: wrongXs is gone by
        // the time the test calls it.
        for (const WrongX& wrong : wrongXs)
            cases.push_back({gateway + "X" + wrong.name, module,
                             [module, make = wrong.make] { return withX(module, make); },
                             gateway + ":xNotRealDouble",
                             std::string("First input x must be a full, real double array; it is ") +
                                 wrong.description + "."});
        // A wrong number of dimensions has no identifier, so the test expects mexErrMsgTxt for
        // these rows. The last extent is 2 because a host drops trailing extents of 1, which would
        // make the array 2D again.
        cases.push_back({gateway + "XFourDimensional", module,
                         [module] { return withX(module, [] { return standin::makeArray(mxDOUBLE_CLASS, {1, 1, 1, 2}); }); },
                         "", "First input x must be either 2D or 3D."});
        cases.push_back({gateway + "XFiveDimensional", module,
                         [module] { return withX(module, [] { return standin::makeArray(mxDOUBLE_CLASS, {2, 1, 1, 1, 2}); }); },
                         "", "First input x must be either 2D or 3D."});

        // Sizes the numerical code cannot index; x has no data, so refusing them
        // is the only way the call can end well.
        const std::string limit = module == &smoothenModule
                                      ? "the element count (M*N*P)"
                                      : "the element count of each slice (M*N)";
        // Each row goes past 2147483647 in another way. 2147483648 is one too many, 4294967297 is
        // 2^32 + 1 and would become 1 if cut to 32 bits, and 65536 * 32768 is 2^31 although both
        // factors are small. The last row has a small slice and an oversized third extent.
        const struct {
            const char* name;
            standin::Extents extents;
            const char* size;
        } tooLarge[] = {
            {"ExtentAbove31Bits", {1, 2147483648u}, "1x2147483648"},
            {"ExtentThatNarrowsToOne", {4294967297u, 1}, "4294967297x1"},
            {"SliceAbove31Bits", {65536, 32768}, "65536x32768"},
            {"ThirdExtentAbove31Bits", {1, 2, 2147483648u}, "1x2x2147483648"},
        };
        for (const auto& row : tooLarge)
            cases.push_back({gateway + row.name, module,
                             [module, extents = row.extents] {
                                 // The extents are copied into the inner lambda too, since it
                                 // outlives the row it was made from.
                                 return withX(module, [extents] { return standin::makeUnbacked(extents); });
                             },
                             gateway + ":tooLarge",
                             "First input x, of size " + std::string(row.size) +
                                 ", is too large: every extent and " + limit +
                                 " must be at most 2147483647."});
    }

    // An empty input list: the count has to be checked before x is looked at, as there is no first
    // input to query.
    cases.push_back({"roughnessNoInput", &roughnessModule, [] { return Inputs{}; },
                     "roughness:notEnoughInputs", "Expected one input (x); the call gave 0."});
    // smoothen needs three inputs, so 0, 1 and 2 are refused. The inputs that are given are valid
    // ones, which leaves the count as the only reason for the refusal.
    for (int given = 0; given < 3; ++given)
        cases.push_back({"smoothen" + std::to_string(given) + "Inputs", &smoothenModule,
                         [given] {
                             Inputs list;
                             if (given > 0) list.push_back(standin::makeDoubles({2, 1}, {1, 2}));
                             if (given > 1) list.push_back(standin::makeScalar(0.1));
                             return list;
                         },
                         "smoothen:notEnoughInputs",
                         "Expected at least three inputs (x, lambda and iterations); the call gave " +
                             std::to_string(given) + "."});
    // 1024 * 1024 * 2048 is 2^31, one more than the limit, while a slice has only 2^20 elements.
    // The case is smoothen's alone because its limit is on the whole stack and that of roughness
    // on each slice.
    cases.push_back({"smoothenStackAbove31Bits", &smoothenModule,
                     [] { return withX(&smoothenModule, [] { return standin::makeUnbacked({1024, 1024, 2048}); }); },
                     "smoothen:tooLarge",
                     "First input x, of size 1024x1024x2048, is too large: every extent and the "
                     "element count (M*N*P) must be at most 2147483647."});

    // lambda, iterations and lowerBound: the first element is read, so it must exist.
    struct WrongValue {
        // The condition is the end of the identifier, joined to the gateway and the input's name:
        // "smoothen:" + "lambda" + "Empty".
        const char* name;
        std::function<ArrayPtr()> make;
        const char* condition;
        const char* description;
    };
    // %s stands for the input's name in the conversion the refusal suggests.
    const WrongValue wrongValues[] = {
        {"Empty", [] { return standin::makeArray(mxDOUBLE_CLASS, {0, 0}); }, "Empty", "an empty double array"},
        {"EmptyRow", [] { return standin::makeArray(mxDOUBLE_CLASS, {1, 0}); }, "Empty", "an empty double array"},
        {"Single", [] { return standin::makeArray(mxSINGLE_CLASS, {1, 1}); }, "NotRealDouble",
         "a single array. Convert it with double(%s)"},
        {"Int32", [] { return standin::makeArray(mxINT32_CLASS, {1, 1}); }, "NotRealDouble",
         "an int32 array. Convert it with double(%s)"},
        {"Uint8", [] { return standin::makeArray(mxUINT8_CLASS, {1, 1}); }, "NotRealDouble",
         "a uint8 array. Convert it with double(%s)"},
        {"Logical", [] { return standin::makeArray(mxLOGICAL_CLASS, {1, 1}); }, "NotRealDouble",
         "a logical array. Convert it with double(%s)"},
        {"Complex", [] { return standin::makeArray(mxDOUBLE_CLASS, {1, 1}, mxCOMPLEX); }, "NotRealDouble", "a complex double array"},
        {"Sparse", [] { return standin::makeSparse(1, 1, 1); }, "NotRealDouble",
         "a sparse double array. Convert it with full(%s)"},
        {"Cell", [] { return standin::makeArray(mxCELL_CLASS, {1, 1}); }, "NotRealDouble", "a cell array"},
    };
    // The position is the zero-based index into the input list, whereas the word is the one-based
    // ordinal the message uses, so index 1 goes with "Second". Both have to change together.
    const struct {
        int position;
        const char* word;
        const char* name;
    } values[] = {{1, "Second", "lambda"}, {2, "Third", "iterations"}, {3, "Fourth", "lowerBound"}};
    // Crosses the three inputs with the wrong values. The description passes through withName, so
    // a row for iterations suggests "double(iterations)".
    for (const auto& value : values)
        for (const WrongValue& wrong : wrongValues)
            cases.push_back({std::string("smoothen_") + value.name + wrong.name, &smoothenModule,
                             [position = value.position, make = wrong.make] {
                                 // Starts from four valid inputs and spoils one. lowerBound is
                                 // given as well, although it is optional, so that position 3
                                 // exists to be replaced.
                                 Inputs list = inputs(standin::makeDoubles({2, 1}, {1, 2}),
                                                      standin::makeScalar(0.1), standin::makeScalar(3),
                                                      standin::makeScalar(0.0));
                                 list[static_cast<std::size_t>(position)] = make();
                                 return list;
                             },
                             std::string("smoothen:") + value.name + wrong.condition,
                             std::string(value.word) + " input " + value.name +
                                 " must be a full, real double array with at least one element; it is " +
                                 withName(wrong.description, value.name) + "."});
    // The table is returned by value and copied by ValuesIn, so a case may own its strings and
    // factories but must not refer to locals of this function.
    return cases;
}

// The parameter pairs a refused call with the way the host unwinds when the error is raised.
class BadInput : public ::testing::TestWithParam<std::tuple<BadInputCase, RaiseMode>> {};

// Makes the refused call twice: once to look at its error, outputs and log, and once through
// leftoversOf to count what stays allocated.
TEST_P(BadInput, RaisesItsErrorAndLeavesNothing) {
    const auto& [c, mode] = GetParam();
    const standin::MexModule& module = c.module();
    const Inputs arguments = c.make();

    const standin::CallResult result = call(module, 1, arguments, mode);
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.errorIdentifier, c.identifier);
    EXPECT_EQ(result.errorMessage, c.message);
    // One output is requested, so there is one slot, and it must still be unassigned when the
    // error leaves the gateway.
    EXPECT_EQ(result.slotsAssigned, std::vector<bool>{false});
    EXPECT_FALSE(logHasCreate(result)) << "an output was created before the error";
    EXPECT_EQ(result.arraysLeftToHost, 0);
    // The streamed text is evaluated only when the expectation fails, so front() is not reached on
    // an empty list.
    EXPECT_TRUE(result.faults.empty()) << result.faults.front();
    // Raising the error has to be the last thing the gateway asks of the host, and the case's
    // identifier decides which of the two functions raises it.
    EXPECT_EQ(result.log.back().function, c.identifier.empty() ? "mexErrMsgTxt" : "mexErrMsgIdAndTxt");

    const Leftovers left = leftoversOf(module, 1, arguments, mode);
    EXPECT_EQ(left.blocks, 0);
    EXPECT_EQ(left.arrays, 0);
}

// Runs the whole table once per raise mode; the mode's name at the end of the test name keeps the
// two runs of a case apart.
INSTANTIATE_TEST_SUITE_P(
    Table, BadInput, ::testing::Combine(::testing::ValuesIn(badInputCases()), ::testing::ValuesIn(kRaiseModes)),
    [](const auto& info) {
        return std::get<0>(info.param).name + "_" + modeName(std::get<1>(info.param));
    });

// Memory that cannot be obtained: whichever of the deliverable's requests fails,
// the call raises outOfMemory with the bytes needed, after destroying the output
// it had already put in slot 1.
struct OutOfMemoryCase {
    // A valid call whose memory requests are made to fail one after another. A plain function is
    // enough to rebuild its inputs for each test.
    const char* name;
    ModuleGetter module;
    std::function<Inputs()> make;
};

void PrintTo(const OutOfMemoryCase& c, std::ostream* out) { *out << c.name; }

// The stacks are tiny because only the number and size of the requests matter here. Their extents
// are written out again in expectedOutOfMemoryMessage, so a changed row needs a changed message.
const OutOfMemoryCase kOutOfMemoryCases[] = {
    {"SmoothenStack", &smoothenModule,
     [] {
         return inputs(standin::makeDoubles({2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}),
                       standin::makeScalar(0.1), standin::makeScalar(3));
     }},
    {"RoughnessStack", &roughnessModule,
     [] { return inputs(standin::makeDoubles({3, 2, 2}, std::vector<double>(12, 1.5))); }},
};

// Takes the byte count from the numerical code's own functions, so a change of the working
// memory's layout does not break the text. The extents are fixed: 2x2x2 for smoothen and 3x2x2 for
// roughness, whose count needs only rows and columns.
std::string expectedOutOfMemoryMessage(const OutOfMemoryCase& c) {
    if (c.module == &smoothenModule)
        return "Out of memory: x, of size 2x2x2, needs " +
               std::to_string(TV2DOn3DDenoiser::workingMemoryBytes(2, 2, 2)) +
               " bytes of working memory.";
    return "Out of memory: x, of size 3x2x2, needs " + std::to_string(sumVariationScratchBytes(3, 2)) +
           " bytes of scratch memory.";
}

class OutOfMemory : public ::testing::TestWithParam<std::tuple<OutOfMemoryCase, RaiseMode>> {};

// First counts the requests of a call that succeeds, then repeats the call with request 1, 2 and
// so on failing, so that each place where memory is obtained takes its error path once.
TEST_P(OutOfMemory, EveryFailingRequestGivesTheErrorAndLeavesNothing) {
    // Without the counting malloc no request can be counted or failed, so the test is skipped
    // instead of passing without having shown anything.
    if (!mallocprobe::available()) GTEST_SKIP() << "malloc is not the counting one here";
    const auto& [c, mode] = GetParam();
    const standin::MexModule& module = c.module();
    const Inputs arguments = c.make();
    // Limits the probe to requests made by the deliverable itself. The address of its entry point
    // tells which module that is, so allocations of the host or of GoogleTest do not shift the
    // numbering.
    mallocprobe::watchModule(module.entryAddress());
    // Request 0 does not exist, as the loop below counts from 1, so this call runs undisturbed and
    // gives the number of requests.
    mallocprobe::failRequest(0);
    ASSERT_FALSE(call(module, 1, arguments, mode).failed);
    const std::int64_t requests = mallocprobe::watchedRequests();
    // With no request seen, the loop below would not run at all and the test would pass empty.
    ASSERT_GT(requests, 0);

    const std::string gateway = gatewayOf(c.module);
    for (std::int64_t k = 1; k <= requests; ++k) {
        SCOPED_TRACE("request " + std::to_string(k) + " of " + std::to_string(requests) + " fails");
        mallocprobe::failRequest(k);
        const standin::CallResult result = call(module, 1, arguments, mode);
        EXPECT_TRUE(result.failed);
        EXPECT_EQ(result.errorIdentifier, gateway + ":outOfMemory");
        EXPECT_EQ(result.errorMessage, expectedOutOfMemoryMessage(c));
        EXPECT_EQ(result.slotsAssigned, std::vector<bool>{false});
        EXPECT_EQ(result.arraysLeftToHost, 0);
        EXPECT_TRUE(result.faults.empty()) << result.faults.front();
        const std::vector<std::string> log = result.logText();
        // Makes the three indexed looks at the end of the log valid; with a shorter log the
        // subtraction would go below zero.
        ASSERT_GE(log.size(), 4u);
        // The output had been created and its data fetched before the request failed. It must be
        // destroyed before the error is raised, since raising does not return to the gateway and
        // nothing after it would run.
        EXPECT_EQ(log[log.size() - 3], "mxGetPr(new1)");
        EXPECT_EQ(log[log.size() - 2], "mxDestroyArray(new1)");
        EXPECT_EQ(log.back(), "mexErrMsgIdAndTxt(" + gateway + ":outOfMemory)");

        // Armed again for the second call, so that it meets the same failing request as the first.
        mallocprobe::failRequest(k);
        const Leftovers left = leftoversOf(module, 1, arguments, mode);
        EXPECT_EQ(left.blocks, 0);
        EXPECT_EQ(left.arrays, 0);
    }
    // The probe's setting outlives the test, so it is reset here; otherwise a later test in this
    // process could meet the failure.
    mallocprobe::failRequest(0);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, OutOfMemory,
    ::testing::Combine(::testing::ValuesIn(kOutOfMemoryCases), ::testing::ValuesIn(kRaiseModes)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + modeName(std::get<1>(info.param));
    });

// The host raising its own error inside a host call (here: the output cannot be
// created) unwinds through the gateway's frames; the gateway holds nothing there
// that such an unwinding would leak.
class HostErrorInsideACall
    : public ::testing::TestWithParam<std::tuple<ModuleGetter, RaiseMode>> {};

// Fails the host's own requests instead of the gateway's. The error then starts inside
// mxCreateNumericArray_730, and the gateway's frames are left without any of its error handling
// being asked.
TEST_P(HostErrorInsideACall, PassesThroughAndLeavesNothing) {
    if (!mallocprobe::available()) GTEST_SKIP() << "malloc is not the counting one here";
    const auto& [getter, mode] = GetParam();
    const standin::MexModule& module = getter();
    const Inputs arguments = withX(getter, [] { return standin::makeDoubles({2, 2}, {1, 2, 3, 4}); });
#if defined(_WIN32)
    // Imported with dllimport, so the address is the function's own, in libmx.dll.
    mallocprobe::watchModule(reinterpret_cast<const void*>(&mxCreateNumericArray_730));
#else
    // The function's address serves to identify the library that holds it; the probe then watches
    // requests made from there.
    mallocprobe::watchModule(dlsym(RTLD_DEFAULT, "mxCreateNumericArray_730"));  // the host's libmx
#endif

    // Counts the calls that did fail, so that the test can tell afterwards whether it exercised
    // anything.
    int failures = 0;
    // The number of requests the host makes is not known beforehand, so k rises until a call
    // succeeds. The bound of 100 only keeps the loop finite.
    for (std::int64_t k = 1; k < 100; ++k) {
        mallocprobe::failRequest(k);
        const standin::CallResult result = call(module, 1, arguments, mode);
        // A call that succeeds made fewer than k requests, so no later k could fail one either.
        if (!result.failed) break;
        ++failures;
        // The identifier is the host's, not the gateway's: the error has to pass through
        // unchanged.
        EXPECT_EQ(result.errorIdentifier, "standin:cannotCreateArray");
        EXPECT_EQ(result.slotsAssigned, std::vector<bool>{false});
        EXPECT_EQ(result.arraysLeftToHost, 0);
        mallocprobe::failRequest(k);
        const Leftovers left = leftoversOf(module, 1, arguments, mode);
        EXPECT_EQ(left.blocks, 0) << "request " << k;
        EXPECT_EQ(left.arrays, 0) << "request " << k;
    }
    mallocprobe::failRequest(0);
    // If already the first call succeeded, the loop left at once and none of the checks above ran;
    // this turns such an empty run into a failure.
    EXPECT_GT(failures, 0) << "no request of the host failed: nothing was shown";
}

// Both gateways in each raise mode. The getters themselves are the parameters, and gatewayOf turns
// them into readable test names.
INSTANTIATE_TEST_SUITE_P(
    Modes, HostErrorInsideACall,
    ::testing::Combine(::testing::Values(&smoothenModule, &roughnessModule), ::testing::ValuesIn(kRaiseModes)),
    [](const auto& info) {
        return gatewayOf(std::get<0>(info.param)) + "_" + modeName(std::get<1>(info.param));
    });

}  // namespace
