// sonvel_wait_loop (Windows): plays the WAV files named on the command line from a
// thread that waits on its message queue's event beside its own window messages, the
// pattern for a Windows program's loop (MsgWaitForMultipleObjects). Each file plays on
// a channel of its own (at most eight); the program ends when the last one has been
// heard to its end.
//
//   sonvel_wait_loop FILE...
//
// <windows.h> and the library's platform headers cannot meet in one file (many of our
// names are its macros), so the waiting is in wait_loop_win32.cpp.
#include <cstdio>
#include <string>
#include <vector>

#include "sonvel/platform/window.h"
#include "sonvel/sonvel.h"
#include "wait_loop_win32.h"

namespace {

int g_playing = 0;

platform::LRESULT NotifyProc(platform::HWND window, platform::UINT message, platform::WPARAM wParam,
                             platform::LPARAM lParam) {
    if (message == sonvel::SonvelEndOfPlay) {
        const auto* wave = reinterpret_cast<const sonvel::WaveRecord*>(lParam);
        std::printf("finished on channel %u: %s\n", static_cast<unsigned>(wParam), wave->name);
        --g_playing;
        return 0;
    }
    return platform::DefWindowProc(window, message, wParam, lParam);
}

int Run(const std::vector<std::string>& files, platform::HWND notify) {
    sonvel::HMixSession session = sonvel::SonvelInit();
    std::vector<sonvel::WaveRecord*> waves;
    int status = 0;
    try {
        sonvel::SonvelActivate(session, true);
        sonvel::SonvelOpenChannel(session, sonvel::kChannelCount, sonvel::OpenFirstChannels);
        for (std::size_t i = 0; i < files.size(); ++i) {
            waves.push_back(
                sonvel::SonvelOpenWave(session, files[i].c_str(), nullptr, sonvel::WaveFromFile));
            sonvel::PlayParams params{sizeof(sonvel::PlayParams), session,
                                      static_cast<std::int32_t>(i), waves.back(), notify, 0, 0};
            sonvel::SonvelPlay(&params);
            ++g_playing;
        }
        void* queueEvent = platform::MessageQueueEvent();
        while (g_playing > 0) {
            if (!wait_loop::WaitForQueueOrWindowMessages(queueEvent)) {
                std::fprintf(stderr, "sonvel_wait_loop: the wait failed\n");
                status = 1;
                break;
            }
            platform::DispatchPendingMessages();
        }
    } catch (const sonvel::ESonvelError& error) {
        std::fprintf(stderr, "sonvel_wait_loop: %s\n", error.what());
        status = 1;
    }
    try {
        for (sonvel::WaveRecord* wave : waves) sonvel::SonvelFreeWave(session, wave);
        sonvel::SonvelCloseSession(session);
    } catch (const sonvel::ESonvelError& error) {
        std::fprintf(stderr, "sonvel_wait_loop: %s\n", error.what());
        status = 1;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> files(argv + 1, argv + argc);
    if (files.empty() || files.size() > sonvel::kChannelCount) {
        std::fprintf(stderr, "usage: sonvel_wait_loop FILE...\n");
        return 2;
    }
    platform::WNDCLASS windowClass{};
    windowClass.lpfnWndProc = NotifyProc;
    windowClass.lpszClassName = "SonvelWaitNotify";
    platform::RegisterClass(windowClass);
    platform::HWND notify = platform::CreateWindowEx(0, "SonvelWaitNotify", "", 0, 0, 0, 0, 0,
                                                     nullptr, 0, nullptr, nullptr);
    int status = 1;
    try {
        status = Run(files, notify);
    } catch (const sonvel::ESonvelError& error) {
        std::fprintf(stderr, "sonvel_wait_loop: %s\n", error.what());
    }
    platform::DestroyWindow(notify);
    return status;
}
