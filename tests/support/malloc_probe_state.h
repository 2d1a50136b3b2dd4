// The state both platforms' counting allocators share: the live-block count, what
// is watched (a module's address range, a thread, or both), the watched requests'
// count, bytes and live blocks, and which request fails.
// Only atomics, constant-initialised: the allocator runs before main, during
// thread start and inside every allocation, so nothing here allocates or locks.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace mallocprobe {

struct ProbeState {
    std::atomic<std::int64_t> live{0};
    std::atomic<std::uintptr_t> watchedBegin{0};
    std::atomic<std::uintptr_t> watchedEnd{0};
    std::atomic<std::uintptr_t> watchedThread{0};  // 0: no thread is watched
    std::atomic<std::int64_t> watchedCount{0};
    std::atomic<std::int64_t> failAt{0};

    // The blocks of watched requests until they are freed, watched or not, so that
    // a block released while unwinding or after the watch ended is accounted for.
    // A block that finds no free slot stays counted as live for good, which shows
    // as a leak rather than hiding one.
    static constexpr int kTracked = 1024;
    std::atomic<void*> trackedBlock[kTracked] = {};
    std::atomic<std::size_t> trackedSize[kTracked] = {};
    std::atomic<std::int64_t> trackedLive{0};
    std::atomic<std::uint64_t> requestedBytes{0};
    std::atomic<std::uint64_t> liveBytes{0};
    std::atomic<std::uint64_t> peakBytes{0};

    bool watches(const void* caller, std::uintptr_t thread) const {
        const auto address = reinterpret_cast<std::uintptr_t>(caller);
        if (address >= watchedBegin.load(std::memory_order_relaxed) &&
            address < watchedEnd.load(std::memory_order_relaxed))
            return true;
        const std::uintptr_t watched = watchedThread.load(std::memory_order_relaxed);
        return watched != 0 && watched == thread;
    }

    // Counts a watched request; true when it is the one to fail.
    bool countFails() {
        const std::int64_t number = watchedCount.fetch_add(1, std::memory_order_relaxed) + 1;
        return number == failAt.load(std::memory_order_relaxed);
    }

    // A watched request was granted.
    void recordBlock(void* block, std::size_t size) {
        if (block == nullptr) return;
        requestedBytes.fetch_add(size, std::memory_order_relaxed);
        const std::uint64_t now = liveBytes.fetch_add(size, std::memory_order_relaxed) + size;
        std::uint64_t peak = peakBytes.load(std::memory_order_relaxed);
        while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
        }
        trackedLive.fetch_add(1, std::memory_order_relaxed);
        for (int i = 0; i < kTracked; ++i) {
            void* empty = nullptr;
            if (trackedBlock[i].load(std::memory_order_relaxed) == nullptr &&
                trackedBlock[i].compare_exchange_strong(empty, block, std::memory_order_acq_rel)) {
                trackedSize[i].store(size, std::memory_order_release);
                return;
            }
        }
    }

    // Any block is being released: forgets it if it came from a watched request
    // (and says so).
    bool forgetBlock(void* block) {
        if (block == nullptr || trackedLive.load(std::memory_order_relaxed) == 0) return false;
        for (int i = 0; i < kTracked; ++i) {
            void* expected = block;
            if (trackedBlock[i].load(std::memory_order_relaxed) != block) continue;
            const std::size_t size = trackedSize[i].load(std::memory_order_acquire);
            if (trackedBlock[i].compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel)) {
                liveBytes.fetch_sub(size, std::memory_order_relaxed);
                trackedLive.fetch_sub(1, std::memory_order_relaxed);
                return true;
            }
        }
        return false;
    }

    // Part of a mapping is being unmapped: a watched mapping that starts or ends
    // there shrinks (and is forgotten when nothing is left of it).
    void unmapRange(void* begin, std::size_t length) {
        if (begin == nullptr || trackedLive.load(std::memory_order_relaxed) == 0) return;
        const auto first = reinterpret_cast<std::uintptr_t>(begin);
        for (int i = 0; i < kTracked; ++i) {
            void* block = trackedBlock[i].load(std::memory_order_relaxed);
            if (block == nullptr) continue;
            const auto start = reinterpret_cast<std::uintptr_t>(block);
            const std::size_t size = trackedSize[i].load(std::memory_order_acquire);
            if (first < start || first >= start + size) continue;
            const std::size_t cut = length < start + size - first ? length : start + size - first;
            liveBytes.fetch_sub(cut, std::memory_order_relaxed);
            if (first == start && cut == size) {
                trackedBlock[i].store(nullptr, std::memory_order_release);
                trackedLive.fetch_sub(1, std::memory_order_relaxed);
            } else if (first == start) {  // the head goes
                trackedSize[i].store(size - cut, std::memory_order_release);
                trackedBlock[i].store(reinterpret_cast<void*>(start + cut), std::memory_order_release);
            } else {  // the tail goes (a hole is counted as the tail)
                trackedSize[i].store(first - start, std::memory_order_release);
            }
            return;
        }
    }

    std::int64_t watchedLiveBlocks() const {
        return trackedLive.load(std::memory_order_relaxed);
    }

    void watch(std::uintptr_t begin, std::uintptr_t end) {
        watchedBegin.store(begin, std::memory_order_relaxed);
        watchedEnd.store(end, std::memory_order_relaxed);
    }

    void watchThread(std::uintptr_t thread) { watchedThread.store(thread, std::memory_order_relaxed); }

    // Counting starts again from zero; blocks still tracked are forgotten.
    void failRequest(std::int64_t k) {
        failAt.store(k, std::memory_order_relaxed);
        watchedCount.store(0, std::memory_order_relaxed);
        for (auto& block : trackedBlock) block.store(nullptr, std::memory_order_relaxed);
        trackedLive.store(0, std::memory_order_relaxed);
        requestedBytes.store(0, std::memory_order_relaxed);
        liveBytes.store(0, std::memory_order_relaxed);
        peakBytes.store(0, std::memory_order_relaxed);
    }
};

// The one state of the process (malloc_probe_counters.cpp), constant-initialised.
extern ProbeState probeState;

// What a refused request returns, as an exhausted heap would.
inline void* refused() {
    errno = ENOMEM;
    return nullptr;
}

}  // namespace mallocprobe
