// A hidden window that records the messages it receives.
#pragma once

#include <vector>

#include "sonvel/platform/window.h"

namespace sonvel::testing {

// Messages arriving at a window made here are appended in order to one list shared by all such
// windows, whose entries the window field tells apart. The list has no lock, so use it from one
// thread.
struct ReceivedMessage {
    platform::HWND window;
    platform::UINT message;
    platform::WPARAM wParam;
    platform::LPARAM lParam;
};

inline std::vector<ReceivedMessage>& Received() {
    static std::vector<ReceivedMessage> received;
    return received;
}

inline platform::LRESULT RecordingProc(platform::HWND window, platform::UINT message,
                                       platform::WPARAM wParam, platform::LPARAM lParam) {
    Received().push_back({window, message, wParam, lParam});
    // Nothing goes on to DefWindowProc, so no default action follows.
    return 0;
}

inline platform::HWND MakeNotifyWindow() {
    platform::WNDCLASS windowClass{};
    windowClass.lpfnWndProc = RecordingProc;
    windowClass.lpszClassName = "SonvelTestNotify";
    platform::RegisterClass(windowClass);  // may exist from an earlier test
    // Also drops what earlier windows recorded; messages sent during the creation below are kept.
    Received().clear();
    return platform::CreateWindowEx(0, "SonvelTestNotify", "", 0, 0, 0, 0, 0, nullptr, 0, nullptr,
                                    nullptr);
}

}  // namespace sonvel::testing
