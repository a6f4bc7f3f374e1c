// Internal to the platform layer: a post whose before-delivery action holds no heap
// memory, for the device threads' block-done notices.
#pragma once

#include <cstdint>
#include <memory>

#include "sonvel/platform/types.h"

namespace platform::window_detail {

// Runs on the window's thread right before delivery, as the action of
// PostMessageWithAction: `run` gets the target, locked, and the two values; it does
// not run when the target has expired or the message is dropped. It must not destroy
// windows: the window's procedure is looked up once, before it runs.
struct DeliveryAction {
    void (*run)(void* target, std::uintptr_t a, std::uint64_t b) = nullptr;
    std::weak_ptr<void> target;
    std::uintptr_t a = 0;
    std::uint64_t b = 0;
};

bool PostMessageWithAction(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                           DeliveryAction action);

}  // namespace platform::window_detail
