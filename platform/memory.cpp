#include "platform/memory.h"

#include <atomic>
#include <cstdlib>

#include "platform/module.h"

namespace platform {
namespace {

std::atomic<long> liveBlocks{0};
std::atomic<long> allocationCalls{0};
std::atomic<int> failureCountdown{0};  // 0 = disarmed

// True when this call is the one the hook was armed for.
bool ThisCallFails() {
    int remaining = failureCountdown.load();
    while (remaining > 0 && !failureCountdown.compare_exchange_weak(remaining, remaining - 1)) {
    }
    return remaining == 1;
}

// Both kinds of memory come from the C heap: blocks never move, so "locked" is simply
// the pointer, and the fixed, moveable and share flags need no further treatment.
void* Allocate(std::uint32_t flags, std::size_t bytes, std::uint32_t zeroFlag) {
    allocationCalls.fetch_add(1);
    const bool injectedFailure = ThisCallFails();
    if (injectedFailure || bytes == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void* block = (flags & zeroFlag) != 0 ? std::calloc(1, bytes) : std::malloc(bytes);
    if (block == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    liveBlocks.fetch_add(1);
    return block;
}

void Release(void* block) {
    if (block == nullptr) return;
    std::free(block);
    liveBlocks.fetch_sub(1);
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
long LiveAllocations() { return liveBlocks.load(); }
long AllocationCalls() { return allocationCalls.load(); }
}  // namespace test_hooks

}  // namespace platform
