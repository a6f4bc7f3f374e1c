#include "sonvel/platform/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "sonvel/platform/test_hooks.h"

namespace platform {
namespace {

std::atomic<bool> testClockInUse{false};
std::atomic<std::uint32_t> testClockNow{0};

std::uint32_t RealMilliseconds() {
    // The monotonic clock counts from boot on Linux; only the low 32 bits are kept,
    // so the value wraps as the 32-bit millisecond timer does.
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count();
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
}

}  // namespace

std::uint32_t TimeGetTime() {
    return testClockInUse.load() ? testClockNow.load() : RealMilliseconds();
}

void Sleep(std::uint32_t ms) {
    if (testClockInUse.load()) {
        testClockNow.fetch_add(ms);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

namespace test_hooks {

void UseTestClock(std::uint32_t startMs) {
    testClockNow.store(startMs);
    testClockInUse.store(true);
}

void AdvanceTestClock(std::uint32_t ms) { testClockNow.fetch_add(ms); }

void UseRealClock() { testClockInUse.store(false); }

}  // namespace test_hooks

}  // namespace platform
