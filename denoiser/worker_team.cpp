// runWorkerTeam: starting the workers behind a gate, the shared item counter, and
// the barrier behind TeamMember::sync.
//
// The started threads wait at a gate until the caller has started all of them;
// if one cannot be started, the gate tells the others to return without running
// the task, so no worker ever waits at a barrier for a thread that does not exist.
// Both the gate and the barrier wait by spinning briefly, then sleeping on the
// team's signal: a sweep's barrier is usually passed within microseconds, and a
// sleep and a wake-up cost tens of them.
#include "worker_team.h"

#include "heap_array.h"

namespace {

// Spins of a waiting worker before it sleeps (each a pause of a few dozen cycles):
// tens of microseconds, longer than a balanced sweep's wait, short enough not to
// hold a processor that another process wants for long.
constexpr std::int32_t spinsBeforeSleep = 4000;

// Past this many spins a waiting worker also gives its processor away every
// yieldEvery spins. A team as large as the machine, on a machine where other work
// runs, always has a worker the system has taken off its processor; the others,
// spinning at the barrier, would hold the processors it waits for (one 256 x 256
// volume sweep on 15 threads of 15 took 15 times as long as on 8). A sleep instead
// costs tens of microseconds at every barrier.
constexpr std::int32_t spinsBeforeYield = 256;
constexpr std::int32_t yieldEvery = 16;

// Returns once `word` no longer holds `seen`.
void awaitChange(const std::atomic<std::uint32_t>& word, std::uint32_t seen,
                 TeamSignal& signal) noexcept {
    for (std::int32_t spin = 0; spin < spinsBeforeSleep; ++spin) {
        if (word.load(std::memory_order_acquire) != seen) return;
        if (spin >= spinsBeforeYield && spin % yieldEvery == 0) {
            yieldProcessor();
        } else {
            spinPause();
        }
    }
    signal.lock();
    while (word.load(std::memory_order_acquire) == seen) signal.wait();
    signal.unlock();
}

// Stores value under the lock, so that a worker about to sleep either sees it or
// is asleep before the wake-up.
void publishChange(std::atomic<std::uint32_t>& word, std::uint32_t value,
                   TeamSignal& signal) noexcept {
    signal.lock();
    word.store(value, std::memory_order_release);
    signal.unlock();
    signal.wakeAll();
}

enum GateState : std::uint32_t { gateClosed, gateGo, gateAbandon };

}  // namespace

struct TeamShared {
    std::int32_t size;
    std::int32_t items;
    TeamTask task;
    std::atomic<std::int32_t> nextItem{0};
    std::atomic<std::int32_t> arrived{0};      // workers at the current barrier
    std::atomic<std::uint32_t> generation{0};  // barriers passed
    std::atomic<bool> failing{false};  // reported by a worker at the current barrier
    std::atomic<bool> failed{false};   // the verdict of the barriers passed
    std::atomic<std::uint32_t> gate{gateClosed};
    TeamSignal signal;

    TeamShared(std::int32_t size, std::int32_t items, TeamTask task) noexcept
        : size(size), items(items), task(task) {}

    void runAs(std::int32_t index) noexcept {
        TeamMember member(this, index);
        task.run(task.context, member);
    }
};

std::int32_t TeamMember::size() const noexcept { return shared->size; }

std::int32_t TeamMember::nextItem() noexcept {
    // Checked first, so that the counter stays far from overflow however often an
    // idle worker asks.
    if (shared->nextItem.load(std::memory_order_relaxed) >= shared->items) return -1;
    const std::int32_t item = shared->nextItem.fetch_add(1, std::memory_order_relaxed);
    return item < shared->items ? item : -1;
}

bool TeamMember::sync(bool ok) noexcept {
    TeamShared& team = *shared;
    // A failure becomes the verdict only once every worker has arrived: a worker
    // still leaving the previous barrier must not see it there.
    if (!ok) team.failing.store(true, std::memory_order_relaxed);
    if (team.size == 1) {
        if (!ok) team.failed.store(true, std::memory_order_relaxed);
    } else {
        // Read before arriving: the last worker to arrive cannot move it on before.
        const std::uint32_t seen = team.generation.load(std::memory_order_acquire);
        if (team.arrived.fetch_add(1, std::memory_order_acq_rel) + 1 == team.size) {
            team.arrived.store(0, std::memory_order_relaxed);
            if (team.failing.load(std::memory_order_relaxed))
                team.failed.store(true, std::memory_order_relaxed);
            publishChange(team.generation, seen + 1, team.signal);
        } else {
            awaitChange(team.generation, seen, team.signal);
        }
    }
    return !team.failed.load(std::memory_order_relaxed);
}

namespace {

struct StartedWorker {
    TeamThread thread;
    TeamShared* team;
    std::int32_t index;
};

void workerEntry(void* argument) {
    const StartedWorker& worker = *static_cast<const StartedWorker*>(argument);
    TeamShared& team = *worker.team;
    awaitChange(team.gate, gateClosed, team.signal);
    if (team.gate.load(std::memory_order_acquire) == gateGo) team.runAs(worker.index);
}

// What a team of `size` obtains: a record per thread it starts (a worker alone
// asks for nothing).
HeapPiece<StartedWorker> teamPlan(std::int32_t size) noexcept { return {size > 1 ? size - 1 : 0}; }

}  // namespace

std::uint64_t teamBookkeepingBytes(std::int32_t size) noexcept { return teamPlan(size).bytes(); }

TeamStatus runWorkerTeam(std::int32_t size, std::int32_t items, TeamTask task,
                         std::int32_t threadsAllowed, std::int32_t* threadsStarted) noexcept {
    if (threadsStarted != nullptr) *threadsStarted = 0;
    TeamShared team(size > 1 ? size : 1, items, task);
    const std::int32_t threadCount = team.size - 1;
    // malloc'd, not new'd: operator new reports a refusal by throwing, even its
    // nothrow form inside a runtime linked in statically.
    HeapArray<StartedWorker> workers;
    if (threadCount > 0) workers = teamPlan(team.size).obtain();
    if (!workers.obtained()) return TeamStatus::memoryUnavailable;
    std::int32_t started = 0;
    while (started < threadCount) {
        StartedWorker& worker = workers[started];
        worker.team = &team;
        worker.index = started + 1;
        if (started >= threadsAllowed || !startTeamThread(worker.thread, workerEntry, &worker)) break;
        ++started;
    }
    const bool allStarted = started == threadCount;
    if (threadsStarted != nullptr) *threadsStarted = started;
    if (threadCount > 0) publishChange(team.gate, allStarted ? gateGo : gateAbandon, team.signal);
    if (allStarted) team.runAs(0);
    for (std::int32_t k = 0; k < started; ++k) joinTeamThread(workers[k].thread);
    if (!allStarted) return TeamStatus::threadUnavailable;
    return team.failed.load(std::memory_order_relaxed) ? TeamStatus::memberFailed
                                                       : TeamStatus::completed;
}
