// The stand-in host's own guarantees that the deliverables' tests rely on: the
// loader refuses a module with another API version, the host notices misuse of
// its interface, errors unwind in both modes, a raise callback that returns ends
// the process, and calls on different threads keep separate contexts.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "standin_api.h"
#include "mex_module.h"

namespace standin {
void PrintTo(RaiseMode mode, std::ostream* out) {
    *out << (mode == RaiseMode::cppException ? "CppException" : "LongJump");
}
}  // namespace standin

namespace {

using standin::RaiseMode;

const standin::MexModule& misbehaving() {
    // Loaded at the first use and kept until the process ends. Initialisation of a local static is
    // thread-safe, so the threads of the CallContexts test can share this one module.
    static const standin::MexModule module(TVMEX_MISBEHAVING_MODULE);
    return module;
}

standin::CallResult callWithCode(double code, RaiseMode mode = RaiseMode::cppException) {
    const standin::ArrayPtr input = standin::makeScalar(code);
    // One output is requested, which is what makes slot 2 in misuse 7 lie past the end. The input
    // is owned here and stays alive until the call has returned.
    return misbehaving().call(1, {input.get()}, mode);
}

TEST(Loader, RefusesAModuleOfAnotherRelease) {
    // Caught by hand rather than with EXPECT_THROW, so that the versions named in the message can
    // be checked as well.
    try {
        standin::MexModule module(TVMEX_WRONG_RELEASE_MODULE);
        FAIL() << "the module was accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("reports API version 0x2018A, 0x7300000"),
                  std::string::npos)
            << error.what();
    }
}

TEST(Loader, RefusesALibraryWithoutTheExports) {
    // The first library exists but is not a module, the second path does not exist; the loader
    // must report both as a runtime_error.
    EXPECT_THROW(standin::MexModule module(TVMEX_HOST_LIBRARY), std::runtime_error);
    EXPECT_THROW(standin::MexModule module("/nonexistent/module.mexa64"), std::runtime_error);
}

struct MisuseCase {
    const char* name;
    double code;
    bool failed;
    // Arrays the call created that were neither destroyed nor handed over as a valid output. Code
    // 3 creates two and returns one, leaving 1; code 4 leaves its assigned output because the
    // error voids it; code 7 leaves the array in the slot beyond the request.
    int arraysLeftToHost;
    const char* fault;  // empty: none
};

void PrintTo(const MisuseCase& c, std::ostream* out) { *out << c.name; }

// The codes are the Misuse values of misbehaving_module.cpp and must stay in step with them.
const MisuseCase kMisuses[] = {
    {"InputReturnedAsOutput", 1, false, 0, "output slot 1 holds an array this call did not create"},
    {"InputDestroyed", 2, false, 0, "mxDestroyArray on an array this call did not create"},
    {"ArrayLeftBehind", 3, false, 1, ""},
    {"ErrorWithAnOutputAssigned", 4, true, 1, ""},
    {"MalformedIdentifier", 5, true, 0, "malformed error identifier \"not an identifier\""},
    {"ExceptionOutOfMexFunction", 6, true, 0, "a C++ exception left mexFunction: thrown by the plug-in"},
    {"OutputPastTheRequested", 7, false, 1, "output slot 2 was assigned, beyond the 1 the host gave"},
};

// Seven misuses in two raise modes give 14 tests.
class HostNotices : public ::testing::TestWithParam<std::tuple<MisuseCase, RaiseMode>> {};

TEST_P(HostNotices, WhatARealHostWouldSufferFrom) {
    const auto& [c, mode] = GetParam();
    // Taken before the inner block, whose end destroys the result and the outputs it owns. Only
    // then can the count return to this value.
    const std::int64_t arraysBefore = standin::liveArrayCount();
    {
        const standin::CallResult result = callWithCode(c.code, mode);
        EXPECT_EQ(result.failed, c.failed);
        EXPECT_EQ(result.arraysLeftToHost, c.arraysLeftToHost);
        if (*c.fault == '\0') {
            // The streamed text is evaluated only when the expectation fails, so front() is not
            // called on an empty vector.
            EXPECT_TRUE(result.faults.empty()) << result.faults.front();
        } else {
            EXPECT_EQ(result.faults, std::vector<std::string>{c.fault});
        }
        if (result.failed) {
            EXPECT_FALSE(result.outputs[0]) << "an output survived the error";
        }
    }
    EXPECT_EQ(standin::liveArrayCount(), arraysBefore) << "the host lost track of an array";
}

INSTANTIATE_TEST_SUITE_P(
    Misuses, HostNotices,
    ::testing::Combine(::testing::ValuesIn(kMisuses),
                       ::testing::Values(RaiseMode::cppException, RaiseMode::longJump)),
    [](const auto& info) {
        // GoogleTest needs unique names made of letters, digits and underscores; the suffix tells
        // the two modes of one misuse apart.
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == RaiseMode::cppException ? "_CppException" : "_LongJump");
    });

TEST(HostErrors, CarryIdentifierAndFormattedMessageInBothModes) {
    for (const RaiseMode mode : {RaiseMode::cppException, RaiseMode::longJump}) {
        const standin::CallResult result = callWithCode(4, mode);
        EXPECT_EQ(result.errorIdentifier, "test:raised");
        EXPECT_EQ(result.errorMessage, "raised with 1 output assigned");
        // The record of the assignment survives the error, although the output itself is gone:
        // HostNotices finds outputs[0] empty for this same code.
        EXPECT_EQ(result.slotsAssigned, std::vector<bool>{true});
        EXPECT_EQ(result.logText().back(), "mexErrMsgIdAndTxt(test:raised)");
    }
}

void returningCallback(const char*, const char*, void*) {}

TEST(HostErrorsDeathTest, ARaiseCallbackThatReturnsEndsTheProcess) {
    // In this style the child process starts the test program afresh instead of carrying on from a
    // fork, which matters when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            standin::CallContext context(nullptr, 0, returningCallback, nullptr);
            mexErrMsgIdAndTxt("test:returned", "the callback returns");
        },
        "was not raised to any caller");
}

// An uninitialised create leaves the fresh pattern in every word, a NaN as a
// double and as a single; a zero-filled one, zeros.
TEST(HostArrays, AnUninitialisedArrayHoldsTheFreshPatternInEveryWord) {
    // 105 elements, an odd number, so the narrow classes end in the middle of a word: 210 bytes
    // for int16 are 52 words and 2 bytes, 105 bytes for uint8 are 26 words and 1 byte.
    const mwSize extents[3] = {3, 5, 7};
    for (const mxClassID classId : {mxDOUBLE_CLASS, mxSINGLE_CLASS, mxINT16_CLASS, mxUINT8_CLASS}) {
        const standin::ArrayPtr fresh(mxCreateUninitNumericArray_730(3, extents, classId, mxREAL));
        const standin::ArrayPtr zeroed(mxCreateNumericArray_730(3, extents, classId, mxREAL));
        const std::size_t bytes = 105 * standin::elementBytes(classId);
        const auto* freshBytes = static_cast<const unsigned char*>(standin::realData(*fresh));
        const auto* zeroBytes = static_cast<const unsigned char*>(standin::realData(*zeroed));
        std::uint32_t word = 0;
        for (std::size_t b = 0; b < bytes; ++b) {
            // Replaces one byte of the word and keeps the others from the word before. At the last
            // byte of the uint8 array, b = 104, only the first byte is new and the other three
            // still hold the pattern already checked, so a partial word can be compared whole.
            std::memcpy(reinterpret_cast<unsigned char*>(&word) + b % 4, freshBytes + b, 1);
            if (b % 4 == 3 || b + 1 == bytes) {
                EXPECT_EQ(word, standin::kFreshWord) << "class " << classId << ", byte " << b;
            }
            EXPECT_EQ(zeroBytes[b], 0) << "class " << classId << ", byte " << b;
        }
        if (classId == mxDOUBLE_CLASS) {
            const double first = static_cast<const double*>(standin::realData(*fresh))[0];
            EXPECT_TRUE(std::isnan(first));
            EXPECT_TRUE(standin::isFreshPattern(first));
        }
        if (classId == mxSINGLE_CLASS) {
            EXPECT_TRUE(std::isnan(static_cast<const float*>(standin::realData(*fresh))[0]));
        }
    }
}

TEST(CallContexts, CallsOnDifferentThreadsKeepTheirOwnLogAndArrays) {
    constexpr int kThreads = 8;
    constexpr int kCalls = 200;
    // The threads only count what went wrong; the single assertion comes after all of them have
    // joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&wrong, t] {
            for (int k = 0; k < kCalls; ++k) {
                // Code 3 creates two arrays: the log of each call has its own.
                const standin::CallResult result = callWithCode(3);
                // The names in1, new1 and new2 are numbered within a call. A context shared
                // between threads would show as extra lines or higher numbers.
                const bool own = result.logText() ==
                                     std::vector<std::string>{
                                         "mxGetPr(in1)",
                                         "mxCreateNumericArray_730(2, [1 1], 6, 0) -> new1",
                                         "mxCreateNumericArray_730(2, [1 1], 8, 0) -> new2"} &&
                                 result.arraysLeftToHost == 1 && result.outputs[0] != nullptr;
                if (!own) ++wrong;
                // Even threads raise on even rounds and odd threads on odd ones, 100 errors each,
                // so long jumps on some threads mix with ordinary calls on others.
                if (k % 2 == t % 2) {
                    const standin::CallResult failed = callWithCode(4, RaiseMode::longJump);
                    if (failed.errorIdentifier != "test:raised") ++wrong;
                }
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
