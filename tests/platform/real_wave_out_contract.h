// The contract of a real wave-out backend, the same on every system: device list,
// format query, and the open / write / notice / position cycle with a real message loop,
// pause, reset and close. The including test names the suite (REAL_WAVE_OUT_SUITE) and
// defines PrepareRealOutput. Devices play in real time, so the sounds are short.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "sonvel/platform/wave_out.h"
#include "sonvel/platform/window.h"
#include "tests/support/message_loop.h"
#include "wave_out_test_support.h"

#ifndef REAL_WAVE_OUT_SUITE
#error "REAL_WAVE_OUT_SUITE names the including test's fixture"
#endif

namespace real_wave_out_contract {

using namespace platform;
using wave_out_test::Block;
using wave_out_test::NoticeWindow;
using wave_out_test::Pcm;
using wave_out_test::PositionOf;
using wave_out_test::Ramp;

// Generous: the driver needs well under a second for any sound here.
constexpr auto kPatience = std::chrono::seconds(5);

// Dispatches until `window` holds `count` notices; false if they do not come in time.
bool AwaitNotices(NoticeWindow& window, std::size_t count) {
    return test_support::DispatchUntil([&] { return window.notices.size() >= count; }, kPatience);
}

// Readies the system's output before the suite's first test (the including test
// defines it).
void PrepareRealOutput();

class REAL_WAVE_OUT_SUITE : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PrepareRealOutput(); }

    HWAVEOUT Open(const PCMWAVEFORMAT& format) {
        HWAVEOUT device = nullptr;
        EXPECT_EQ(WaveOutOpen(&device, 0, &format, window.handle, 0, CALLBACK_WINDOW),
                  MMSYSERR_NOERROR);
        return device;
    }
    static void PrepareAndWrite(HWAVEOUT device, Block& block) {
        ASSERT_EQ(WaveOutPrepareHeader(device, &block.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(WaveOutWrite(device, &block.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    static void CloseAfterReset(HWAVEOUT device, std::initializer_list<Block*> blocks) {
        WaveOutReset(device);
        for (Block* b : blocks) WaveOutUnprepareHeader(device, &b->header, sizeof(WAVEHDR));
        EXPECT_EQ(WaveOutClose(device), MMSYSERR_NOERROR);
    }

    NoticeWindow window;
};

TEST_F(REAL_WAVE_OUT_SUITE, DeviceZeroAndTheMapperAreTheDefaultOutput) {
    const std::uint32_t count = WaveOutGetNumDevs();
    ASSERT_GE(count, 1u);
    for (int id : {0, WAVE_MAPPER}) {
        WAVEOUTCAPS caps{};
        ASSERT_EQ(WaveOutGetDevCaps(id, &caps, sizeof caps), MMSYSERR_NOERROR);
        EXPECT_STREQ(caps.szPname, kDefaultOutputName);
        EXPECT_GE(caps.wChannels, 1);
        EXPECT_EQ(caps.dwSupport & WAVECAPS_SYNC, 0u);
    }
    for (std::uint32_t id = 1; id < count; ++id) {
        WAVEOUTCAPS caps{};
        ASSERT_EQ(WaveOutGetDevCaps(static_cast<int>(id), &caps, sizeof caps), MMSYSERR_NOERROR);
        EXPECT_GT(std::string(caps.szPname).size(), 0u);
    }
    WAVEOUTCAPS caps{};
    EXPECT_EQ(WaveOutGetDevCaps(static_cast<int>(count), &caps, sizeof caps), MMSYSERR_BADDEVICEID);
}

TEST_F(REAL_WAVE_OUT_SUITE, FormatQuery) {
    const PCMWAVEFORMAT mono8 = Pcm(1, 11025, 8), stereo16 = Pcm(2, 44100, 16);
    const PCMWAVEFORMAT float32 = Pcm(1, 11025, 32);
    EXPECT_EQ(WaveOutOpen(nullptr, 0, &mono8, nullptr, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
    EXPECT_EQ(WaveOutOpen(nullptr, 0, &stereo16, nullptr, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
    EXPECT_EQ(WaveOutOpen(nullptr, 0, &float32, nullptr, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
}

TEST_F(REAL_WAVE_OUT_SUITE, BlocksComeBackInOrderAndThePositionCountsWhatPlayed) {
    struct Case {
        const char* name;
        PCMWAVEFORMAT format;
    };
    for (const Case& c : {Case{"8-bit mono 22050", Pcm(1, 22050, 8)},
                          Case{"16-bit stereo 44100", Pcm(2, 44100, 16)}}) {
        SCOPED_TRACE(c.name);
        window.notices.clear();
        HWAVEOUT device = Open(c.format);
        ASSERT_NE(device, nullptr);
        // Four blocks of 20 ms each, the third one empty.
        const std::size_t bytes = c.format.nAvgBytesPerSec / 50;
        Block a(Ramp(bytes, 1)), b(Ramp(bytes, 2)), empty({}), d(Ramp(bytes, 3));
        for (Block* block : {&a, &b, &empty, &d}) PrepareAndWrite(device, *block);

        ASSERT_TRUE(AwaitNotices(window, 4));
        EXPECT_EQ(window.Headers(),
                  (std::vector<WAVEHDR*>{&a.header, &b.header, &empty.header, &d.header}));
        for (const auto& notice : window.notices) {
            EXPECT_EQ(notice.flagsAtDelivery, WHDR_PREPARED | WHDR_DONE);
            EXPECT_EQ(notice.wParam, reinterpret_cast<WPARAM>(device));
        }
        // Starved now: silence goes out but does not count.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(PositionOf(device), 3 * bytes);
        CloseAfterReset(device, {&a, &b, &empty, &d});
    }
}

TEST_F(REAL_WAVE_OUT_SUITE, PauseHoldsTheBlocksUntilRestart) {
    HWAVEOUT device = Open(Pcm(1, 22050, 8));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(WaveOutPause(device), MMSYSERR_NOERROR);
    Block a(Ramp(441, 1)), b(Ramp(441, 9));
    PrepareAndWrite(device, a);
    PrepareAndWrite(device, b);
    // However long it is paused, nothing plays.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    DispatchPendingMessages();
    EXPECT_TRUE(window.notices.empty());
    EXPECT_EQ(PositionOf(device), 0u);

    EXPECT_EQ(WaveOutRestart(device), MMSYSERR_NOERROR);
    ASSERT_TRUE(AwaitNotices(window, 2));
    EXPECT_EQ(PositionOf(device), 882u);
    CloseAfterReset(device, {&a, &b});
}

TEST_F(REAL_WAVE_OUT_SUITE, ResetWhilePlayingHandsBackAtOnceAndCloseWaitsForIt) {
    HWAVEOUT device = Open(Pcm(1, 11025, 8));
    ASSERT_NE(device, nullptr);
    Block longOne(Ramp(11025 * 2, 1)), next(Ramp(100, 1));
    PrepareAndWrite(device, longOne);
    PrepareAndWrite(device, next);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (PositionOf(device) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_GT(PositionOf(device), 0u);
    EXPECT_EQ(WaveOutClose(device), WAVERR_STILLPLAYING);

    EXPECT_EQ(WaveOutReset(device), MMSYSERR_NOERROR);
    EXPECT_EQ(longOne.header.dwFlags, WHDR_PREPARED | WHDR_DONE);
    EXPECT_EQ(next.header.dwFlags, WHDR_PREPARED | WHDR_DONE);
    EXPECT_EQ(PositionOf(device), 0u);
    ASSERT_TRUE(AwaitNotices(window, 2));
    EXPECT_EQ(window.Headers(), (std::vector<WAVEHDR*>{&longOne.header, &next.header}));

    // Not paused after the reset: a new write plays.
    ASSERT_EQ(WaveOutWrite(device, &next.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_TRUE(AwaitNotices(window, 3));
    EXPECT_EQ(PositionOf(device), 100u);
    CloseAfterReset(device, {&longOne, &next});
}

// Our layer never refuses a second open; a driver that offers one output at a time
// (SDL's dummy driver does) reports it busy, and the output is free again after close.
TEST_F(REAL_WAVE_OUT_SUITE, SecondOpenIsAnsweredAndCloseFreesTheDevice) {
    const PCMWAVEFORMAT format = Pcm(1, 11025, 8);
    HWAVEOUT first = Open(format);
    ASSERT_NE(first, nullptr);
    HWAVEOUT second = nullptr;
    const MMRESULT r = WaveOutOpen(&second, 0, &format, window.handle, 0, CALLBACK_WINDOW);
    EXPECT_TRUE(r == MMSYSERR_NOERROR || r == MMSYSERR_ALLOCATED) << r;
    EXPECT_EQ(second != nullptr, r == MMSYSERR_NOERROR);
    if (second != nullptr) {
        EXPECT_EQ(WaveOutClose(second), MMSYSERR_NOERROR);
    }
    EXPECT_EQ(WaveOutClose(first), MMSYSERR_NOERROR);

    HWAVEOUT again = Open(format);
    ASSERT_NE(again, nullptr);
    Block a(Ramp(110, 1));
    PrepareAndWrite(again, a);
    ASSERT_TRUE(AwaitNotices(window, 1));
    CloseAfterReset(again, {&a});
}

}  // namespace real_wave_out_contract
