// The module's file name, the last-error code, the millisecond clock and the simple
// sound service.
#include <gtest/gtest.h>

#ifdef _WIN32
#include "tests/support/system_win32.h"
#else
#include <unistd.h>
#endif

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "sonvel/platform/clock.h"
#include "sonvel/platform/module.h"
#include "sonvel/platform/sound.h"
#include "sonvel/platform/test_hooks.h"

using namespace platform;

namespace {

#ifdef _WIN32
// Checks small process-wide services against values obtained another way: the module path against
// the system's own answer, the last-error code across two threads, and the clock against a test
// clock moved by hand. Hooks change global state, so the tests put back what they set, through the
// fixture or at their end.
constexpr std::size_t kPathRoom = 1024;

std::string ExecutablePath() { return test_support::ProcessImagePath(); }
#else
constexpr std::size_t kPathRoom = PATH_MAX;

// readlink adds no terminator, so the string is built from the returned length; a failure gives an
// empty string, which the size check in the test rejects.
std::string ExecutablePath() {
    char path[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}
#endif

class ModuleFileName : public ::testing::Test {
protected:
    void SetUp() override { test_hooks::ResetAllFaults(); }
    void TearDown() override { test_hooks::ResetAllFaults(); }
};

TEST_F(ModuleFileName, GivesTheExecutablePathAndCutsItToTheRoom) {
    const std::string expected = ExecutablePath();
    // More than 4 characters are needed for the 5-byte buffer below to cut the path.
    ASSERT_GT(expected.size(), 4u);

    char buffer[kPathRoom];
    const auto length = GetModuleFileName(nullptr, buffer, sizeof buffer);
    EXPECT_EQ(length, expected.size());
    EXPECT_EQ(std::string(buffer), expected);

    char small[5];
    std::memset(small, '#', sizeof small);
    // A cut path returns the room, 5, while the buffer holds 4 characters and the terminator. The
    // '#' fill would show a missing terminator.
    EXPECT_EQ(GetModuleFileName(nullptr, small, sizeof small), sizeof small);
    EXPECT_EQ(std::string(small), expected.substr(0, 4));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    SetLastError(0);
    EXPECT_EQ(GetModuleFileName(nullptr, buffer, 0), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(ModuleFileName, FailureHookGivesTheChosenCode) {
    char buffer[200];
    test_hooks::FailModuleFileName(1234);
    EXPECT_EQ(GetModuleFileName(nullptr, buffer, sizeof buffer), 0u);
    EXPECT_EQ(GetLastError(), 1234u);
    test_hooks::FailModuleFileName(0);
    EXPECT_NE(GetModuleFileName(nullptr, buffer, sizeof buffer), 0u);
}

TEST(LastError, BelongsToEachThread) {
    SetLastError(1410);
    // Starts at 1 so that the 0 expected later must have been read in the new thread.
    std::uint32_t seenThere = 1;
    std::thread other([&] {
        seenThere = GetLastError();
        SetLastError(5);
    });
    other.join();
    EXPECT_EQ(seenThere, 0u);
    EXPECT_EQ(GetLastError(), 1410u);
}

TEST(TestClock, MovesOnlyWhenToldAndWrapsAt32Bits) {
    test_hooks::UseTestClock(0xFFFFFFF0u);
    EXPECT_EQ(TimeGetTime(), 0xFFFFFFF0u);
    EXPECT_EQ(TimeGetTime(), 0xFFFFFFF0u);
    // 0xFFFFFFF0 + 0x10 is 2^32, which wraps to 0.
    test_hooks::AdvanceTestClock(0x10);
    EXPECT_EQ(TimeGetTime(), 0u);
    Sleep(40);  // advances instead of sleeping
    EXPECT_EQ(TimeGetTime(), 40u);
    test_hooks::UseRealClock();
}

TEST(RealClock, NeverRunsBackwards) {
    // Differences are taken modulo 2^32, as users of the wrapping clock must.
    const std::uint32_t start = TimeGetTime();
    std::uint32_t previous = start;
    for (int i = 0; i < 1000; ++i) {
        const std::uint32_t now = TimeGetTime();
        // A step back by 1 ms would give 0xFFFFFFFF and fail, while a wrap from 0xFFFFFFF0 to 5
        // gives 21 and passes.
        EXPECT_LT(now - previous, 0x80000000u);
        previous = now;
    }
}

TEST(SimpleSound, StoppingAlwaysSucceeds) { EXPECT_TRUE(SndPlaySound(nullptr, SND_SYNC)); }

}  // namespace
