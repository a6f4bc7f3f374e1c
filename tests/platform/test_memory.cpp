// Local and global memory: zero fill, release, the failure hook and the counters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "sonvel/platform/memory.h"
#include "sonvel/platform/module.h"
#include "sonvel/platform/test_hooks.h"

using namespace platform;

namespace {

// Runs the same tests over the local and the global allocator, each described by one row of
// function pointers and its zero-fill flag. The fixture notes the count of live blocks before a
// test and compares it afterwards, so a test that leaks a block fails even if its own checks pass.
// The counters and the failure hook are shared by both kinds, so the tests compare differences
// from a starting value.
struct Allocator {
    const char* name;
    void* (*allocate)(std::uint32_t, std::size_t);
    void (*release)(void*);
    std::uint32_t zeroFill;
};

const Allocator kAllocators[] = {
    {"local", LocalAlloc, LocalFree, LMEM_ZEROINIT},
    {"global", GlobalAllocLock, GlobalUnlockFree, GMEM_ZEROINIT},
};

class Memory : public ::testing::TestWithParam<Allocator> {
protected:
    // Faults are cleared before the count is taken, so a hook left armed elsewhere cannot fail
    // this test's allocations.
    void SetUp() override {
        test_hooks::ResetAllFaults();
        liveBefore_ = test_hooks::LiveAllocations();
    }
    void TearDown() override {
        test_hooks::ResetAllFaults();
        EXPECT_EQ(test_hooks::LiveAllocations(), liveBefore_);
    }
    long liveBefore_ = 0;
};

TEST_P(Memory, ZeroFillFlagGivesZerosAndBlocksAreUsableAndCounted) {
    const Allocator& a = GetParam();
    // Dirty the heap first, so that a missing zero fill would show.
    void* dirty = a.allocate(0, 4096);
    ASSERT_NE(dirty, nullptr);
    std::memset(dirty, 0xA5, 4096);
    a.release(dirty);

    // GMEM_SHARE goes to both kinds here, so the local allocator must accept it beside its own
    // zero-fill flag.
    auto* block = static_cast<unsigned char*>(a.allocate(a.zeroFill | GMEM_SHARE, 4096));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(test_hooks::LiveAllocations(), liveBefore_ + 1);
    const std::vector<unsigned char> zeros(4096, 0);
    EXPECT_EQ(std::memcmp(block, zeros.data(), 4096), 0);
    a.release(block);
    EXPECT_EQ(test_hooks::LiveAllocations(), liveBefore_);

    a.release(nullptr);  // ignored
    EXPECT_EQ(test_hooks::LiveAllocations(), liveBefore_);
}

TEST_P(Memory, ZeroSizeAndImpossibleSizeFail) {
    const Allocator& a = GetParam();
    // Cleared first, so the code checked below must come from the failed call.
    SetLastError(0);
    EXPECT_EQ(a.allocate(a.zeroFill, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // (the sanitizers' allocators stop the program instead of failing)
    EXPECT_EQ(a.allocate(0, ~std::size_t{0} / 2), nullptr);
    // A failed request must not be counted as a live block.
    EXPECT_EQ(test_hooks::LiveAllocations(), liveBefore_);
#endif
}

TEST_P(Memory, NthAllocationFailsOnceAcrossBothKinds) {
    const Allocator& a = GetParam();
    const long callsBefore = test_hooks::AllocationCalls();
    // Counts from the next call: the first and second succeed, the third returns null, the fourth
    // succeeds again.
    test_hooks::FailNthAllocation(3);
    void* first = a.allocate(0, 16);
    // Takes the other kind, to show that one countdown covers both.
    void* second = (a.allocate == LocalAlloc ? GlobalAllocLock : LocalAlloc)(0, 16);
    void* third = a.allocate(a.zeroFill, 16);
    void* fourth = a.allocate(0, 16);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(third, nullptr);
    EXPECT_NE(fourth, nullptr) << "the hook disarms after its one failure";
    // The failed call counts as a call but leaves no block, hence 4 calls and 3 live blocks.
    EXPECT_EQ(test_hooks::AllocationCalls(), callsBefore + 4);
    EXPECT_EQ(test_hooks::LiveAllocations(), liveBefore_ + 3);
    a.release(first);
    (a.allocate == LocalAlloc ? GlobalUnlockFree : LocalFree)(second);
    a.release(fourth);

    test_hooks::FailNthAllocation(1);
    test_hooks::FailNthAllocation(0);  // disarmed before it fired
    void* kept = a.allocate(0, 16);
    EXPECT_NE(kept, nullptr);
    a.release(kept);
}

// A doubled, stale or foreign release must leave the heap alone (it used to corrupt it).
TEST_P(Memory, ReleaseOfWhatIsNotALiveBlockDoesNothing) {
    const Allocator& a = GetParam();
    auto* kept = static_cast<unsigned char*>(a.allocate(0, 64));
    auto* freed = static_cast<unsigned char*>(a.allocate(0, 64));
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(freed, nullptr);
    std::memset(kept, 0x5A, 64);
    a.release(freed);
    // Taken after the first, valid release, so the three bad ones below must leave it as it is.
    const long live = test_hooks::LiveAllocations();

    unsigned char onTheStack[64] = {};
    a.release(freed);       // twice
    a.release(kept + 16);   // inside a live block
    a.release(onTheStack);  // never ours
    EXPECT_EQ(test_hooks::LiveAllocations(), live);
    // All 64 bytes must still hold the pattern, which also catches a release that writes into the
    // live block.
    EXPECT_EQ(std::count(kept, kept + 64, 0x5A), 64);

    a.release(kept);
    EXPECT_EQ(test_hooks::LiveAllocations(), liveBefore_);
}

INSTANTIATE_TEST_SUITE_P(BothKinds, Memory, ::testing::ValuesIn(kAllocators),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
