// MallocProbe: counts the heap blocks of the whole process and makes chosen
// requests of one module fail, for tests that check "nothing leaks" and the
// out-of-memory paths of a deliverable.
//
// Linking it into an executable replaces malloc, calloc, realloc, free and the
// aligned variants with counting versions that forward to the C library. It is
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

// Requests made by code inside the module that holds `addressInModule` (any
// function or object of it) are the ones counted and failed below.
void watchModule(const void* addressInModule);
// Starts counting the watched module's requests from zero; the `k`-th of them
// from now on (1-based) fails as if the memory were exhausted; 0 fails none.
void failRequest(std::int64_t k);
// Requests the watched module made since the last failRequest.
std::int64_t watchedRequests();

}  // namespace mallocprobe
