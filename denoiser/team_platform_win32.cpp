// The worker team on the Win32 API (kernel32 only): CreateThread, a slim
// reader/writer lock with a condition variable, and the process affinity mask.
#if defined(_WIN32)

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "team_platform.h"
#include "worker_team.h"

// Puts the worker team's locking, sleeping and thread start on Win32 calls, and counts the
// processors the process may use. TeamSignal holds its lock and condition as plain pointer-sized
// words, which the helpers below reinterpret as the system's types; these size checks keep that
// cast from reaching past a word.
static_assert(sizeof(SRWLOCK) == sizeof(void*), "SRWLOCK is one pointer");
static_assert(sizeof(CONDITION_VARIABLE) == sizeof(void*), "CONDITION_VARIABLE is one pointer");

namespace {

// Takes the word by reference because the system works on the lock at its address; a copy would be
// a different lock.
SRWLOCK* lockOf(void*& word) { return reinterpret_cast<SRWLOCK*>(&word); }
CONDITION_VARIABLE* conditionOf(void*& word) { return reinterpret_cast<CONDITION_VARIABLE*>(&word); }

// Adapts entry to the signature and calling convention CreateThread requires. It reads the
// TeamThread in place, so entry and argument must be set before the thread is created.
DWORD WINAPI trampoline(void* raw) {
    const TeamThread& self = *static_cast<const TeamThread*>(raw);
    self.entry(self.argument);
    return 0;
}

}  // namespace

TeamSignal::TeamSignal() noexcept {
    InitializeSRWLock(lockOf(lockWord));
    InitializeConditionVariable(conditionOf(conditionWord));
}

TeamSignal::~TeamSignal() = default;  // neither needs releasing

void TeamSignal::lock() noexcept { AcquireSRWLockExclusive(lockOf(lockWord)); }
void TeamSignal::unlock() noexcept { ReleaseSRWLockExclusive(lockOf(lockWord)); }
void TeamSignal::wait() noexcept {
    // Flags of 0 mean the lock is held exclusively, matching lock(). It is released during the
    // sleep and taken again before the return.
    SleepConditionVariableSRW(conditionOf(conditionWord), lockOf(lockWord), INFINITE, 0);
}
void TeamSignal::wakeAll() noexcept { WakeAllConditionVariable(conditionOf(conditionWord)); }

bool startTeamThread(TeamThread& thread, void (*entry)(void*), void* argument) noexcept {
    thread.entry = entry;
    thread.argument = argument;
    thread.handle = CreateThread(nullptr, 0, trampoline, &thread, 0, nullptr);
    return thread.handle != nullptr;
}

void joinTeamThread(TeamThread& thread) noexcept {
    WaitForSingleObject(thread.handle, INFINITE);
    // Closing the handle only releases it and does not end the thread, so the wait has to come
    // first.
    CloseHandle(thread.handle);
    thread.handle = nullptr;
}

void yieldProcessor() noexcept { SwitchToThread(); }

void sleepBriefly() noexcept { Sleep(1); }

std::int32_t processorsAvailable() noexcept {
    // The mask covers the process's processor group, at most 64 processors.
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        std::int32_t count = 0;
        // Each step clears the lowest set bit, so the loop runs once per allowed processor: 1011
        // becomes 1010, 1000, then 0, giving 3.
        for (; process != 0; process &= process - 1) ++count;
        return count;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<std::int32_t>(info.dwNumberOfProcessors) : 1;
}

#endif  // _WIN32
