// The worker team: every item to exactly one worker, the caller as worker 0, a
// barrier that holds over many sweeps, failures that stop every worker at the same
// sync, threads that cannot be started, teams inside teams, and no thread left
// behind. Runs natively, under ThreadSanitizer and under wine.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#endif

#include "process_threads.h"
#include "worker_team.h"

namespace {

struct TeamShape {
    const char* name;
    std::int32_t size;
    std::int32_t items;
};

std::ostream& operator<<(std::ostream& os, const TeamShape& shape) { return os << shape.name; }

const TeamShape shapes[] = {
    {"OneWorkerNoItems", 1, 0},
    {"OneWorkerFiveItems", 1, 5},
    {"ZeroSizeRunsTheCaller", 0, 4},
    {"TwoWorkersOneItem", 2, 1},
    {"ThreeWorkersHundredItems", 3, 100},
    {"SevenWorkersThreeItems", 7, 3},
    {"SixteenWorkersThousandItems", 16, 1000},
};

class TeamShapes : public testing::TestWithParam<TeamShape> {};

bool onCallingThread(std::uintptr_t caller) {
#if defined(_WIN32)
    return GetCurrentThreadId() == caller;
#else
    return pthread_equal(pthread_self(), static_cast<pthread_t>(caller)) != 0;
#endif
}

std::uintptr_t callingThread() {
#if defined(_WIN32)
    return GetCurrentThreadId();
#else
    return static_cast<std::uintptr_t>(pthread_self());
#endif
}

TEST_P(TeamShapes, GiveEveryItemToExactlyOneWorker) {
    const TeamShape shape = GetParam();
    const std::int32_t workers = shape.size > 1 ? shape.size : 1;
    std::vector<std::atomic<std::int32_t>> takenBy(shape.items);
    for (auto& slot : takenBy) slot.store(-1);
    std::vector<std::atomic<std::int32_t>> taken(shape.items);
    std::vector<std::atomic<std::int32_t>> ran(workers);
    std::atomic<bool> workerZeroOnCaller{false};
    const std::uintptr_t caller = callingThread();
    auto job = [&](TeamMember& member) {
        ASSERT_EQ(member.size(), workers);
        ran[member.index()].fetch_add(1);
        if (member.index() == 0) workerZeroOnCaller = onCallingThread(caller);
        for (std::int32_t item = member.nextItem(); item >= 0; item = member.nextItem()) {
            taken[item].fetch_add(1);
            takenBy[item].store(member.index());
        }
        EXPECT_EQ(member.nextItem(), -1) << "asked again after the range was used up";
    };
    EXPECT_EQ(runWorkerTeam(shape.size, shape.items, job), TeamStatus::completed);
    for (std::int32_t k = 0; k < workers; ++k) EXPECT_EQ(ran[k].load(), 1) << "worker " << k;
    for (std::int32_t item = 0; item < shape.items; ++item) {
        EXPECT_EQ(taken[item].load(), 1) << "item " << item;
        EXPECT_GE(takenBy[item].load(), 0);
        EXPECT_LT(takenBy[item].load(), workers);
    }
    EXPECT_TRUE(workerZeroOnCaller);
}

// Each worker writes its slot in phase k, syncs, and must then see phase k in every
// slot; a second sync keeps the next phase's writes after every worker's reads.
TEST_P(TeamShapes, SyncSeparatesEverySweep) {
    const TeamShape shape = GetParam();
    const std::int32_t workers = shape.size > 1 ? shape.size : 1;
    constexpr std::int32_t sweeps = 500;
    std::vector<std::int32_t> phase(workers, -1);  // plain data: the barrier orders it
    std::atomic<std::int32_t> stale{0};
    auto job = [&](TeamMember& member) {
        for (std::int32_t sweep = 0; sweep < sweeps; ++sweep) {
            phase[member.index()] = sweep;
            if (!member.sync()) return;
            for (std::int32_t k = 0; k < workers; ++k)
                if (phase[k] != sweep) stale.fetch_add(1);
            if (!member.sync()) return;
        }
    };
    EXPECT_EQ(runWorkerTeam(shape.size, shape.items, job), TeamStatus::completed);
    EXPECT_EQ(stale.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(WorkerTeam, TeamShapes, testing::ValuesIn(shapes),
                         [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    std::int32_t size;
    std::int32_t failingWorker;
    std::int32_t failingSync;  // 0: the first sync, where scratch is checked
};

std::ostream& operator<<(std::ostream& os, const FailureCase& c) { return os << c.name; }

const FailureCase failureCases[] = {
    {"AloneAtFirstSync", 1, 0, 0},
    {"CallerAtFirstSync", 4, 0, 0},
    {"LastThreadAtFirstSync", 4, 3, 0},
    {"MiddleThreadAtFifthSync", 7, 3, 4},
    {"CallerAtTenthSync", 3, 0, 9},
};

class TeamFailures : public testing::TestWithParam<FailureCase> {};

// Every worker sees the failure at the same sync and makes no further one.
TEST_P(TeamFailures, StopEveryWorkerAtTheSameSync) {
    const FailureCase c = GetParam();
    std::vector<std::int32_t> stoppedAt(c.size, -1);
    auto job = [&](TeamMember& member) {
        for (std::int32_t k = 0; k < 20; ++k) {
            const bool ok = !(member.index() == c.failingWorker && k == c.failingSync);
            if (!member.sync(ok)) {
                stoppedAt[member.index()] = k;
                return;
            }
        }
    };
    EXPECT_EQ(runWorkerTeam(c.size, 0, job), TeamStatus::memberFailed);
    for (std::int32_t k = 0; k < c.size; ++k) EXPECT_EQ(stoppedAt[k], c.failingSync) << "worker " << k;
}

INSTANTIATE_TEST_SUITE_P(WorkerTeam, TeamFailures, testing::ValuesIn(failureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A thread that cannot be started, first, in the middle or last: no worker runs the
// task, not even the caller, and the threads that did start are joined.
TEST(WorkerTeam, ThreadThatCannotStartRunsNoWorker) {
    for (const std::int32_t size : {2, 5, 9}) {
        for (std::int32_t allowed = 0; allowed < size - 1; ++allowed) {
            std::atomic<std::int32_t> ran{0};
            auto job = [&](TeamMember& member) {
                ran.fetch_add(1);
                member.sync();
            };
            std::int32_t started = -1;
            EXPECT_EQ(runWorkerTeam(size, 3, job, allowed, &started), TeamStatus::threadUnavailable)
                << size << " workers, " << allowed << " threads allowed";
            EXPECT_EQ(ran.load(), 0) << size << " workers, " << allowed << " threads allowed";
            EXPECT_EQ(started, allowed) << "the threads started before the refusal";
        }
        std::atomic<std::int32_t> ran{0};
        auto job = [&](TeamMember&) { ran.fetch_add(1); };
        std::int32_t started = -1;
        EXPECT_EQ(runWorkerTeam(size, 0, job, size - 1, &started), TeamStatus::completed);
        EXPECT_EQ(ran.load(), size);
        EXPECT_EQ(started, size - 1);
    }
}

// Teams run inside the workers of another team (as concurrent calls do), each
// with its own barrier and items, none disturbing another.
TEST(WorkerTeam, TeamsInsideTeamsStayApart) {
    constexpr std::int32_t outer = 4;
    constexpr std::int32_t inner = 3;
    constexpr std::int32_t items = 50;
    std::vector<std::int64_t> sums(outer, 0);
    std::vector<TeamStatus> statuses(outer, TeamStatus::threadUnavailable);
    auto outerJob = [&](TeamMember& member) {
        std::atomic<std::int64_t> sum{0};
        auto innerJob = [&](TeamMember& innerMember) {
            for (std::int32_t round = 0; round < 200; ++round)
                if (!innerMember.sync()) return;
            for (std::int32_t item = innerMember.nextItem(); item >= 0; item = innerMember.nextItem())
                sum.fetch_add(item + 1);
        };
        statuses[member.index()] = runWorkerTeam(inner, items, innerJob);
        sums[member.index()] = sum.load();
    };
    ASSERT_EQ(runWorkerTeam(outer, 0, outerJob), TeamStatus::completed);
    for (std::int32_t k = 0; k < outer; ++k) {
        EXPECT_EQ(statuses[k], TeamStatus::completed);
        EXPECT_EQ(sums[k], items * (items + 1) / 2);
    }
}

TEST(WorkerTeam, ProcessorsAvailableIsAtLeastOne) { EXPECT_GE(processorsAvailable(), 1); }

#if !defined(_WIN32)

TEST(WorkerTeam, NoThreadOutlivesTheRun) {
    // A first run lets a runtime start its own helper threads (ThreadSanitizer does).
    auto warmUp = [](TeamMember& member) { member.sync(); };
    ASSERT_EQ(runWorkerTeam(2, 0, warmUp), TeamStatus::completed);
    const std::int32_t before = threadsOfProcess();
    ASSERT_GT(before, 0);
    for (const std::int32_t size : {2, 8}) {
        auto job = [](TeamMember& member) { member.sync(); };
        ASSERT_EQ(runWorkerTeam(size, 0, job), TeamStatus::completed);
        EXPECT_EQ(threadsOnceJoinedAreGone(before), before) << size << " workers";
    }
    auto job = [](TeamMember&) {};
    ASSERT_EQ(runWorkerTeam(6, 0, job, 3), TeamStatus::threadUnavailable);
    EXPECT_EQ(threadsOnceJoinedAreGone(before), before) << "after a refused start";
}

// The count follows the affinity mask, not the machine: narrowed to the first one
// or two processors of the mask, then restored.
TEST(WorkerTeam, ProcessorsAvailableFollowsTheAffinityMask) {
    cpu_set_t original;
    ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    EXPECT_EQ(processorsAvailable(), CPU_COUNT(&original));
    for (const int wanted : {1, 2}) {
        if (CPU_COUNT(&original) < wanted) continue;
        cpu_set_t narrowed;
        CPU_ZERO(&narrowed);
        int kept = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && kept < wanted; ++cpu)
            if (CPU_ISSET(cpu, &original)) {
                CPU_SET(cpu, &narrowed);
                ++kept;
            }
        ASSERT_EQ(sched_setaffinity(0, sizeof narrowed, &narrowed), 0);
        EXPECT_EQ(processorsAvailable(), wanted);
        ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
    }
}

#endif

}  // namespace
