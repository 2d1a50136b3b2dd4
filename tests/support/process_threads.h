// The threads this process has, as Linux lists them (/proc/self/task): what the
// thread tests compare before and after a run to show that no thread outlives it.
#pragma once

#if !defined(_WIN32)

#include <dirent.h>

#include <chrono>
#include <cstdint>
#include <thread>

inline std::int32_t threadsOfProcess() {
    std::int32_t count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    while (const dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.') ++count;
    closedir(tasks);
    return count;
}

// The process's threads once the joined ones are gone: pthread_join returns when
// a thread has cleared its id, a moment before the kernel takes it off the task
// list, a moment that a loaded machine stretches. A thread that was not joined
// is still listed after the two seconds.
inline std::int32_t threadsOnceJoinedAreGone(std::int32_t expected) {
    std::int32_t count = threadsOfProcess();
    for (int wait = 0; wait < 2000 && count > expected; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = threadsOfProcess();
    }
    return count;
}

#endif
