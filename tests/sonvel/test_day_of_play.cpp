// A day of continuous play: 8 channels of queued looping plays at 44100 Hz stereo on the
// virtual device with the test clock, from five hours before the millisecond timer
// wraps. Every byte equals an independent model of the stream, the time clock never
// drifts by a millisecond, and every end-of-play message arrives in the pump of the
// block that plays the last byte of its play.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <vector>

#include "engine_fixture.h"
#include "notify_window.h"
#include "sonvel/platform/test_hooks.h"

namespace sonvel::testing {
namespace {

constexpr std::int64_t kBytesPerSecond = 44100 * 2;
constexpr std::int64_t kDayBytes = 24LL * 3600 * kBytesPerSecond;
constexpr std::int64_t kBlockLength = 4096;
constexpr std::uint32_t kStartMs = 0xFFFFFFFFu - 5u * 3600u * 1000u;

// One play as the model sees it: which wave, how many times, where it ends.
struct ModelPlay {
    const WaveRecord* wave;
    std::int64_t start;
    std::int64_t end;
};

// The stream the session must produce, computed block by block from the plays alone.
class StreamModel {
public:
    void Queue(int channel, const WaveRecord* wave, std::uint16_t loops) {
        std::deque<ModelPlay>& q = plays_[static_cast<std::size_t>(channel)];
        const std::int64_t start = q.empty() ? 0 : q.back().end;
        q.push_back({wave, start, start + std::int64_t{loops + 1} * wave->length});
    }
    const ModelPlay& Front(int channel) const {
        return plays_[static_cast<std::size_t>(channel)].front();
    }
    void Retire(int channel) { plays_[static_cast<std::size_t>(channel)].pop_front(); }

    // The bytes of stream positions [position, position + kBlockLength).
    void Block(std::int64_t position, std::uint8_t* out) {
        std::fill(sum_.begin(), sum_.end(), 0);
        for (const std::deque<ModelPlay>& q : plays_) {
            for (const ModelPlay& play : q) {
                const std::int64_t from = std::max(position, play.start);
                const std::int64_t to = std::min(position + kBlockLength, play.end);
                const std::int64_t length = play.wave->length;
                for (std::int64_t p = from; p < to;) {
                    const std::int64_t offset = (p - play.start) % length;
                    const std::int64_t run = std::min(to - p, length - offset);
                    std::int16_t* s = sum_.data() + (p - position);
                    const std::uint8_t* d = play.wave->data + offset;
                    for (std::int64_t k = 0; k < run; ++k)
                        s[k] = static_cast<std::int16_t>(s[k] + d[k] - 128);
                    p += run;
                }
            }
        }
        for (std::int64_t k = 0; k < kBlockLength; ++k) {
            out[k] = static_cast<std::uint8_t>(
                std::clamp(sum_[static_cast<std::size_t>(k)] + 128, 0, 255));
        }
    }

private:
    std::array<std::deque<ModelPlay>, kChannelCount> plays_;
    std::array<std::int16_t, kBlockLength> sum_{};
};

class DayOfPlay : public EngineTest {};

TEST_F(DayOfPlay, TwentyFourHoursOfEightLoopingChannels) {
    WriteIni("[Virtual Output]\nSamplesPerSec=44\nGoodWavePos=0\n");
    platform::test_hooks::UseTestClock(kStartMs);
    const SessionConfig stereo{sizeof(SessionConfig), ConfigStereo, 2, 0};
    MixSession* session = ActiveSessionWithChannels(8, &stereo);
    ASSERT_EQ(session->blockLength, kBlockLength);
    ASSERT_EQ(session->format.nAvgBytesPerSec, kBytesPerSecond);
    HWND notify = MakeNotifyWindow();

    // A wave per channel, of its own even length and shape; every play lasts longer
    // than the ring of blocks, so that a play queued at a message follows without a gap.
    std::array<WaveRecord*, kChannelCount> waves{};
    for (int c = 0; c < kChannelCount; ++c) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(2000 + 602 * c));
        for (std::size_t k = 0; k < bytes.size(); ++k)
            bytes[k] =
                static_cast<std::uint8_t>(128 + ((k * static_cast<std::size_t>(c + 3)) % 61) - 30);
        waves[static_cast<std::size_t>(c)] = MakeWave(bytes);
    }
    constexpr std::uint16_t kLoops[] = {11, 29, 300, 4000, 30000, 65534};
    std::array<int, kChannelCount> nextLoops{};
    StreamModel model;
    const auto queue = [&](int c, std::uint32_t flags) {
        const auto i = static_cast<std::size_t>(c);
        const std::uint16_t loops =
            kLoops[static_cast<std::size_t>(nextLoops[i]++ + c) % std::size(kLoops)];
        model.Queue(c, waves[i], loops);
        Play(session, c, waves[i], flags, loops, notify);
    };
    // Two plays on every channel, all placed at once at position 0.
    for (int c = 0; c < kChannelCount; ++c) {
        queue(c, PlayDeferred);
        queue(c, c + 1 < kChannelCount ? PlayDeferred : 0);
    }

    std::vector<std::uint8_t> expected(kBlockLength);
    std::int64_t played = 0;
    std::uint32_t clockMs = 0;
    long messages = 0;
    std::int64_t worstDrift = 0;
    while (played < kDayBytes) {
        ASSERT_EQ(va::Play(kBlockLength), static_cast<std::size_t>(kBlockLength))
            << "at byte " << played;
        const std::vector<std::uint8_t>& bytes = va::Played();
        model.Block(played, expected.data());
        ASSERT_TRUE(std::memcmp(bytes.data(), expected.data(), kBlockLength) == 0)
            << "block at byte " << played;
        va::ClearPlayed();
        played += kBlockLength;

        // The millisecond timer follows the device, whole milliseconds at a time.
        const auto nowMs = static_cast<std::uint32_t>(played * 1000 / kBytesPerSecond);
        platform::test_hooks::AdvanceTestClock(nowMs - clockMs);
        clockMs = nowMs;
        const std::int64_t drift = CurrentPlayPosition(session->waveOut, 0) - played;
        worstDrift = std::max(worstDrift, std::abs(drift));
        ASSERT_LE(std::abs(drift), kBytesPerSecond / 1000) << "clock drift at byte " << played;

        Received().clear();
        DispatchAll();
        for (const ReceivedMessage& m : Received()) {
            if (m.message != SonvelEndOfPlay) continue;
            const int c = static_cast<int>(m.wParam);
            ASSERT_EQ(m.lParam,
                      reinterpret_cast<platform::LPARAM>(waves[static_cast<std::size_t>(c)]));
            const std::int64_t end = model.Front(c).end;
            // The pump of the block that holds the play's last byte.
            ASSERT_EQ(played, (end + kBlockLength - 1) / kBlockLength * kBlockLength)
                << "channel " << c;
            model.Retire(c);
            queue(c, 0);
            ++messages;
        }
    }
    // Every play that ended in the day was reported.
    for (int c = 0; c < kChannelCount; ++c) EXPECT_GT(model.Front(c).end, played - kBlockLength);
    EXPECT_GT(messages, 500);
    RecordProperty("EndOfPlayMessages", static_cast<int>(messages));
    RecordProperty("WorstDriftBytes", static_cast<int>(worstDrift));
    platform::DestroyWindow(notify);
}

}  // namespace
}  // namespace sonvel::testing
