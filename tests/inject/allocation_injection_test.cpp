// Memory requests that fail, one at a time, on every request a call makes: for
// each deliverable and shape, the k-th request of the deliverable (its working
// memory, the C++ runtime it carries) and the k-th request of the host's array
// library (the output's data) fail in turn, in both ways a host unwinds.
//
// Every such call raises its error (the gateway's outOfMemory, naming the bytes
// it needed, or the host's own when the output cannot be created), hands back no
// output, leaves no host array and no heap block behind, and the next call that
// gets its memory gives the same bits as before: a failure leaves no state.
#include <dlfcn.h>

#include "call_cases.h"
#include "malloc_probe.h"

using namespace gatewaytest;
using reliability::CallCase;

namespace {

enum class Requester { deliverable, host };

const char* requesterName(Requester requester) {
    return requester == Requester::deliverable ? "Deliverable" : "Host";
}

const void* addressIn(Requester requester, const CallCase& c) {
    if (requester == Requester::deliverable) return c.module().entryAddress();
    return dlsym(RTLD_DEFAULT, "mxCreateNumericArray_730");  // the host's libmx
}

std::string expectedIdentifier(Requester requester, const CallCase& c) {
    if (requester == Requester::host) return "standin:cannotCreateArray";
    return std::string(reliability::gatewayName(c.module)) + ":outOfMemory";
}

// "[2 3 4]", as the host names the extents of an array it cannot create.
std::string bracketed(const standin::Extents& extents) {
    std::string text = "[";
    for (std::size_t d = 0; d < extents.size(); ++d) text += (d ? " " : "") + std::to_string(extents[d]);
    return text + "]";
}

// The host's message names the array it could not create: the output of the size
// of x (1 x 1 for roughness), or denoiseTV's report, 5 x (slices, or 1 for the volume).
std::vector<std::string> expectedMessages(Requester requester, const CallCase& c) {
    if (requester == Requester::host) {
        const std::string prefix = "Cannot create the array: out of memory for an array of ";
        if (c.module == &roughnessModule) return {prefix + bracketed({1, 1}) + "."};
        std::vector<std::string> messages = {prefix + bracketed(c.extents) + "."};
        // call_cases gives denoiseTV one report: an image, or a stack as one volume.
        if (c.outputs == 2) messages.push_back(prefix + bracketed({5, 1}) + ".");
        return messages;
    }
    const char* memory = c.module == &roughnessModule ? "scratch memory" : "working memory";
    return {"Out of memory: x, of size " + reliability::sizeText(c.extents) + ", needs " +
            std::to_string(reliability::bytesNeeded(c)) + " bytes of " + memory + "."};
}

::testing::AssertionResult isOneOf(const std::string& message, const std::vector<std::string>& expected) {
    for (const std::string& candidate : expected)
        if (message == candidate) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "message '" << message << "', expected '" << expected.front() << "'";
}

class AllocationInjection
    : public ::testing::TestWithParam<std::tuple<CallCase, Requester, RaiseMode>> {};

TEST_P(AllocationInjection, EveryFailingRequestRaisesAndLeavesNothing) {
    if (!mallocprobe::available()) GTEST_SKIP() << "malloc is not the counting one here";
    const auto& [c, requester, mode] = GetParam();
    const standin::MexModule& module = c.module();
    const Inputs arguments = reliability::inputsFor(c, 7);

    mallocprobe::watchModule(addressIn(requester, c));
    mallocprobe::failRequest(0);
    const std::vector<double> expected = onlyOutput(call(module, c.outputs, arguments, mode)).values;
    const std::int64_t requests = mallocprobe::watchedRequests();
    ASSERT_GT(requests, 0) << "the call made no request to fail";
    // One failing call per request before the counting, so that nothing a first
    // failure on this thread might set up once on its path (and keep for the
    // thread's life) is counted as left behind by the calls below.
    for (std::int64_t k = 1; k <= requests; ++k) {
        mallocprobe::failRequest(k);
        call(module, c.outputs, arguments, mode);
    }

    for (std::int64_t k = 1; k <= requests; ++k) {
        SCOPED_TRACE("request " + std::to_string(k) + " of " + std::to_string(requests) + " fails");
        const std::int64_t blocksBefore = mallocprobe::liveBlocks();
        const std::int64_t arraysBefore = standin::liveArrayCount();
        mallocprobe::failRequest(k);
        {
            const standin::CallResult result = call(module, c.outputs, arguments, mode);
            mallocprobe::failRequest(0);
            EXPECT_TRUE(result.failed);
            EXPECT_EQ(result.errorIdentifier, expectedIdentifier(requester, c));
            EXPECT_TRUE(isOneOf(result.errorMessage, expectedMessages(requester, c)));
            // The host's error on the second output unwinds past a first one already
            // created (denoiseTV assigns its slots only once the run is done); the host
            // discards it, as it discards every array of a failed call. No slot holds
            // anything, and otherwise nothing is left.
            const bool secondOutput =
                requester == Requester::host && c.outputs == 2 &&
                result.errorMessage == expectedMessages(requester, c).back();
            EXPECT_EQ(result.slotsAssigned, std::vector<bool>(static_cast<std::size_t>(c.outputs), false));
            EXPECT_EQ(result.arraysLeftToHost, secondOutput ? 1 : 0);
            EXPECT_TRUE(result.faults.empty()) << result.faults.front();
        }
        EXPECT_EQ(mallocprobe::liveBlocks(), blocksBefore) << "heap blocks left behind";
        EXPECT_EQ(standin::liveArrayCount(), arraysBefore) << "host arrays left behind";

        EXPECT_TRUE(sameBits(onlyOutput(call(module, c.outputs, arguments, mode)).values, expected))
            << "the call after the failure computes differently";
    }
    RecordProperty("injectedFailures", static_cast<int>(requests));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, AllocationInjection,
    ::testing::Combine(::testing::ValuesIn(reliability::callCases()),
                       ::testing::Values(Requester::deliverable, Requester::host),
                       ::testing::ValuesIn(kRaiseModes)),
    [](const auto& info) {
        return std::get<0>(info.param).name + "_" + requesterName(std::get<1>(info.param)) + "_" +
               modeName(std::get<2>(info.param));
    });

}  // namespace
