// Fails every device call once: the open with each error code, the prepare of every
// block, and the write at every index during activation, a play, pumping and a re-mix,
// with 2, 3 and 6 blocks. Each gives its message and state; only the refused block's
// sound is lost, later plays end with their message in the pump of the right block,
// and the device can be activated again.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "engine_fixture.h"
#include "notify_window.h"
#include "sonvel/messages.h"
#include "sonvel/platform/test_hooks.h"

namespace sonvel::testing {
namespace {

namespace hooks = platform::test_hooks;
using Bytes = std::vector<std::uint8_t>;

constexpr int kBlockLength = 512;

class DeviceFaultTest : public EngineTest {
protected:
    void TearDown() override {
        if (notify_ != nullptr) platform::DestroyWindow(notify_);
        EngineTest::TearDown();
    }

    void SetUpSession(int blocks) {
        WriteIni("[Virtual Output]\nWaveBlockLen=512\nGoodWavePos=1\nWaveBlocks=" +
                 std::to_string(blocks) + "\n");
        session_ = SonvelInit();
        notify_ = MakeNotifyWindow();
    }

    // A fresh activation works and plays a short sound to its end-of-play message.
    void ExpectActivationAndPlayWork() {
        if (!session_->active) {
            ASSERT_EQ(Raised([this] { SonvelActivate(session_, true); }), "(nothing raised)");
        }
        SonvelOpenChannel(session_, 7, OpenOneChannel);
        Received().clear();
        va::ClearPlayed();
        WaveRecord* wave = MakeRamp(700, 9);
        Play(session_, 7, wave, 0, 0, notify_);
        PlayToSilence();
        const Bytes played = PlayedBytes();
        ASSERT_GE(played.size(), 700u);
        EXPECT_EQ(Bytes(played.begin(), played.begin() + 700), Bytes(wave->data, wave->data + 700));
        ASSERT_EQ(Received().size(), 1u);
        EXPECT_EQ(Received()[0].lParam, reinterpret_cast<platform::LPARAM>(wave));
    }

    MixSession* session_ = nullptr;
    HWND notify_ = nullptr;
};

// --- Open and prepare -------------------------------------------------------------

class OpenFault : public DeviceFaultTest,
                  public ::testing::WithParamInterface<platform::MMRESULT> {};

TEST_P(OpenFault, RefusedOpenLeavesNoWindowNoDeviceAndAllowsARetry) {
    SetUpSession(3);
    const long live = hooks::LiveAllocations();
    va::FailOpenAt(1, GetParam());
    EXPECT_EQ(Raised([this] { SonvelActivate(session_, true); }),
              msg::OpenDevice + std::to_string(GetParam()));
    EXPECT_FALSE(session_->active);
    EXPECT_EQ(ActiveSession, nullptr);
    EXPECT_EQ(session_->waveOut, nullptr);
    EXPECT_EQ(session_->callbackWindow, nullptr);
    EXPECT_EQ(hooks::LiveWindows(), 1);  // the test's own notify window
    EXPECT_EQ(hooks::LiveAllocations(), live);
    EXPECT_FALSE(va::GetState().open);
    ExpectActivationAndPlayWork();
}

INSTANTIATE_TEST_SUITE_P(EachCode, OpenFault,
                         ::testing::Values(platform::MMSYSERR_ERROR, platform::MMSYSERR_BADDEVICEID,
                                           platform::MMSYSERR_ALLOCATED,
                                           platform::MMSYSERR_NODRIVER, platform::MMSYSERR_NOMEM,
                                           platform::WAVERR_BADFORMAT));

class PrepareFault : public DeviceFaultTest, public ::testing::WithParamInterface<int> {};

TEST_P(PrepareFault, RefusedHeaderFreesEveryBlockClosesTheDeviceAndAllowsARetry) {
    SetUpSession(3);
    const long live = hooks::LiveAllocations();
    va::FailPrepareAt(GetParam(), platform::MMSYSERR_NOMEM);
    EXPECT_EQ(Raised([this] { SonvelActivate(session_, true); }),
              msg::PrepareHeader + std::to_string(platform::MMSYSERR_NOMEM));
    EXPECT_FALSE(session_->active);
    EXPECT_EQ(ActiveSession, nullptr);
    EXPECT_EQ(session_->waveOut, nullptr);
    for (OutputBlock* block : BlockTable) EXPECT_EQ(block, nullptr);
    const va::State state = va::GetState();
    EXPECT_FALSE(state.open);
    EXPECT_EQ(hooks::LiveAllocations(), live);
    EXPECT_EQ(hooks::LiveWindows(), 1);
    ExpectActivationAndPlayWork();
}

INSTANTIATE_TEST_SUITE_P(EveryBlock, PrepareFault, ::testing::Range(1, kMaxBlocks + 1));

// --- Writes -------------------------------------------------------------------------

enum class Where { Activation, Play, Pump, Remix };

const char* WhereName(Where where) {
    switch (where) {
        case Where::Activation: return "Activation";
        case Where::Play: return "Play";
        case Where::Pump: return "Pump";
        case Where::Remix: return "Remix";
    }
    return "?";
}

using WriteCase = std::tuple<int /*blocks*/, Where, int /*write index*/>;

std::string WriteCaseName(const ::testing::TestParamInfo<WriteCase>& info) {
    const auto [blocks, where, index] = info.param;
    return WhereName(where) + std::string("_") + std::to_string(blocks) + "blocks_write" +
           std::to_string(index);
}

class WriteFault : public DeviceFaultTest, public ::testing::WithParamInterface<WriteCase> {
protected:
    // Plays block by block; for each end-of-play message, the bytes played (since the
    // ramp began) when it arrived.
    std::vector<std::pair<platform::LPARAM, std::size_t>> PlayOutRecordingMessages() {
        std::vector<std::pair<platform::LPARAM, std::size_t>> arrivals;
        for (int round = 0; round < 1000 && va::GetState().queuedBlocks > 0; ++round) {
            va::Play(kBlockLength);
            const std::size_t before = Received().size();
            const std::string raised = Raised([] { DispatchAll(); });
            EXPECT_EQ(raised, "(nothing raised)");
            for (std::size_t i = before; i < Received().size(); ++i) {
                if (Received()[i].message == SonvelEndOfPlay) {
                    arrivals.emplace_back(Received()[i].lParam, PlayedBytes().size());
                }
            }
        }
        return arrivals;
    }
};

TEST_P(WriteFault, OnlyTheRefusedBlockIsLostAndEveryPlayEndsOnTime) {
    const auto [blocks, where, index] = GetParam();
    SetUpSession(blocks);
    SonvelActivate(session_, true);
    SonvelOpenChannel(session_, 3, OpenFirstChannels);

    // The sound under test: a ramp of 12 blocks and a bit, on channel 0; channel 1
    // holds a silent wave for the re-mix to flush.
    constexpr std::size_t kLength = 12 * kBlockLength + 100;
    WaveRecord* ramp = MakeRamp(kLength, 1);
    WaveRecord* silence = MakeWave(20 * kBlockLength, 128);

    // `start`: the stream position from which the faulty call writes its blocks.
    StreamPos start = 0;
    std::function<void()> faultyCall;
    switch (where) {
        case Where::Activation:
            Play(session_, 0, ramp, 0, 0, notify_);
            va::Play(kBlockLength);
            SonvelActivate(session_, false);
            start = kBlockLength;
            faultyCall = [this] { SonvelActivate(session_, true); };
            break;
        case Where::Play:
            faultyCall = [this, ramp] { Play(session_, 0, ramp, 0, 0, notify_); };
            break;
        case Where::Pump:
            Play(session_, 0, ramp, 0, 0, notify_);
            start = session_->mixPosition;
            faultyCall = [] {
                for (int i = 0; i < 2 * kMaxBlocks; ++i) {
                    va::Play(kBlockLength);
                    DispatchAll();
                }
            };
            break;
        case Where::Remix:
            Play(session_, 0, ramp, 0, 0, notify_);
            Play(session_, 1, silence);
            Advance(kBlockLength);
            start = kBlockLength;
            faultyCall = [this] { SonvelFlushChannel(session_, 1, 0); };
            break;
    }

    va::FailWriteAt(index);
    const std::string raised = Raised(faultyCall);
    va::FailWriteAt(0);
    // Where the faulty call wrote fewer blocks than `index`, nothing was refused.
    const bool refused = raised != "(nothing raised)";
    if (refused) {
        EXPECT_EQ(raised, msg::WriteBlock);
    }
    const StreamPos lostFrom = start + static_cast<StreamPos>(index - 1) * kBlockLength;
    for (const OutputBlock* b = InFlightHead; b != nullptr; b = b->next) EXPECT_EQ(b->free, 0);

    // A later play at once: silent, so the stream stays the ramp's, and it starts
    // mixing where the faulty call left off.
    WaveRecord* later = MakeWave(3 * kBlockLength + 10, 128);
    const StreamPos laterStart = session_->mixPosition;
    Play(session_, 2, later, 0, 0, notify_);
    const auto arrivals = PlayOutRecordingMessages();

    // The stream: the ramp, silence to the end of the last block, less the refused block.
    const StreamPos end = std::max<StreamPos>(kLength, laterStart + later->length);
    Bytes expected(ramp->data, ramp->data + kLength);
    expected.resize(
        static_cast<std::size_t>((end + kBlockLength - 1) / kBlockLength * kBlockLength), 128);
    StreamPos lost = 0;
    if (refused && lostFrom < static_cast<StreamPos>(kLength)) {
        expected.erase(expected.begin() + lostFrom, expected.begin() + lostFrom + kBlockLength);
        lost = kBlockLength;
    }
    const Bytes played = PlayedBytes();
    EXPECT_EQ(played.size(), expected.size());
    EXPECT_TRUE(played == expected)
        << "first difference at byte "
        << std::mismatch(played.begin(), played.end(), expected.begin(), expected.end()).first -
               played.begin();

    // Each message comes in the pump of the block that plays the last byte of its play.
    const auto blockEnd = [lost](StreamPos streamEnd) {
        return static_cast<std::size_t>((streamEnd - lost + kBlockLength - 1) / kBlockLength *
                                        kBlockLength);
    };
    std::vector<std::pair<platform::LPARAM, std::size_t>> expectedArrivals{
        {reinterpret_cast<platform::LPARAM>(ramp), blockEnd(kLength)},
        {reinterpret_cast<platform::LPARAM>(later), blockEnd(laterStart + later->length)}};
    std::sort(expectedArrivals.begin(), expectedArrivals.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    EXPECT_EQ(arrivals, expectedArrivals)
        << "(wave, bytes played when its end-of-play message came)";

    SonvelActivate(session_, false);
    ExpectActivationAndPlayWork();
}

INSTANTIATE_TEST_SUITE_P(EveryIndex, WriteFault,
                         ::testing::Combine(::testing::Values(2, 3, 6),
                                            ::testing::Values(Where::Activation, Where::Play,
                                                              Where::Pump, Where::Remix),
                                            ::testing::Range(1, kMaxBlocks + 2)),
                         WriteCaseName);

}  // namespace
}  // namespace sonvel::testing
