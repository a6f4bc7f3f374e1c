// What the system's wave-out device is given, read back from ALSA's file sink under
// Wine: blocks exactly as they were written, whatever happens to their buffers next,
// and a session's output exactly as the engine mixed it (the same session rendered on
// the virtual device). Wine puts silence before output that starts short of its
// period, so captures are compared without the silence byte 0x80; the content here
// has none of its own where that matters.
//
// One process runs the cases in turn (they share the sink's file): see CMakeLists.txt.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "end_of_play_counter.h"
#include "engine_fixture.h"
#include "sonvel/platform/wave_out.h"
#include "tests/platform/wave_out_test_support.h"

namespace {

using namespace sonvel;
using namespace platform;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kSilenceByte = 0x80;

// The sink's file, removed when a case begins: what it holds at the end is what the
// case's device was given.
class Capture {
public:
    Capture() : path_(std::filesystem::u8path(std::getenv("SONVEL_TEST_CAPTURE"))) {
        std::filesystem::remove(path_);
    }

    Bytes Taken() const {
        std::ifstream in(path_, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path path_;
};

Bytes WithoutSilence(Bytes bytes) {
    std::erase(bytes, kSilenceByte);
    return bytes;
}

// Bytes from 1 up, wrapping, never the silence byte.
Bytes Tone(std::size_t count, unsigned first) {
    Bytes bytes(count);
    unsigned v = first;
    for (auto& b : bytes) {
        v = v % 254 + 1;
        b = static_cast<std::uint8_t>(v < kSilenceByte ? v : v + 1);
    }
    return bytes;
}

TEST(Win32Capture, BlocksAreHeardAsWrittenThoughTheirBuffersAreRewrittenAtOnce) {
    ASSERT_NE(std::getenv("SONVEL_TEST_CAPTURE"), nullptr);
    const Capture capture;
    wave_out_test::NoticeWindow window;
    const PCMWAVEFORMAT format = wave_out_test::Pcm(1, 22050, 8);
    HWAVEOUT device = nullptr;
    ASSERT_EQ(WaveOutOpen(&device, 0, &format, window.handle, 0, CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
    // Three blocks of 0.1 s; each buffer is overwritten as soon as it has been written.
    wave_out_test::Block a(Tone(2205, 1)), b(Tone(2205, 90)), c(Tone(2205, 170));
    Bytes expected;
    for (wave_out_test::Block* block : {&a, &b, &c}) {
        expected.insert(expected.end(), block->data.begin(), block->data.end());
        ASSERT_EQ(WaveOutPrepareHeader(device, &block->header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(WaveOutWrite(device, &block->header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        std::fill(block->data.begin(), block->data.end(), std::uint8_t{0x01});
    }
    ASSERT_TRUE(test_support::DispatchUntil([&] { return window.notices.size() == 3; },
                                            std::chrono::seconds(10)));
    EXPECT_EQ(wave_out_test::PositionOf(device), expected.size());
    // No reset: a close with nothing queued lets the device play out what it holds.
    for (wave_out_test::Block* block : {&a, &b, &c})
        EXPECT_EQ(WaveOutUnprepareHeader(device, &block->header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(WaveOutClose(device), MMSYSERR_NOERROR);

    EXPECT_EQ(WithoutSilence(capture.Taken()), expected);
}

class Win32CaptureEngine : public sonvel::testing::EngineTest {};

// Two channels together, one of them queued twice, in a stereo session: once rendered on
// the virtual device, once played on the system's.
TEST_F(Win32CaptureEngine, TheDeviceIsGivenWhatTheEngineMixed) {
    const SessionConfig stereo22{10, ConfigStereo | ConfigSampleRate, 2, 22};
    const auto playSession = [&](bool onTheSystemsDevice) {
        HWND counter = sonvel::testing::MakeEndOfPlayCounter();
        MixSession* session = ActiveSessionWithChannels(2, &stereo22);
        WaveRecord* first = MakeWave(Tone(8820, 3));
        WaveRecord* second = MakeWave(Tone(6000, 77));
        Play(session, 0, first, 0, 0, counter);
        Play(session, 1, second, 0, 1, counter);
        Bytes rendered;
        if (onTheSystemsDevice) {
            EXPECT_TRUE(test_support::DispatchUntil(
                [] { return sonvel::testing::EndOfPlayCount() == 2; }, std::chrono::seconds(10)));
            // What the device still holds plays out before the session lets it go.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        } else {
            PlayToSilence();
            rendered = PlayedBytes();
        }
        SonvelCloseSession(session);
        DestroyWindow(counter);
        return rendered;
    };

    const Bytes mixed = playSession(false);
    ASSERT_GT(mixed.size(), 8820u);
    platform::virtual_audio::Uninstall();
    test_hooks::UseRealClock();
    const Capture capture;
    playSession(true);
    const Bytes heard = capture.Taken();
    EXPECT_EQ(WithoutSilence(heard), WithoutSilence(mixed))
        << heard.size() << " bytes captured, " << mixed.size() << " mixed";
}

}  // namespace
