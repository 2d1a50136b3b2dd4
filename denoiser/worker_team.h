// WorkerTeam: the threads of one call of the numerical core.
//
// runWorkerTeam runs one task on `size` workers at once. The calling thread is
// worker 0; the others are threads started for this run and joined before it
// returns, so nothing outlives the call and nothing is kept between calls. A task
// takes its share of the work either from a shared range of items (nextItem: each
// item goes to exactly one worker, in no fixed order) or by its worker index, and
// may make all workers wait for each other (sync), e.g. once per sweep.
//
// Nothing here throws, and no worker may call the host. A thread that cannot be
// started ends the run before any worker has begun the task; a worker that
// reports a failure at sync (scratch it could not obtain) ends it for all of them
// at that sync. Either way the status says so only once every worker has stopped.
#pragma once

#include <atomic>
#include <cstdint>

#include "team_platform.h"

enum class TeamStatus : std::int32_t {
    completed,          // every worker ran the task to its end
    memberFailed,       // a worker reported a failure at sync; all stopped there
    threadUnavailable,  // a thread could not be started; no worker ran the task
    memoryUnavailable,  // the team's own bookkeeping could not be obtained; none ran
};

struct TeamShared;

// One worker's view of its team, handed to the task.
class TeamMember {
public:
    std::int32_t index() const noexcept { return index_; }
    std::int32_t size() const noexcept;

    // The next item of the shared range [0, items) that no worker has taken yet,
    // or -1 once there is none.
    std::int32_t nextItem() noexcept;

    // Waits until every worker of the team has arrived here. Returns false, to every
    // worker, once any of them has arrived with ok == false (here or at an earlier
    // sync): the task then returns without another sync. Every worker makes the same
    // sequence of calls until one returns false.
    bool sync(bool ok = true) noexcept;

private:
    friend struct TeamShared;
    TeamMember(TeamShared* shared, std::int32_t index) noexcept : shared(shared), index_(index) {}

    TeamShared* shared;
    std::int32_t index_;
};

// The items [begin, end) of [0, count) that part `part` of `parts` takes: the parts
// in order, each within one item of the others' size, together every item once.
// Every split of columns over a team's workers or a slice's bands is this one.
struct TeamShare {
    std::int64_t begin;
    std::int64_t end;
};

inline TeamShare teamShare(std::int64_t count, std::int32_t part, std::int32_t parts) {
    return {count * part / parts, count * (part + 1) / parts};
}

// A task as the team sees it: run(context, member), once per worker.
struct TeamTask {
    void (*run)(void* context, TeamMember& member);
    void* context;
};

// Runs task on max(size, 1) workers over the items [0, items) and returns when all
// have stopped. threadsAllowed is a test seam: starting any thread beyond that
// many fails as though the system had refused it. threadsStarted, if given, is set
// to the threads the system did start (all size - 1 unless one was refused).
TeamStatus runWorkerTeam(std::int32_t size, std::int32_t items, TeamTask task,
                         std::int32_t threadsAllowed = INT32_MAX,
                         std::int32_t* threadsStarted = nullptr) noexcept;

// The same for any callable job(TeamMember&), which the caller keeps alive.
template <class Job>
TeamStatus runWorkerTeam(std::int32_t size, std::int32_t items, Job& job,
                         std::int32_t threadsAllowed = INT32_MAX,
                         std::int32_t* threadsStarted = nullptr) noexcept {
    const TeamTask task{[](void* context, TeamMember& member) { (*static_cast<Job*>(context))(member); },
                        &job};
    return runWorkerTeam(size, items, task, threadsAllowed, threadsStarted);
}

// Bytes runWorkerTeam obtains from the heap for a team of `size` workers (the
// threads' own stacks come from the system, not from here).
std::uint64_t teamBookkeepingBytes(std::int32_t size) noexcept;

// The processors this process may run on: its affinity mask on Linux (so a
// cgroup cpuset, taskset or a batch scheduler's binding counts), its process
// affinity on Windows (within its processor group). At least 1.
std::int32_t processorsAvailable() noexcept;
