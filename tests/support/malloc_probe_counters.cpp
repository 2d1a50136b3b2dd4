// The probe's state and the readings both platforms' allocators share.
#include "malloc_probe.h"
#include "malloc_probe_state.h"

namespace mallocprobe {

// Allocator hooks update this one object and each reading is a separate relaxed load, so figures
// taken while other threads allocate may disagree with one another.
ProbeState probeState;

void stopWatching() {
    // The range is half-open, so 0 to 0 matches no caller address.
    probeState.watch(0, 0);
    probeState.watchThread(0);
}

std::int64_t watchedRequests() { return probeState.watchedCount.load(std::memory_order_relaxed); }
std::uint64_t watchedBytes() { return probeState.requestedBytes.load(std::memory_order_relaxed); }
std::int64_t watchedLiveBlocks() { return probeState.watchedLiveBlocks(); }
std::uint64_t watchedLiveBytes() { return probeState.liveBytes.load(std::memory_order_relaxed); }
std::uint64_t watchedPeakBytes() { return probeState.peakBytes.load(std::memory_order_relaxed); }

}  // namespace mallocprobe
