// The state both platforms' counting allocators share: the live-block count, the
// watched module's address range, its request count and which request fails.
// Only atomics, constant-initialised: the allocator runs before main, during
// thread start and inside every allocation, so nothing here allocates or locks.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace mallocprobe {

struct ProbeState {
    std::atomic<std::int64_t> live{0};
    std::atomic<std::uintptr_t> watchedBegin{0};
    std::atomic<std::uintptr_t> watchedEnd{0};
    std::atomic<std::int64_t> watchedCount{0};
    std::atomic<std::int64_t> failAt{0};

    // True when this request, made from `caller`, is the one to fail.
    bool failsNow(const void* caller) {
        const auto address = reinterpret_cast<std::uintptr_t>(caller);
        if (address < watchedBegin.load(std::memory_order_relaxed) ||
            address >= watchedEnd.load(std::memory_order_relaxed))
            return false;
        const std::int64_t number = watchedCount.fetch_add(1, std::memory_order_relaxed) + 1;
        return number == failAt.load(std::memory_order_relaxed);
    }

    void watch(std::uintptr_t begin, std::uintptr_t end) {
        watchedBegin.store(begin, std::memory_order_relaxed);
        watchedEnd.store(end, std::memory_order_relaxed);
    }

    void failRequest(std::int64_t k) {
        failAt.store(k, std::memory_order_relaxed);
        watchedCount.store(0, std::memory_order_relaxed);
    }
};

// What a refused request returns, as an exhausted heap would.
inline void* refused() {
    errno = ENOMEM;
    return nullptr;
}

}  // namespace mallocprobe
