// denoiseTV's extension when the system will not start its threads: this program
// defines pthread_create itself, ahead of the C library's in the lookup order of
// every module it loads, and refuses thread starts beyond a set number, or beyond a
// number alive at once (as a process limit, ulimit -u, does). With an explicit
// thread count the call then ends with denoiseTV:threadUnavailable naming the team
// it tried, no output and nothing left behind, whichever thread of the split was
// refused; 'Threads' 1 never asks for one; once threads start again the same call
// gives the bits of one thread; and a default count runs on the threads it can
// have instead.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <limits>
#include <string>

#include "gateway_support.h"
#include "same_bits.h"
#include "test_images.h"

using namespace gatewaytest;

namespace {

// Thread starts still allowed; negative: no limit.
std::atomic<int> startsAllowed{-1};
std::atomic<int> startsRefused{0};
// Threads started here that may be alive at once; negative: no limit.
std::atomic<int> aliveAllowed{-1};
std::atomic<int> alive{0};
std::atomic<int> mostAlive{0};

// A started thread's own entry, which counts it out of `alive` as it ends.
struct CountedStart {
    void* (*start)(void*);
    void* argument;
};

void* countedEntry(void* raw) {
    const CountedStart counted = *static_cast<CountedStart*>(raw);
    delete static_cast<CountedStart*>(raw);
    void* const result = counted.start(counted.argument);
    alive.fetch_sub(1);
    return result;
}

using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

CreateFunction systemCreate() {
    static const CreateFunction next =
        reinterpret_cast<CreateFunction>(dlsym(RTLD_NEXT, "pthread_create"));
    return next;
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) {
    int allowed = startsAllowed.load();
    while (allowed >= 0) {
        if (allowed == 0) {
            startsRefused.fetch_add(1);
            return EAGAIN;
        }
        if (startsAllowed.compare_exchange_weak(allowed, allowed - 1)) break;
    }
    const int now = alive.fetch_add(1) + 1;
    if (aliveAllowed.load() >= 0 && now > aliveAllowed.load()) {
        alive.fetch_sub(1);
        startsRefused.fetch_add(1);
        return EAGAIN;
    }
    for (int most = mostAlive.load(); now > most && !mostAlive.compare_exchange_weak(most, now);) {
    }
    auto* counted = new CountedStart{start, argument};
    const int rc = systemCreate()(thread, attributes, countedEntry, counted);
    if (rc != 0) {
        delete counted;
        alive.fetch_sub(1);
    }
    return rc;
}

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Each way a call splits over its threads.
struct RefusalCase {
    const char* name;
    standin::Extents extents;
    double coupling;  // 0 slices, 1 volume
    int teamOfAll;    // the team of a call that may have every thread it asks for
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

const RefusalCase kRefusalCases[] = {
    {"ImageInBands", {128, 320}, 0, 5},
    {"SlicesSideBySide", {64, 64, 12}, 0, 6},
    {"VolumeOverColumns", {128, 320, 3}, 1, 5},
};

constexpr int kThreads = 4;

// A call takes no more threads than the work pays for (tvTeamWorkPerWorker, 2^22
// element-iterations each, whatever 'Threads' says): kDefaultIterations give every
// case the work of kThreads and more.
constexpr double kDefaultIterations = 480;

Inputs denoiseInputs(const RefusalCase& c, double threads, double iterations = 9) {
    std::size_t count = 1;
    for (const mwSize e : c.extents) count *= e;
    return inputs(standin::makeDoubles(c.extents, seededValues(count, 41u, 0.0, 1.0)),
                  standin::makeScalar(0.2), standin::makeScalar(iterations), standin::makeScalar(0),
                  standin::makeScalar(-kInf), standin::makeScalar(1),
                  standin::makeScalar(c.coupling), standin::makeScalar(threads));
}

class ThreadRefusal : public ::testing::TestWithParam<RefusalCase> {
protected:
    void TearDown() override {
        startsAllowed.store(-1);
        aliveAllowed.store(-1);
    }
};

std::string refusalMessage(int team) {
    return "The system would not start one of the " + std::to_string(team) +
           " threads of this call's team; ask for fewer with 'Threads'.";
}

TEST_P(ThreadRefusal, AnyRefusedStartEndsTheCallWithTheErrorAndNoOutput) {
    const RefusalCase& c = GetParam();
    const Inputs arguments = denoiseInputs(c, kThreads, kDefaultIterations);
    // The first thread refused, then the last.
    for (const int allowed : {0, kThreads - 2}) {
        SCOPED_TRACE(std::to_string(allowed) + " thread starts allowed");
        startsAllowed.store(allowed);
        startsRefused.store(0);
        const standin::CallResult result = call(denoiseTVModule(), 2, arguments);
        startsAllowed.store(-1);
        EXPECT_EQ(startsRefused.load(), 1) << "the split did not ask for that many threads";
        EXPECT_TRUE(result.failed);
        EXPECT_EQ(result.errorIdentifier, "denoiseTV:threadUnavailable");
        EXPECT_EQ(result.errorMessage, refusalMessage(kThreads));
        EXPECT_EQ(result.slotsAssigned, (std::vector<bool>{false, false}));
        EXPECT_EQ(result.arraysLeftToHost, 0);
        EXPECT_TRUE(result.faults.empty()) << result.faults.front();
    }
}

TEST_P(ThreadRefusal, OneThreadNeedsNoStartAndTheSplitRecoversItsBits) {
    const RefusalCase& c = GetParam();
    startsAllowed.store(0);
    startsRefused.store(0);
    const standin::CallResult alone = call(denoiseTVModule(), 2, denoiseInputs(c, 1, kDefaultIterations));
    startsAllowed.store(-1);
    ASSERT_FALSE(alone.failed) << alone.errorMessage;
    EXPECT_EQ(startsRefused.load(), 0);

    startsAllowed.store(0);
    ASSERT_TRUE(call(denoiseTVModule(), 2, denoiseInputs(c, kThreads, kDefaultIterations)).failed);
    startsAllowed.store(-1);
    const standin::CallResult split = call(denoiseTVModule(), 2, denoiseInputs(c, kThreads, kDefaultIterations));
    ASSERT_FALSE(split.failed) << split.errorMessage;
    ASSERT_EQ(split.outputs.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k)
        EXPECT_TRUE(sameBits(standin::doublesOf(*split.outputs[k]), standin::doublesOf(*alone.outputs[k])))
            << "output " << k + 1;
}

// The error names the team the call tried, which its work caps, not the count asked.
TEST_P(ThreadRefusal, TheErrorNamesTheTeamTriedNotTheCountAsked) {
    const RefusalCase& c = GetParam();
    const standin::CallResult expected = call(denoiseTVModule(), 2, denoiseInputs(c, 1));
    ASSERT_FALSE(expected.failed) << expected.errorMessage;
    startsAllowed.store(0);
    // Work enough for every thread of the split (the call ends before any iteration).
    const standin::CallResult result = call(denoiseTVModule(), 2, denoiseInputs(c, 1e9, 2147483647.0));
    startsAllowed.store(-1);
    ASSERT_TRUE(result.failed);
    EXPECT_EQ(result.errorIdentifier, "denoiseTV:threadUnavailable");
    EXPECT_EQ(result.errorMessage, refusalMessage(c.teamOfAll));
}

// A default count (0: every processor; -n: at most n, as the front end passes
// MATLAB's maxNumCompThreads) under a limit of threads alive at once: the call runs
// on the caller and the threads it could start, one refusal and no error, with the
// bits of one thread.
TEST_P(ThreadRefusal, ADefaultCountRunsOnTheThreadsItCanHave) {
    const RefusalCase& c = GetParam();
    const standin::CallResult alone = call(denoiseTVModule(), 2, denoiseInputs(c, 1, kDefaultIterations));
    ASSERT_FALSE(alone.failed) << alone.errorMessage;
    for (const int limit : {0, 1, 2}) {
        SCOPED_TRACE(std::to_string(limit) + " threads alive at once");
        aliveAllowed.store(limit);
        startsRefused.store(0);
        mostAlive.store(0);
        const standin::CallResult result =
            call(denoiseTVModule(), 2, denoiseInputs(c, -double(kThreads), kDefaultIterations));
        aliveAllowed.store(-1);
        ASSERT_FALSE(result.failed) << result.errorMessage;
        EXPECT_EQ(startsRefused.load(), 1) << "one refusal, then a team that fits";
        EXPECT_EQ(mostAlive.load(), limit);
        EXPECT_EQ(result.arraysLeftToHost, 0);
        ASSERT_EQ(result.outputs.size(), 2u);
        for (std::size_t k = 0; k < 2; ++k)
            EXPECT_TRUE(sameBits(standin::doublesOf(*result.outputs[k]), standin::doublesOf(*alone.outputs[k])))
                << "output " << k + 1;
    }
    // Every processor, whatever their number here: no error either.
    aliveAllowed.store(1);
    const standin::CallResult all = call(denoiseTVModule(), 2, denoiseInputs(c, 0, kDefaultIterations));
    aliveAllowed.store(-1);
    ASSERT_FALSE(all.failed) << all.errorMessage;
    EXPECT_TRUE(sameBits(standin::doublesOf(*all.outputs[0]), standin::doublesOf(*alone.outputs[0])));
}

INSTANTIATE_TEST_SUITE_P(Splits, ThreadRefusal, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
