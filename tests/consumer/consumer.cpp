// A program as a user of the installed library writes it: makes a short WAV file, plays
// it on channel 0 and quits on its end-of-play message.
//
//   sonvel_consumer WAV-PATH EXPECTED-VERSION
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "sonvel/platform/window.h"
#include "sonvel/sonvel.h"

namespace {

// Writes a small WAV file, plays it through the library and exits with 0 once the end of the sound
// has been reported. The result travels through g_finished: NotifyProc sets it and the wait loop
// in main reads it. NotifyProc needs the loop to dispatch messages, so the notify window must
// exist before the play call and outlive the wait.
bool g_finished = false;

platform::LRESULT NotifyProc(platform::HWND window, platform::UINT message, platform::WPARAM wParam,
                             platform::LPARAM lParam) {
    if (message == sonvel::SonvelEndOfPlay) {
        // A nonzero wParam leaves the flag false, so the loop in main goes on waiting.
        g_finished = wParam == 0;
        return 0;
    }
    return platform::DefWindowProc(window, message, wParam, lParam);
}

// Appends the low bytes of value, least significant first, as WAV files need: Put(out, 11025, 2)
// would add 0x11, then 0x2B.
void Put(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A fifth of a second of an 8-bit mono square wave at 11025 Hz.
bool WriteTone(const char* path) {
    const std::uint32_t samples = 2205;
    std::vector<std::uint8_t> file;
    for (char c : std::string_view("RIFF")) file.push_back(static_cast<std::uint8_t>(c));
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the format chunk, 8 for
    // the data header, then the samples, 2241 in all.
    Put(file, 36 + samples, 4);
    for (char c : std::string_view("WAVEfmt ")) file.push_back(static_cast<std::uint8_t>(c));
    Put(file, 16, 4);
    Put(file, 1, 2);  // PCM
    Put(file, 1, 2);  // mono
    Put(file, 11025, 4);
    Put(file, 11025, 4);
    Put(file, 1, 2);
    Put(file, 8, 2);
    for (char c : std::string_view("data")) file.push_back(static_cast<std::uint8_t>(c));
    Put(file, samples, 4);
    // The level flips every 25 samples around the 8-bit midpoint 128, so a period is 50 samples,
    // about 220 Hz.
    for (std::uint32_t i = 0; i < samples; ++i) file.push_back((i / 25) % 2 ? 96 : 160);
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) return false;
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    // fclose comes first in the expression so that the file is closed even after a short write; it
    // can also fail itself while flushing buffered bytes.
    return std::fclose(out) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: sonvel_consumer WAV-PATH EXPECTED-VERSION\n");
        return 2;
    }
    if (std::strcmp(SONVEL_VERSION_STRING, argv[2]) != 0) {
        std::fprintf(stderr, "version header says %s, expected %s\n", SONVEL_VERSION_STRING,
                     argv[2]);
        return 1;
    }
    if (!WriteTone(argv[1])) {
        std::perror(argv[1]);
        return 1;
    }

    platform::WNDCLASS windowClass{};
    windowClass.lpfnWndProc = NotifyProc;
    windowClass.lpszClassName = "ConsumerNotify";
    platform::RegisterClass(windowClass);
    platform::HWND notify = platform::CreateWindowEx(0, "ConsumerNotify", "", 0, 0, 0, 0, 0,
                                                     nullptr, 0, nullptr, nullptr);

    try {
        sonvel::HMixSession session = sonvel::SonvelInit();
        sonvel::SonvelActivate(session, true);
        sonvel::SonvelOpenChannel(session, 0, sonvel::OpenOneChannel);
        sonvel::WaveRecord* wave =
            sonvel::SonvelOpenWave(session, argv[1], nullptr, sonvel::WaveFromFile);
        sonvel::PlayParams params{sizeof(sonvel::PlayParams), session, 0, wave, notify, 0, 0};
        sonvel::SonvelPlay(&params);
        // The sound lasts 0.2 s; ten seconds without its end means it never comes.
        for (int waited = 0; !g_finished && waited < 10000; waited += 50) {
            platform::WaitMessage(50);
            platform::DispatchPendingMessages();
        }
        // The wave is freed while its session is still open, since the call takes both.
        sonvel::SonvelFreeWave(session, wave);
        sonvel::SonvelCloseSession(session);
    } catch (const sonvel::ESonvelError& error) {
        std::fprintf(stderr, "sonvel_consumer: %s\n", error.what());
        return 1;
    }
    platform::DestroyWindow(notify);
    if (!g_finished) {
        std::fprintf(stderr, "sonvel_consumer: no end-of-play message\n");
        return 1;
    }
    std::printf("played to its end with Sonvel %s\n", SONVEL_VERSION_STRING);
    return 0;
}
