// Activation, the clocks, the pump, re-mixing, retiring plays and device failures.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "engine_fixture.h"
#include "notify_window.h"
#include "sonvel/messages.h"
#include "sonvel/platform/module.h"
#include "sonvel/platform/test_hooks.h"
#include "sonvel/platform/wave_out.h"

namespace sonvel::testing {
namespace {

class DeviceTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        WriteIni("[Virtual Output]\nWaveBlockLen=512\nGoodWavePos=1\n");
    }
};

TEST_F(DeviceTest, ActivationTakesTheDeviceAndDeactivationGivesItBack) {
    MixSession* s = SonvelInit();
    SonvelActivate(s, true);
    EXPECT_EQ(ActiveSession, s);
    EXPECT_TRUE(s->active);
    EXPECT_NE(s->waveOut, nullptr);
    EXPECT_TRUE(platform::IsWindow(s->callbackWindow));
    auto state = va::GetState();
    EXPECT_TRUE(state.open);
    EXPECT_EQ(state.prepares, kMaxBlocks);
    EXPECT_EQ(state.writes, 0);  // nothing to play yet
    for (OutputBlock* block : BlockTable) {
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(block->header.dwFlags & platform::WHDR_DONE);
        EXPECT_EQ(block->free, 1);
    }

    SonvelActivate(s, true);  // already the owner: nothing happens
    EXPECT_EQ(va::GetState().opens, 1);

    va::ClearCallLog();
    SonvelActivate(s, false);
    using C = va::Call;
    const std::vector<C> unprepareAll(kMaxBlocks, C::Unprepare);
    std::vector<C> expected{C::Reset};
    expected.insert(expected.end(), unprepareAll.begin(), unprepareAll.end());
    expected.push_back(C::Close);
    EXPECT_EQ(va::CallLog(), expected);
    EXPECT_FALSE(s->active);
    EXPECT_EQ(ActiveSession, nullptr);
    EXPECT_EQ(s->waveOut, nullptr);
    EXPECT_EQ(s->callbackWindow, nullptr);
    EXPECT_EQ(platform::test_hooks::LiveWindows(), 0);
    state = va::GetState();
    EXPECT_FALSE(state.open);
    EXPECT_EQ(state.unprepares, kMaxBlocks);
    for (OutputBlock* block : BlockTable) EXPECT_EQ(block, nullptr);

    SonvelActivate(s, false);  // not active: touches nothing
    EXPECT_EQ(va::GetState().closes, 1);
}

TEST_F(DeviceTest, AnotherOwnerRefusesActivationAndANoticeWithoutOwnerDoesNothing) {
    MixSession* s = SonvelInit();
    MixSession other{};
    other.magic = other.magicEnd = SessionMagic;
    ActiveSession = &other;
    EXPECT_EQ(Raised([s] { SonvelActivate(s, true); }), msg::DeviceTaken);
    EXPECT_FALSE(va::GetState().open);
    ActiveSession = nullptr;
    EXPECT_EQ(CallbackWindowProc(nullptr, platform::MM_WOM_DONE, 0, 0), 0);
    EXPECT_EQ(CurrentSession, s);  // and the session stays current: no second one may start
    EXPECT_EQ(Raised([] { SonvelInit(); }), msg::AlreadyInitialized);
}

TEST_F(DeviceTest, DeviceFailuresLeaveNothingBehindAndAllowARetry) {
    struct Case {
        const char* what;
        std::function<void()> arm;
        std::string message;
    };
    const Case cases[] = {
        {"open", [] { va::FailOpenAt(1, 4); }, "Failed to open waveform output device #4"},
        {"prepare", [] { va::FailPrepareAt(3, 7); }, "Unable to prepare wave header #7"},
        {"block memory", [] { platform::test_hooks::FailNthAllocation(4); }, msg::OutOfMemory},
        {"window", [] { platform::test_hooks::FailWindowCreation(true); }, msg::CreateWindow},
    };
    MixSession* s = SonvelInit();
    const long live = platform::test_hooks::LiveAllocations();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arm();
        EXPECT_EQ(Raised([s] { SonvelActivate(s, true); }), c.message);
        platform::test_hooks::FailWindowCreation(false);
        platform::test_hooks::FailNthAllocation(0);
        EXPECT_FALSE(va::GetState().open);
        EXPECT_EQ(s->waveOut, nullptr);
        EXPECT_EQ(s->callbackWindow, nullptr);
        EXPECT_FALSE(s->active);
        EXPECT_EQ(ActiveSession, nullptr);
        EXPECT_EQ(platform::test_hooks::LiveWindows(), 0);
        EXPECT_EQ(platform::test_hooks::LiveAllocations(), live);
        for (OutputBlock* block : BlockTable) EXPECT_EQ(block, nullptr);
        // The same session can try again at once.
        SonvelActivate(s, true);
        SonvelActivate(s, false);
    }
}

TEST_F(DeviceTest, DeactivationThenActivationResumesAHalfPlayedSound) {
    MixSession* s = ActiveSessionWithChannels(1);
    WaveRecord* ramp = MakeRamp(3000, 3);
    Play(s, 0, ramp);
    Advance(700);
    SonvelActivate(s, false);
    EXPECT_EQ(s->mixPosition, 700);
    EXPECT_EQ(Count(s->channels[0]), 1);
    SonvelActivate(s, true);
    PlayToSilence();

    const auto played = PlayedBytes();
    ASSERT_GE(played.size(), 3000u);
    for (std::size_t i = 0; i < 3000; ++i)
        ASSERT_EQ(played[i], static_cast<std::uint8_t>(3 + i)) << i;
    for (std::size_t i = 3000; i < played.size(); ++i) ASSERT_EQ(played[i], 128) << i;
    EXPECT_EQ(Count(s->channels[0]), 0);
}

TEST_F(DeviceTest, OnlyBlockCountBlocksAreEverWritten) {
    WriteIni("[Virtual Output]\nWaveBlockLen=512\nGoodWavePos=1\nWaveBlocks=4\n");
    MixSession* s = ActiveSessionWithChannels(1);
    Play(s, 0, MakeWave(20000, 90));
    EXPECT_EQ(va::GetState().queuedBlocks, 4u);
    PlayToSilence();
    EXPECT_EQ(va::GetState().maxQueuedBlocks, 4);
    EXPECT_EQ(va::GetState().writes, (20000 + 511) / 512);
}

TEST_F(DeviceTest, ClockFollowsTheDeviceOrTheTime) {
    MixSession* s = ActiveSessionWithChannels(1);
    va::AddToPosition(1000);
    struct Case {
        StreamPos set;
        AdjustRoutine adjust;
        StreamPos offset;
    };
    const Case cases[] = {
        {400, SubtractOffset, 600}, {1500, AddOffset, 500}, {1000, SubtractOffset, 0}};
    for (const Case& c : cases) {
        SetPlayPosition(c.set);
        EXPECT_EQ(s->positionAdjust, c.adjust);
        EXPECT_EQ(s->positionOffset, c.offset);
        EXPECT_EQ(s->mixPosition, c.set);
        EXPECT_EQ(CurrentPlayPosition(s->waveOut, 1), c.set);
        EXPECT_EQ(CurrentPlayPosition(s->waveOut, 0), c.set * 1000 / 11025 * 11025 / 1000);
    }

    SetPlayPosition(0);
    platform::test_hooks::AdvanceTestClock(1000);
    EXPECT_EQ(CurrentPlayPosition(s->waveOut, 0), 11025);
    EXPECT_EQ(CurrentPlayPosition(s->waveOut, 1), 0);  // the device has not moved
}

TEST_F(DeviceTest, TimeClockRoundsStereoDownToAFrameAndDoesNotOverflow) {
    const SessionConfig stereo44{10, ConfigStereo | ConfigSampleRate, 2, 44};
    MixSession* s = ActiveSessionWithChannels(1, &stereo44);
    SetPlayPosition(0);
    platform::test_hooks::AdvanceTestClock(5);  // 441 bytes: odd, lowered to 440
    EXPECT_EQ(CurrentPlayPosition(s->waveOut, 0), 440);
    platform::test_hooks::AdvanceTestClock(60 * 1000 - 5);  // a minute: the product passes 32 bits
    EXPECT_EQ(CurrentPlayPosition(s->waveOut, 0), 5292000);
    SetPlayPosition(5292000);
    platform::test_hooks::AdvanceTestClock(1000);
    EXPECT_EQ(CurrentPlayPosition(s->waveOut, 0), 5292000 + 88200);
}

// The time clock takes a refused block's loss as the device's count does, both while the
// block before it is still in flight and once the pump has taken it back: a play at once
// then starts at the byte the listener hears next, not at one heard already.
TEST_F(DeviceTest, TimeClockSkipsARefusedBlock) {
    WriteIni("[Virtual Output]\nWaveBlockLen=512\nGoodWavePos=0\n");
    MixSession* s = ActiveSessionWithChannels(2);
    WaveRecord* ramp = MakeRamp(3000);
    va::FailWriteAt(2);
    EXPECT_EQ(Raised([&] { Play(s, 0, ramp); }), msg::WriteBlock);
    // One byte of 11025 a second takes 0.09 ms, so the two clocks may part by 11 bytes.
    const auto expectClocksAgree = [s] {
        EXPECT_NEAR(static_cast<double>(CurrentPlayPosition(s->waveOut, 0)),
                    static_cast<double>(CurrentPlayPosition(s->waveOut, 1)), 11.0);
    };
    va::Play(512);  // stream bytes 0-512; the notice not handled yet
    platform::test_hooks::AdvanceTestClock(47);
    expectClocksAgree();
    DispatchAll();
    Advance(512);  // stream bytes 1024-1536
    platform::test_hooks::AdvanceTestClock(46);  // 1024 bytes of time in all
    expectClocksAgree();

    Play(s, 1, MakeWave(100, 128), PlayAtOnce);
    const StreamPos start = s->channels[1]->startPos;
    EXPECT_GE(start, 1536);
    EXPECT_LT(start, 1536 + 11);
    Advance(1);
    EXPECT_EQ(PlayedBytes()[1024], ramp->data[start]);
}

// Plays heard to their end inside a block the device had only partly played still end,
// with their message, across giving the device back and taking it again: by the device's
// count at the deactivation, and by the resumed stream position at the activation (the
// time clock can be ahead of the device). Otherwise they would hold the pool for good.
TEST_F(DeviceTest, PlaysHeardBeforeADeactivationAreRetired) {
    struct Case {
        const char* what;
        const char* ini;
        std::uint32_t clockMs;  // time passing before the deactivation
        std::size_t retiredAtDeactivation;
    };
    const Case cases[] = {
        {"device clock", "GoodWavePos=1\n", 0, 100},
        {"time clock ahead of the device", "GoodWavePos=0\n", 19, 99},
    };
    platform::HWND notify = MakeNotifyWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteIni(std::string("[Virtual Output]\nWaveBlockLen=512\n") + c.ini);
        va::ClearPlayed();
        Received().clear();
        MixSession* s = ActiveSessionWithChannels(1);
        WaveRecord* tick = MakeWave(1, 200);
        WaveRecord* last = MakeWave(1, 90);  // at stream byte 99, heard only by the time clock
        for (int i = 0; i < kPoolSize - 2; ++i) Play(s, 0, tick, PlayDeferred, 0, notify);
        Play(s, 0, tick, PlayDeferred, 0, notify);
        Play(s, 0, last, 0, 0, notify);
        Advance(c.clockMs == 0 ? 200 : 99);
        platform::test_hooks::AdvanceTestClock(c.clockMs);
        SonvelActivate(s, false);
        DispatchAll();
        EXPECT_EQ(Received().size(), c.retiredAtDeactivation);
        SonvelActivate(s, true);
        DispatchAll();
        EXPECT_EQ(Received().size(), static_cast<std::size_t>(kPoolSize));
        EXPECT_EQ(FreeEntryCount(), kPoolSize);

        Play(s, 0, MakeWave(300, 60));  // the pool has room; positions start again from 0
        PlayToSilence();
        const auto played = PlayedBytes();
        const std::size_t before = c.clockMs == 0 ? 200 : 99;
        ASSERT_GE(played.size(), before + 300);
        for (std::size_t i = before; i < before + 300; ++i) ASSERT_EQ(played[i], 60) << i;
        SonvelCloseSession(s);
    }
    platform::DestroyWindow(notify);
}

TEST_F(DeviceTest, EndOfPlayIsPostedOnlyOnceTheDeviceHasPlayedPastTheEnd) {
    MixSession* s = ActiveSessionWithChannels(2);
    platform::HWND notify = MakeNotifyWindow();
    WaveRecord* shortWave = MakeWave(600, 200);
    WaveRecord* loop = MakeWave(100, 128);
    Play(s, 0, shortWave, 0, 0, notify);
    Play(s, 1, loop, 0, kEndlessLoops, notify);
    Advance(512);
    EXPECT_TRUE(Received().empty());  // mixed to its end, not yet heard to it
    Advance(87);
    EXPECT_TRUE(Received().empty());
    Advance(1);         // 600 bytes played
    Advance(512 - 88);  // completes the second block, so a notice runs the pump
    ASSERT_EQ(Received().size(), 1u);
    EXPECT_EQ(Received()[0].window, notify);
    EXPECT_EQ(Received()[0].message, SonvelEndOfPlay);
    EXPECT_EQ(Received()[0].wParam, 0u);
    EXPECT_EQ(Received()[0].lParam, reinterpret_cast<platform::LPARAM>(shortWave));
    for (int i = 0; i < 20; ++i) Advance(512);
    EXPECT_EQ(Received().size(), 1u);  // the endless play never ends
    EXPECT_EQ(Count(s->channels[1]), 1);
    platform::DestroyWindow(notify);
}

TEST_F(DeviceTest, RemixRewriteWithNothingLeftSilencesTheDeviceAtOnce) {
    MixSession* s = ActiveSessionWithChannels(1);
    Play(s, 0, MakeWave(1000, 60));
    ASSERT_EQ(InFlightCount(), 2);
    ReturnEntry(std::exchange(s->channels[0], nullptr));  // as if the play had been dropped
    const auto before = va::GetState();
    RemixRewrite(CurrentPlayPosition(s->waveOut, 1), nullptr);
    const auto after = va::GetState();
    EXPECT_EQ(after.resets, before.resets + 1);
    EXPECT_EQ(after.pauses, before.pauses + 1);
    EXPECT_EQ(after.restarts, before.restarts + 1);
    EXPECT_EQ(after.writes, before.writes);
    EXPECT_EQ(after.queuedBlocks, 0u);
    EXPECT_EQ(InFlightHead, nullptr);
    for (int i = 0; i < s->blockCount; ++i) EXPECT_EQ(BlockTable[i]->free, 1) << i;
}

TEST_F(DeviceTest, RemixRewriteThatRunsOutEarlyLosesNoBlock) {
    MixSession* s = ActiveSessionWithChannels(1);
    WaveRecord* ramp = MakeRamp(5000);
    Play(s, 0, ramp);
    Advance(100);
    // Re-mix from the play position: only two blocks' worth is left after 4100.
    s->channels[0]->startPos = -4100 + 100;
    s->channels[0]->endPos = s->channels[0]->startPos + 5000;
    RemixRewrite(100, nullptr);
    EXPECT_EQ(InFlightCount(), 2);
    int freeBlocks = 0;
    for (int i = 0; i < s->blockCount; ++i) freeBlocks += BlockTable[i]->free;
    EXPECT_EQ(freeBlocks, s->blockCount - 2);
    PlayToSilence();
    const auto played = PlayedBytes();
    for (std::size_t i = 100; i < 100 + 900; ++i)
        ASSERT_EQ(played[i], static_cast<std::uint8_t>(4100 + i - 100)) << i;
    // Every block can still be used.
    Play(s, 0, MakeWave(10000, 70));
    EXPECT_EQ(InFlightCount(), s->blockCount);
}

TEST_F(DeviceTest, FailedWriteFreesAndUnlinksTheBlock) {
    MixSession* s = ActiveSessionWithChannels(1);
    va::FailWriteAt(2);
    EXPECT_EQ(Raised([&] { Play(s, 0, MakeWave(5000, 10)); }), msg::WriteBlock);
    EXPECT_EQ(InFlightCount(), 1);
    EXPECT_EQ(s->mixPosition, 1024);  // the lost block's positions stay passed
    int freeBlocks = 0;
    for (int i = 0; i < s->blockCount; ++i) freeBlocks += BlockTable[i]->free;
    EXPECT_EQ(freeBlocks, s->blockCount - 1);
}

TEST_F(DeviceTest, PositionsStayRightPastTheThirtyTwoBitRange) {
    MixSession* s = ActiveSessionWithChannels(2);
    platform::HWND notify = MakeNotifyWindow();
    Play(s, 1, MakeWave(100, 128), 0, kEndlessLoops);  // keeps the engine busy
    SonvelActivate(s, false);
    s->mixPosition = 0x7FFFFFFFLL - 1000;
    SonvelActivate(s, true);
    va::ClearPlayed();
    WaveRecord* ramp = MakeRamp(3000);
    Play(s, 0, ramp, 0, 0, notify);
    const StreamPos start = s->channels[0]->startPos;
    EXPECT_GT(s->channels[0]->endPos, 0x7FFFFFFFLL);
    for (int i = 0; i < 12; ++i) Advance(512);
    ASSERT_EQ(Received().size(), 1u);
    EXPECT_EQ(Count(s->channels[0]), 0);
    const auto played = PlayedBytes();
    const std::size_t first = static_cast<std::size_t>(start - (0x7FFFFFFFLL - 1000));
    for (std::size_t i = 0; i < 3000; ++i)
        ASSERT_EQ(played[first + i], static_cast<std::uint8_t>(i)) << i;
    platform::DestroyWindow(notify);
}

}  // namespace
}  // namespace sonvel::testing
