// MallocProbe: counts the heap blocks of the whole process, measures the requests
// of one module or one thread and makes chosen ones fail, for tests that check
// "nothing leaks", how much memory a computation holds, and the out-of-memory paths
// of a deliverable or of the numerical code.
//
// Linking it into an executable replaces malloc, calloc, realloc, free and the
// aligned variants with counting versions that forward to the C library, and on
// Linux mmap and munmap (a watched mapping is a request and a block like any
// other; unmapping part of it shrinks it). It is
// for test executables only. Under a sanitizer or valgrind, which own malloc
// themselves, the probe stands aside and available() says so.
#pragma once

#include <cstdint>

namespace mallocprobe {

// True when the counting allocator is the one in use.
bool available();

// Blocks obtained and not yet freed, over the whole process. Compare two readings
// around a piece of work to see whether it leaked.
std::int64_t liveBlocks();

// What is watched: the requests made by code inside the module that holds
// `addressInModule` (any function or object of it), and/or every request made on
// the calling thread, by any module (the C++ runtime's operator new and exception
// objects included). Watched requests are counted, measured and failed below.
void watchModule(const void* addressInModule);
void watchThisThread();
void stopWatching();

// Starts counting the watched requests from zero; the `k`-th of them from now on
// (1-based) fails as if the memory were exhausted; 0 fails none.
void failRequest(std::int64_t k);

// Since the last failRequest: watched requests (granted or not), the bytes granted
// to them, and of their blocks those not yet freed (by anyone, watched or not),
// their bytes and the most bytes live at once.
std::int64_t watchedRequests();
std::uint64_t watchedBytes();
std::int64_t watchedLiveBlocks();
std::uint64_t watchedLiveBytes();
std::uint64_t watchedPeakBytes();

// Watches the calling thread for the lifetime of the scope, failing its `k`-th
// request (0: none); the readings above stay until the next failRequest.
class ThreadWatch {
public:
    explicit ThreadWatch(std::int64_t k) {
        failRequest(k);
        watchThisThread();
    }
    ~ThreadWatch() { stopWatching(); }
    ThreadWatch(const ThreadWatch&) = delete;
    ThreadWatch& operator=(const ThreadWatch&) = delete;
};

}  // namespace mallocprobe
