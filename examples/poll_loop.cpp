// sonvel_poll_loop: plays the WAV files named on the command line from a poll() loop,
// the pattern for any event loop built on descriptors (poll, epoll, GLib, libuv, Qt's
// socket notifiers): the thread's message-queue descriptor sits beside the program's
// own, here standard input.
//
//   sonvel_poll_loop [--loop] FILE...
//
// Each file plays on a channel of its own (at most eight), once or, with --loop,
// without end, all of them from the same sample on. A line on standard input flushes
// every channel and ends the program; otherwise it ends when the last sound has been
// heard to its end.
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include "sonvel/platform/window.h"
#include "sonvel/sonvel.h"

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

// True when a whole line (or anything) was read; false at end of input or on error.
bool ReadInput() {
    char buffer[256];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    return n > 0;
}

int Run(const std::vector<std::string>& files, bool loop, platform::HWND notify) {
    sonvel::HMixSession session = sonvel::SonvelInit();
    std::vector<sonvel::WaveRecord*> waves;
    int status = 0;
    try {
        sonvel::SonvelActivate(session, true);
        sonvel::SonvelOpenChannel(session, sonvel::kChannelCount, sonvel::OpenFirstChannels);
        for (const std::string& file : files)
            waves.push_back(
                sonvel::SonvelOpenWave(session, file.c_str(), nullptr, sonvel::WaveFromFile));
        // Every request but the last only waits (PlayDeferred); the last places them all
        // at the same position. Played one by one, each would start behind the output
        // the ones before it had mixed: a whole ring of blocks later.
        for (std::size_t i = 0; i < waves.size(); ++i) {
            sonvel::PlayParams params{sizeof(sonvel::PlayParams),
                                      session,
                                      static_cast<std::int32_t>(i),
                                      waves[i],
                                      notify,
                                      i + 1 < waves.size() ? sonvel::PlayDeferred : 0u,
                                      loop ? sonvel::kEndlessLoops : std::uint16_t{0}};
            sonvel::SonvelPlay(&params);
            ++g_playing;
        }

        pollfd fds[2] = {{platform::MessageQueueFd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        nfds_t watched = 2;
        while (g_playing > 0) {
            if (::poll(fds, watched, -1) < 0) {
                if (errno == EINTR) continue;
                std::perror("sonvel_poll_loop: poll");
                status = 1;
                break;
            }
            if (watched == 2 && fds[1].revents != 0) {
                if (ReadInput()) {
                    // Flushed plays are never heard to their end, so nothing reports them.
                    sonvel::SonvelFlushChannel(session, 0, sonvel::EveryChannel);
                    std::printf("flushed\n");
                    g_playing = 0;
                } else {
                    watched = 1;  // end of input: only the queue is left to watch
                }
            }
            if ((fds[0].revents & POLLIN) != 0) platform::DispatchPendingMessages();
        }
    } catch (const sonvel::ESonvelError& error) {
        std::fprintf(stderr, "sonvel_poll_loop: %s\n", error.what());
        status = 1;
    }
    try {
        for (sonvel::WaveRecord* wave : waves) sonvel::SonvelFreeWave(session, wave);
        sonvel::SonvelCloseSession(session);
    } catch (const sonvel::ESonvelError& error) {
        std::fprintf(stderr, "sonvel_poll_loop: %s\n", error.what());
        status = 1;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    bool loop = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--loop") {
            loop = true;
        } else if (arg.starts_with("--")) {
            files.clear();
            break;
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty() || files.size() > sonvel::kChannelCount) {
        std::fprintf(stderr, "usage: sonvel_poll_loop [--loop] FILE...\n");
        return 2;
    }

    platform::WNDCLASS windowClass{};
    windowClass.lpfnWndProc = NotifyProc;
    windowClass.lpszClassName = "SonvelPollNotify";
    platform::RegisterClass(windowClass);
    platform::HWND notify = platform::CreateWindowEx(0, "SonvelPollNotify", "", 0, 0, 0, 0, 0,
                                                     nullptr, 0, nullptr, nullptr);

    int status = 1;
    try {
        status = Run(files, loop, notify);
    } catch (const sonvel::ESonvelError& error) {
        std::fprintf(stderr, "sonvel_poll_loop: %s\n", error.what());
    }
    platform::DestroyWindow(notify);
    return status;
}
