// The operating system's side of the worker team: one thread started and joined,
// a lock with a condition to sleep on, and a pause for spin loops (the count of
// usable processors is declared in worker_team.h). POSIX threads on Linux; the
// Win32 API on Windows, where mingw's win32 thread model has no std::thread and a
// deliverable may import nothing but the host's libraries and system DLLs.
//
// No function here throws or allocates (beyond what the system does for a thread).
#pragma once

#include <cstdint>

#if defined(_WIN32)
#include <intrin.h>
#else
#include <pthread.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#endif

// A mutex and a condition variable used together; not copyable, not movable.
class TeamSignal {
public:
    TeamSignal() noexcept;
    ~TeamSignal();
    TeamSignal(const TeamSignal&) = delete;
    TeamSignal& operator=(const TeamSignal&) = delete;

    void lock() noexcept;
    void unlock() noexcept;
    // Sleeps until woken (or spuriously) with the lock held on entry and on return.
    void wait() noexcept;
    void wakeAll() noexcept;

private:
#if defined(_WIN32)
    void* lockWord;       // SRWLOCK
    void* conditionWord;  // CONDITION_VARIABLE
#else
    pthread_mutex_t mutex;
    pthread_cond_t condition;
#endif
};

// One started thread, to be joined exactly once. It must stay where it is until
// then: the new thread reads its entry and argument from here.
struct TeamThread {
#if defined(_WIN32)
    void* handle = nullptr;
#else
    pthread_t handle{};
#endif
    void (*entry)(void*) = nullptr;
    void* argument = nullptr;
};

// Starts entry(argument) on a new thread; false when the system refuses.
bool startTeamThread(TeamThread& thread, void (*entry)(void*), void* argument) noexcept;

// Waits until the thread has ended and releases it.
void joinTeamThread(TeamThread& thread) noexcept;

// Offers the calling thread's processor to any other thread ready to run there.
void yieldProcessor() noexcept;

// Sleeps about a millisecond (a thread that waits for others and must look up now
// and then).
void sleepBriefly() noexcept;

// One step of a spin-wait: lets the sibling hardware thread run.
inline void spinPause() noexcept {
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64)
    _mm_pause();
#endif
}
