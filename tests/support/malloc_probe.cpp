// The counting allocator behind malloc_probe.h. Each replacement forwards to the
// C library's own entry (__libc_malloc and friends); the request's caller is the
// return address, which tells whether the watched module asked.
//
// Nothing here allocates or takes a lock: these functions run inside every
// allocation of the process, also before main and during thread start.
#include "malloc_probe.h"

#include <cerrno>
#include <cstddef>

#include "malloc_probe_state.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TVMEX_MALLOC_PROBE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define TVMEX_MALLOC_PROBE 0
#endif
#endif
#ifndef TVMEX_MALLOC_PROBE
#define TVMEX_MALLOC_PROBE 1
#endif

#if TVMEX_MALLOC_PROBE
#include <link.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

using mallocprobe::refused;

mallocprobe::ProbeState& state = mallocprobe::probeState;

#if TVMEX_MALLOC_PROBE

struct ModuleSearch {
    std::uintptr_t address;
    std::uintptr_t begin;
    std::uintptr_t end;
};

int findModule(dl_phdr_info* info, std::size_t, void* data) {
    auto* search = static_cast<ModuleSearch*>(data);
    std::uintptr_t begin = UINTPTR_MAX;
    std::uintptr_t end = 0;
    for (int h = 0; h < info->dlpi_phnum; ++h) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[h];
        if (segment.p_type != PT_LOAD) continue;
        const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        if (start < begin) begin = start;
        if (start + segment.p_memsz > end) end = start + segment.p_memsz;
    }
    if (search->address < begin || search->address >= end) return 0;
    search->begin = begin;
    search->end = end;
    return 1;
}

#endif

}  // namespace

#if TVMEX_MALLOC_PROBE

extern "C" {

void* __libc_malloc(std::size_t size) noexcept;
void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
void* __libc_realloc(void* block, std::size_t size) noexcept;
void* __libc_memalign(std::size_t alignment, std::size_t size) noexcept;
void __libc_free(void* block) noexcept;

}  // extern "C"

namespace {

bool watched(const void* caller) {
    return state.watches(caller, static_cast<std::uintptr_t>(pthread_self()));
}

// A request granted (or not) by the C library.
void* granted(bool isWatched, void* block, std::size_t size) {
    if (block == nullptr) return nullptr;
    state.live.fetch_add(1, std::memory_order_relaxed);
    if (isWatched) state.recordBlock(block, size);
    return block;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) noexcept {
    const bool isWatched = watched(__builtin_return_address(0));
    if (isWatched && state.countFails()) return refused();
    return granted(isWatched, __libc_malloc(size), size);
}

void* calloc(std::size_t count, std::size_t size) noexcept {
    const bool isWatched = watched(__builtin_return_address(0));
    if (isWatched && state.countFails()) return refused();
    return granted(isWatched, __libc_calloc(count, size), count * size);
}

void* realloc(void* block, std::size_t size) noexcept {
    const bool isWatched = watched(__builtin_return_address(0));
    if (isWatched && state.countFails()) return refused();
    if (block == nullptr) return granted(isWatched, __libc_realloc(nullptr, size), size);
    void* moved = __libc_realloc(block, size);
    if (moved == nullptr && size != 0) return nullptr;  // the block stays as it was
    // A block of a watched request stays watched at its new size.
    const bool wasWatched = state.forgetBlock(block);
    if (moved == nullptr) {  // size 0: the block was freed
        state.live.fetch_sub(1, std::memory_order_relaxed);
        return nullptr;
    }
    if (isWatched || wasWatched) state.recordBlock(moved, size);
    return moved;
}

void free(void* block) noexcept {
    if (block != nullptr) {
        state.live.fetch_sub(1, std::memory_order_relaxed);
        state.forgetBlock(block);
    }
    __libc_free(block);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
    const bool isWatched = watched(__builtin_return_address(0));
    if (isWatched && state.countFails()) return refused();
    return granted(isWatched, __libc_memalign(alignment, size), size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    const bool isWatched = watched(__builtin_return_address(0));
    if (isWatched && state.countFails()) return refused();
    return granted(isWatched, __libc_memalign(alignment, size), size);
}

// mmap and munmap go to the system directly; the C library's own mappings (its
// heap's, the loader's) never come through here.
void* mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset) noexcept {
    const bool isWatched = watched(__builtin_return_address(0));
    if (isWatched && state.countFails()) {
        errno = ENOMEM;
        return MAP_FAILED;
    }
    const long mapped = syscall(SYS_mmap, address, length, protection, flags, fd, offset);
    if (mapped == -1) return MAP_FAILED;
    void* region = reinterpret_cast<void*>(mapped);
    if (isWatched) state.recordBlock(region, length);
    return region;
}

int munmap(void* address, std::size_t length) noexcept {
    if (syscall(SYS_munmap, address, length) != 0) return -1;
    state.unmapRange(address, length);
    return 0;
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size) noexcept {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    const bool isWatched = watched(__builtin_return_address(0));
    if (isWatched && state.countFails()) return ENOMEM;
    void* block = granted(isWatched, __libc_memalign(alignment, size), size);
    if (block == nullptr) return ENOMEM;
    *result = block;
    return 0;
}

}  // extern "C"

#endif

namespace mallocprobe {

bool available() {
#if TVMEX_MALLOC_PROBE
    // Another allocator (valgrind's) may have replaced ours: see whether a request
    // still passes through the counter.
    void* (*volatile obtain)(std::size_t) = &::malloc;
    const std::int64_t before = state.live.load(std::memory_order_relaxed);
    void* block = obtain(16);
    const bool counting = state.live.load(std::memory_order_relaxed) == before + 1;
    ::free(block);
    return counting;
#else
    return false;
#endif
}

std::int64_t liveBlocks() { return state.live.load(std::memory_order_relaxed); }

void watchModule(const void* addressInModule) {
#if TVMEX_MALLOC_PROBE
    ModuleSearch search{reinterpret_cast<std::uintptr_t>(addressInModule), 0, 0};
    dl_iterate_phdr(findModule, &search);
    state.watch(search.begin, search.end);
#else
    (void)addressInModule;
#endif
}

void watchThisThread() {
#if TVMEX_MALLOC_PROBE
    state.watchThread(static_cast<std::uintptr_t>(pthread_self()));
#endif
}

void failRequest(std::int64_t k) { state.failRequest(k); }


}  // namespace mallocprobe
