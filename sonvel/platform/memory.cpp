#include "sonvel/platform/memory.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>

#include "sonvel/platform/module.h"
#include "sonvel/platform/test_hooks.h"

namespace platform {
namespace {

std::atomic<long> allocationCalls{0};
std::atomic<int> failureCountdown{0};  // 0 = disarmed

// Blocks handed out and not yet released. Release looks a pointer up here before
// anything else, so a stale, doubled or foreign pointer is refused as the system's
// memory refuses a handle that is not a live block, instead of corrupting the heap.
// Never destroyed: blocks may be released during static destruction.
struct LiveBlocks {
    std::mutex mutex;
    std::unordered_map<const void*, std::size_t> blocks;  // and their sizes
    std::size_t liveBytes = 0;
    std::size_t peakBytes = 0;
};

LiveBlocks& TheLiveBlocks() {
    static LiveBlocks* live = new LiveBlocks;
    return *live;
}

// True when this call is the one the hook was armed for.
bool ThisCallFails() {
    int remaining = failureCountdown.load();
    while (remaining > 0 && !failureCountdown.compare_exchange_weak(remaining, remaining - 1)) {}
    return remaining == 1;
}

void* Fail() {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

// Both kinds of memory come from the C heap: blocks never move, so "locked" is simply
// the pointer, and the fixed, moveable and share flags need no further treatment.
void* Allocate(std::uint32_t flags, std::size_t bytes, std::uint32_t zeroFlag) {
    allocationCalls.fetch_add(1);
    const bool injectedFailure = ThisCallFails();
    if (injectedFailure || bytes == 0) return Fail();
    void* block = (flags & zeroFlag) != 0 ? std::calloc(1, bytes) : std::malloc(bytes);
    if (block == nullptr) return Fail();
    LiveBlocks& live = TheLiveBlocks();
    try {
        std::lock_guard lock(live.mutex);
        live.blocks.emplace(block, bytes);
        live.liveBytes += bytes;
        live.peakBytes = std::max(live.peakBytes, live.liveBytes);
    } catch (const std::bad_alloc&) {
        std::free(block);
        return Fail();
    }
    return block;
}

void Release(void* block) {
    if (block == nullptr) return;
    LiveBlocks& live = TheLiveBlocks();
    {
        std::lock_guard lock(live.mutex);
        const auto found = live.blocks.find(block);
        if (found == live.blocks.end()) return;
        live.liveBytes -= found->second;
        live.blocks.erase(found);
    }
    std::free(block);
}

}  // namespace

void* LocalAlloc(std::uint32_t flags, std::size_t bytes) {
    return Allocate(flags, bytes, LMEM_ZEROINIT);
}

void LocalFree(void* block) { Release(block); }

void* GlobalAllocLock(std::uint32_t flags, std::size_t bytes) {
    return Allocate(flags, bytes, GMEM_ZEROINIT);
}

void GlobalUnlockFree(void* block) { Release(block); }

namespace test_hooks {
void FailNthAllocation(int n) { failureCountdown.store(n > 0 ? n : 0); }
long LiveAllocations() {
    LiveBlocks& live = TheLiveBlocks();
    std::lock_guard lock(live.mutex);
    return static_cast<long>(live.blocks.size());
}
long AllocationCalls() { return allocationCalls.load(); }
void ResetPeakBytes() {
    LiveBlocks& live = TheLiveBlocks();
    std::lock_guard lock(live.mutex);
    live.peakBytes = live.liveBytes;
}
std::size_t PeakBytes() {
    LiveBlocks& live = TheLiveBlocks();
    std::lock_guard lock(live.mutex);
    return live.peakBytes;
}
}  // namespace test_hooks

}  // namespace platform
