// The test hooks of the platform layer, in one place and never installed: the shared
// library does not export them, so only the tree's own tests and fuzz targets, which
// link the static objects, call them.
//
// Every hook that makes a platform service fail is armed by a test and disarmed by its
// neutral argument (0, false, None); the virtual device's own switches are the exported
// `virtual_audio::Fail*At`. A new fault hook is disarmed in ResetAllFaults as well, so
// that every fixture, which calls it in SetUp and TearDown, can never leak an armed
// fault into the next test.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::test_hooks {

// Disarms every fault hook: allocation, module name, resources, class registration,
// window creation and the virtual device's open, prepare and write. Leaves alone what is
// not a fault: the test clock, the installed virtual device and the counters.
void ResetAllFaults();

// The clock (clock.cpp). Replaces the real clock by a test clock that only moves when told.
void UseTestClock(std::uint32_t startMs);
void AdvanceTestClock(std::uint32_t ms);
void UseRealClock();

// Memory (memory.cpp).
// The n-th allocation from now (1 = the next one), local or global, fails; 0 disarms.
void FailNthAllocation(int n);
// Local and global blocks allocated and not yet released.
long LiveAllocations();
// Allocations made since the process started (successful or not), for sweeps.
long AllocationCalls();
// The most bytes live at once (local and global) since the last reset, which starts
// from the bytes live then.
void ResetPeakBytes();
std::size_t PeakBytes();

// The module (module.cpp).
// While `errorCode` is not 0, GetModuleFileName fails with that last-error code.
void FailModuleFileName(std::uint32_t errorCode);

// Resources (resources.cpp).
enum class ResourceStep { None, Find, Load, Lock };
// Makes the given step fail until called again with ResourceStep::None.
void FailResourceStep(ResourceStep step);
int LoadedResources();  // loaded and not yet freed

// RIFF files (riff_reader.cpp).
int OpenMmioFiles();  // handles opened and not yet closed

// Windows (window.cpp).
// While `errorCode` is not 0, RegisterClass fails with that last-error code.
void FailClassRegistration(std::uint32_t errorCode);
// While set, RegisterClass fails and leaves last-error 0 (a failure without a reason).
void FailClassRegistrationWithoutCode(bool fail);
// While set, CreateWindowEx fails.
void FailWindowCreation(bool fail);
// Windows alive now (tests check that nothing is left behind).
int LiveWindows();

}  // namespace platform::test_hooks
