// What every fuzz target shares: the virtual device, the test clock, an INI file of
// the process's own, and a check that a run gave back everything it took.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "sonvel/platform/clock.h"
#include "sonvel/platform/memory.h"
#include "sonvel/platform/test_hooks.h"
#include "sonvel/platform/virtual_wave_out.h"
#include "sonvel/platform/window.h"

namespace sonvel::fuzzing {

namespace va = platform::virtual_audio;

// The INI file this process reads as SONVEL.INI (absent unless a target writes it).
inline const std::string& IniPath() {
    static const std::string path = (std::filesystem::temp_directory_path() /
                                     ("sonvel-fuzz-" + std::to_string(::getpid()) + ".ini"))
                                        .string();
    return path;
}

// Once per process: no user INI, no real device, no real time.
inline void SetUpProcess() {
    ::setenv("SONVEL_INI", IniPath().c_str(), 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::atexit([] { std::filesystem::remove(IniPath()); });
}

// Per input: a fresh virtual device (stereo, "Virtual Output") and clock.
inline void SetUpRun() {
    platform::test_hooks::UseTestClock(1000);
    va::Install({va::Device{}});
}

// A finding: prints what broke and aborts, so that libFuzzer saves the input.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}
inline void Check(bool holds, const char* what) {
    if (!holds) Fail(what);
}

// After a run: nothing of ours left allocated, no window, no open device.
inline void CheckEverythingReturned(long allocationsBefore) {
    platform::DispatchPendingMessages();
    Check(platform::test_hooks::LiveAllocations() == allocationsBefore,
          "memory blocks left allocated");
    Check(platform::test_hooks::LiveWindows() == 0, "windows left open");
    Check(!va::GetState().open, "device left open");
    va::Uninstall();
}

}  // namespace sonvel::fuzzing
