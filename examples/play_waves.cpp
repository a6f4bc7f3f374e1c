// sonvel_play: plays the WAV files named on the command line through the mixer and
// exits when the last one has been heard to its end.
//
//   sonvel_play [--queue] [--stereo] [--rate 11|22|44] FILE...
//
// Each file gets a channel of its own (at most eight) and they play together; with
// --queue they all play one after another on channel 0.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/window.h"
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

int Usage() {
    std::fprintf(stderr, "usage: sonvel_play [--queue] [--stereo] [--rate 11|22|44] FILE...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool queue = false;
    sonvel::SessionConfig config{sizeof(sonvel::SessionConfig), 0, 1, 0};
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--queue") {
            queue = true;
        } else if (arg == "--stereo") {
            config.flags |= sonvel::ConfigStereo;
            config.channels = 2;
        } else if (arg == "--rate" && i + 1 < argc) {
            config.flags |= sonvel::ConfigSampleRate;
            config.sampleRate = static_cast<std::uint16_t>(std::atoi(argv[++i]));
        } else if (arg.starts_with("--")) {
            return Usage();
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty() || (!queue && files.size() > sonvel::kChannelCount)) return Usage();

    platform::WNDCLASS windowClass{};
    windowClass.lpfnWndProc = NotifyProc;
    windowClass.lpszClassName = "SonvelPlayNotify";
    platform::RegisterClass(windowClass);
    platform::HWND notify = platform::CreateWindowEx(0, "SonvelPlayNotify", "", 0, 0, 0, 0, 0, nullptr, 0, nullptr,
                                                     nullptr);

    sonvel::HMixSession session = nullptr;
    std::vector<sonvel::WaveRecord*> waves;
    int status = 0;
    try {
        session = sonvel::SonvelConfigureInit(&config);
        std::printf("device \"%s\", %u Hz, %s, blocks of %d bytes\n", session->deviceName,
                    session->format.nSamplesPerSec, session->format.nChannels == 2 ? "stereo" : "mono",
                    session->blockLength);
        sonvel::SonvelActivate(session, true);
        sonvel::SonvelOpenChannel(session, sonvel::kChannelCount, sonvel::OpenFirstChannels);
        for (std::size_t i = 0; i < files.size(); ++i) {
            sonvel::WaveRecord* wave = sonvel::SonvelOpenWave(session, files[i].c_str(), nullptr, sonvel::WaveFromFile);
            waves.push_back(wave);
            sonvel::PlayParams params{sizeof(sonvel::PlayParams), session, queue ? 0 : static_cast<std::int32_t>(i),
                                      wave, notify, 0, 0};
            sonvel::SonvelPlay(&params);
            ++g_playing;
        }
        while (g_playing > 0) {
            platform::WaitMessage();
            platform::DispatchPendingMessages();
        }
    } catch (const sonvel::ESonvelError& error) {
        std::fprintf(stderr, "sonvel_play: %s\n", error.what());
        status = 1;
    }
    try {
        for (sonvel::WaveRecord* wave : waves) sonvel::SonvelFreeWave(session, wave);
        if (session != nullptr) sonvel::SonvelCloseSession(session);
    } catch (const sonvel::ESonvelError& error) {
        std::fprintf(stderr, "sonvel_play: %s\n", error.what());
        status = 1;
    }
    platform::DestroyWindow(notify);
    return status;
}
