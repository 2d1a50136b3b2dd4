// The worker team on POSIX threads, and the processors of the affinity mask.
#if !defined(_WIN32)

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "team_platform.h"
#include "worker_team.h"

// Puts the worker team's locking, sleeping and thread start directly on pthread calls, and counts
// the processors the calling thread may run on. A waiter takes the lock, tests its own condition
// and calls wait, which gives the mutex up only while asleep; since it can return without a wake,
// the test belongs in a loop.
TeamSignal::TeamSignal() noexcept {
    pthread_mutex_init(&mutex, nullptr);
    pthread_cond_init(&condition, nullptr);
}

TeamSignal::~TeamSignal() {
    pthread_cond_destroy(&condition);
    pthread_mutex_destroy(&mutex);
}

void TeamSignal::lock() noexcept { pthread_mutex_lock(&mutex); }
void TeamSignal::unlock() noexcept { pthread_mutex_unlock(&mutex); }
void TeamSignal::wait() noexcept { pthread_cond_wait(&condition, &mutex); }
void TeamSignal::wakeAll() noexcept { pthread_cond_broadcast(&condition); }

namespace {

// Turns sysconf's -1 or an empty mask into 1, so the count is at least one. The caller must keep
// larger values within 32 bits before the cast.
std::int32_t countOrOne(long count) { return count > 0 ? static_cast<std::int32_t>(count) : 1; }

}  // namespace

bool startTeamThread(TeamThread& thread, void (*entry)(void*), void* argument) noexcept {
    thread.entry = entry;
    thread.argument = argument;
    // Both fields are stored before pthread_create because the new thread may read them before
    // that call returns. The lambda captures nothing, so it converts to the plain function pointer
    // pthreads expects.
    const auto trampoline = [](void* raw) -> void* {
        const TeamThread& self = *static_cast<const TeamThread*>(raw);
        self.entry(self.argument);
        return nullptr;
    };
    return pthread_create(&thread.handle, nullptr, trampoline, &thread) == 0;
}

void joinTeamThread(TeamThread& thread) noexcept { pthread_join(thread.handle, nullptr); }

void yieldProcessor() noexcept { sched_yield(); }

void sleepBriefly() noexcept {
    const timespec millisecond{0, 1000000};
    nanosleep(&millisecond, nullptr);
}

std::int32_t processorsAvailable() noexcept {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return countOrOne(CPU_COUNT(&set));
    // A mask wider than cpu_set_t (more than 1024 processors): sched_getaffinity
    // fails with EINVAL until the set is large enough.
    for (int capacity = 2 * CPU_SETSIZE; errno == EINVAL && capacity <= (1 << 20); capacity *= 2) {
        cpu_set_t* wide = CPU_ALLOC(capacity);
        if (wide == nullptr) break;
        const std::size_t bytes = CPU_ALLOC_SIZE(capacity);
        const int rc = sched_getaffinity(0, bytes, wide);
        // CPU_FREE may change errno, and the loop condition reads it to decide whether a larger
        // set is worth trying, so the value is kept here and put back below.
        const int error = errno;
        const int count = rc == 0 ? CPU_COUNT_S(bytes, wide) : 0;
        CPU_FREE(wide);
        if (rc == 0) return countOrOne(count);
        errno = error;
    }
    // Reached when no affinity query succeeded; this counts the processors online, whatever the
    // mask allows.
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return countOrOne(online < INT32_MAX ? online : INT32_MAX);
}

#endif  // !_WIN32
