// A hidden window that only counts the end-of-play messages it receives: it allocates
// nothing and may live on any thread.
#pragma once

#include <atomic>

#include "sonvel/platform/window.h"
#include "sonvel/sonvel.h"

namespace sonvel::testing {

inline std::atomic<int>& EndOfPlayCount() {
    static std::atomic<int> count{0};
    return count;
}

inline platform::LRESULT EndOfPlayCountingProc(platform::HWND window, platform::UINT message,
                                               platform::WPARAM wParam, platform::LPARAM lParam) {
    if (message == SonvelEndOfPlay) {
        ++EndOfPlayCount();
        return 0;
    }
    return platform::DefWindowProc(window, message, wParam, lParam);
}

// Made on the calling thread; the count starts again at 0.
inline platform::HWND MakeEndOfPlayCounter() {
    platform::WNDCLASS windowClass{};
    windowClass.lpfnWndProc = EndOfPlayCountingProc;
    windowClass.lpszClassName = "SonvelTestEndOfPlayCounter";
    platform::RegisterClass(windowClass);  // may exist from an earlier test
    EndOfPlayCount() = 0;
    return platform::CreateWindowEx(0, "SonvelTestEndOfPlayCounter", "", 0, 0, 0, 0, 0, nullptr, 0,
                                    nullptr, nullptr);
}

}  // namespace sonvel::testing
