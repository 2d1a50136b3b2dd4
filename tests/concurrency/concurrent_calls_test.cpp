// Many threads calling every deliverable at once through the stand-in host, whose
// call context is per thread: every call gives the same bits (or the same error)
// as the same call made alone, so no deliverable keeps state between calls or
// shares any between threads. Each thread builds its own inputs, in its own
// order of the jobs, so different calls overlap in every combination; some of the
// calls run on several threads of their own.
#include <atomic>
#include <cstring>
#include <functional>
#include <sstream>
#include <thread>
#include <utility>

#include "call_cases.h"
#include "test_images.h"

using namespace gatewaytest;
using reliability::CallCase;
using reliability::ModuleGetter;

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 40;

// One call: a case with seeded data, or an input the gateway refuses.
struct Job {
    std::string name;
    ModuleGetter module;
    std::function<Inputs()> make;
    RaiseMode mode;
    int outputs = 1;
};

// What a call gave, comparable bit for bit.
struct Outcome {
    bool failed = false;
    std::string identifier;
    std::string message;
    std::vector<standin::Extents> extents;  // of every output
    std::vector<std::uint64_t> bits;        // of every output, one after the other
    std::vector<std::string> faults;

    bool operator==(const Outcome& other) const {
        return failed == other.failed && identifier == other.identifier &&
               message == other.message && extents == other.extents && bits == other.bits &&
               faults == other.faults;
    }
};

Outcome outcomeOf(const Job& job) {
    const Inputs arguments = job.make();
    const standin::CallResult result = call(job.module(), job.outputs, arguments, job.mode);
    Outcome outcome;
    outcome.failed = result.failed;
    outcome.identifier = result.errorIdentifier;
    outcome.message = result.errorMessage;
    outcome.faults = result.faults;
    if (!result.failed)
        for (const ArrayPtr& output : result.outputs) {
            if (!output) continue;
            outcome.extents.push_back(standin::extentsOf(*output));
            for (const double value : standin::doublesOf(*output)) outcome.bits.push_back(bitsOf(value));
        }
    return outcome;
}

std::vector<Job> jobs() {
    std::vector<Job> list;
    int n = 0;
    for (const CallCase& c : reliability::callCases())
        for (const std::uint32_t seed : {1u, 2u, 3u})
            list.push_back({c.name + "_seed" + std::to_string(seed), c.module,
                            [c, seed] { return reliability::inputsFor(c, seed); },
                            ++n % 2 == 0 ? RaiseMode::longJump : RaiseMode::cppException, c.outputs});
    // Errors raised on many threads at once, in both ways of unwinding.
    for (const RaiseMode mode : kRaiseModes) {
        list.push_back({std::string("smoothenInt8_") + modeName(mode), &smoothenModule,
                        [] {
                            return inputs(standin::makeArray(mxINT8_CLASS, {2, 2}),
                                          standin::makeScalar(0.1), standin::makeScalar(3));
                        },
                        mode});
        list.push_back({std::string("roughness4D_") + modeName(mode), &roughnessModule,
                        [] { return inputs(standin::makeArray(mxDOUBLE_CLASS, {2, 2, 2, 2})); },
                        mode});
        list.push_back({std::string("denoiseTVLambdaZero_") + modeName(mode), &denoiseTVModule,
                        [] {
                            return inputs(standin::makeArray(mxDOUBLE_CLASS, {3, 3}), standin::makeScalar(0),
                                          standin::makeScalar(5), standin::makeScalar(0),
                                          standin::makeScalar(0), standin::makeScalar(1),
                                          standin::makeScalar(0));
                        },
                        mode, 2});
    }
    // denoiseTV calls that each run on several threads of their own: slices side by
    // side, one image split into bands of columns, a volume split over its columns;
    // each with a twin on one thread.
    const struct {
        const char* name;
        standin::Extents extents;
        double coupling;
        double threads;
    } threaded[] = {
        {"denoiseTVSlicesOn3Threads", {64, 48, 7}, 0, 3}, {"denoiseTVSlicesOn1Thread", {64, 48, 7}, 0, 1},
        {"denoiseTVBandsOn4Threads", {96, 320}, 0, 4}, {"denoiseTVBandsOn1Thread", {96, 320}, 0, 1},
        {"denoiseTVVolumeOn3Threads", {128, 192, 3}, 1, 3}, {"denoiseTVVolumeOn1Thread", {128, 192, 3}, 1, 1},
    };
    for (const auto& call : threaded) {
        const standin::Extents extents = call.extents;
        const double coupling = call.coupling;
        const double threads = call.threads;
        list.push_back({call.name, &denoiseTVModule,
                        [extents, coupling, threads] {
                            std::size_t count = 1;
                            for (const mwSize e : extents) count *= e;
                            return inputs(standin::makeDoubles(extents, seededValues(count, 11u)),
                                          standin::makeScalar(0.2), standin::makeScalar(9),
                                          standin::makeScalar(1e-3), standin::makeScalar(-1),
                                          standin::makeScalar(0), standin::makeScalar(coupling),
                                          standin::makeScalar(threads));
                        },
                        ++n % 2 == 0 ? RaiseMode::longJump : RaiseMode::cppException, 2});
    }
    return list;
}

const Outcome& outcomeNamed(const std::vector<Job>& all, const std::vector<Outcome>& outcomes,
                            const std::string& name) {
    std::size_t j = 0;
    while (all[j].name != name) ++j;
    return outcomes[j];
}

TEST(ConcurrentCalls, GiveTheBitsOfSerialCalls) {
    const std::vector<Job> all = jobs();
    std::vector<Outcome> serial;
    for (const Job& job : all) serial.push_back(outcomeOf(job));
    for (std::size_t j = 0; j < all.size(); ++j)
        ASSERT_TRUE(serial[j].faults.empty()) << all[j].name << ": " << serial[j].faults.front();
    const std::pair<const char*, const char*> twins[] = {
        {"denoiseTVSlicesOn3Threads", "denoiseTVSlicesOn1Thread"},
        {"denoiseTVBandsOn4Threads", "denoiseTVBandsOn1Thread"},
        {"denoiseTVVolumeOn3Threads", "denoiseTVVolumeOn1Thread"}};
    for (const auto& [several, one] : twins)
        EXPECT_TRUE(outcomeNamed(all, serial, several) == outcomeNamed(all, serial, one)) << several;

    std::atomic<int> waiting{kThreads};
    std::vector<std::vector<std::string>> mismatches(kThreads);
    std::vector<int> calls(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Start together, so that the first calls overlap too.
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            const std::size_t count = all.size();
            for (int round = 0; round < kRounds; ++round)
                for (std::size_t step = 0; step < count; ++step) {
                    const std::size_t j = (step * (2 * t + 1) + 5 * t + round) % count;
                    ++calls[t];
                    if (!(outcomeOf(all[j]) == serial[j]))
                        mismatches[t].push_back(all[j].name + " in round " + std::to_string(round));
                }
        });
    for (std::thread& thread : threads) thread.join();

    int total = 0;
    for (int t = 0; t < kThreads; ++t) {
        total += calls[t];
        for (const std::string& what : mismatches[t])
            ADD_FAILURE() << "thread " << t << ": " << what << " differs from the serial call";
    }
    RecordProperty("concurrentCalls", total);
}

}  // namespace
