// The loops a test runs in place of a program's message loop: play the virtual device
// until the engine falls silent, and wait for notices from a real device's thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

#include "sonvel/platform/virtual_wave_out.h"
#include "sonvel/platform/window.h"

namespace test_support {

// Delivers what is queued for this thread, and what that posts, until the queue is empty.
inline void DispatchAll() {
    for (int i = 0; i < 100 && platform::DispatchPendingMessages() > 0; ++i) {}
}

// Plays the virtual device's queued blocks and lets the engine refill them, as a
// message loop would, until the device has nothing left. Returns the bytes played.
inline std::size_t PlayUntilSilent(int maxRounds = 10000) {
    std::size_t total = 0;
    for (int round = 0; round < maxRounds && platform::virtual_audio::GetState().queuedBlocks > 0;
         ++round) {
        total += platform::virtual_audio::PlayQueued();
        DispatchAll();
    }
    return total;
}

// Waits for messages and dispatches them until `done` holds; false if it does not hold
// within `patience`.
inline bool DispatchUntil(const std::function<bool()>& done,
                          std::chrono::milliseconds patience = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        platform::WaitMessage(100);
        platform::DispatchPendingMessages();
    }
    return true;
}

}  // namespace test_support
