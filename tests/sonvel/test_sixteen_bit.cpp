// 16-bit output end to end: what the device plays against a model of the stream of our
// own (waves widened and fitted to the session's channels, plays summed per frame and
// clamped once), through queues, loops, plays started at once and flushes across block
// boundaries, with both re-mix kinds and both clocks; and every position on a whole frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "sonvel/platform/riff_reader.h"
#include "tests/support/riff.h"

namespace sonvel::testing {
namespace {

using test_support::Bytes;

// A wave as its file holds it: 8-bit values 0..255 or 16-bit signed values, interleaved.
struct SourceWave {
    int bits;
    int channels;
    std::vector<int> samples;
};

// What a wave should hold once loaded into a 16-bit session of `channels` channels.
std::vector<int> Loaded(const SourceWave& wave, int channels) {
    std::vector<int> wide;
    for (int v : wave.samples) wide.push_back(wave.bits == 8 ? (v - 128) * 256 : v);
    if (wave.channels == channels) return wide;
    std::vector<int> fitted;
    if (channels == 2) {
        for (int v : wide) fitted.insert(fitted.end(), {v, v});
    } else {
        for (std::size_t i = 0; i + 1 < wide.size(); i += 2)
            fitted.push_back(static_cast<int>(std::floor((wide[i] + wide[i + 1]) / 2.0)));
    }
    return fitted;
}

// The output stream as the plays make it, frame by frame. Output before a commit point
// is fixed as the plays stood then; changes after it apply from there on.
class StreamModel {
public:
    explicit StreamModel(int channels) : channels_(channels) {}

    // Returns the frame after the play's end.
    long Add(int channel, const std::vector<int>& wave, long start, int loops) {
        const long frames = static_cast<long>(wave.size()) / channels_;
        plays_.push_back({channel, &wave, start, start + (loops + 1) * frames});
        return plays_.back().end;
    }
    long EndOf(int channel) const {
        long end = 0;
        for (const Play& p : plays_)
            if (p.channel == channel) end = std::max(end, p.end);
        return end;
    }
    void Cut(int channel, long frame) {
        for (Play& p : plays_)
            if (p.channel == channel) p.end = std::max(p.start, std::min(p.end, frame));
    }
    void Commit(long frame) {
        while (static_cast<long>(out_.size()) < frame * channels_) out_.push_back(At(out_.size()));
    }
    long LastEnd() const {
        long end = 0;
        for (const Play& p : plays_) end = std::max(end, p.end);
        return end;
    }
    const std::vector<int>& Render(long frames) {
        Commit(frames);
        return out_;
    }

private:
    struct Play {
        int channel;
        const std::vector<int>* wave;
        long start;
        long end;
    };
    int At(std::size_t index) const {
        const long frame = static_cast<long>(index) / channels_;
        const long side = static_cast<long>(index) % channels_;
        long sum = 0;
        for (const Play& p : plays_) {
            if (frame < p.start || frame >= p.end) continue;
            const long frames = static_cast<long>(p.wave->size()) / channels_;
            sum += (*p.wave)[static_cast<std::size_t>(((frame - p.start) % frames) * channels_ +
                                                      side)];
        }
        return static_cast<int>(std::clamp(sum, -32768L, 32767L));
    }
    int channels_;
    std::vector<Play> plays_;
    std::vector<int> out_;
};

std::vector<int> Samples16(const std::vector<std::uint8_t>& bytes) {
    std::vector<int> samples;
    for (std::size_t k = 0; k + 1 < bytes.size(); k += 2)
        samples.push_back(
            static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[k] | (bytes[k + 1] << 8))));
    return samples;
}

class SixteenBitTest : public EngineTest {
protected:
    WaveRecord* Load(const SourceWave& wave, std::uint32_t rate) {
        Bytes data;
        for (int v : wave.samples) {
            if (wave.bits == 8) {
                data.push_back(static_cast<std::uint8_t>(v));
            } else {
                test_support::PutU16(data, static_cast<std::uint16_t>(v));
            }
        }
        images_.push_back(test_support::WaveImage({1, static_cast<std::uint16_t>(wave.channels),
                                                   rate, static_cast<std::uint16_t>(wave.bits)},
                                                  data));
        platform::MMIOINFO info{};
        info.fccIOProc = platform::FOURCC_MEM;
        info.pchBuffer = reinterpret_cast<char*>(images_.back().data());
        info.cchBuffer = static_cast<std::int32_t>(images_.back().size());
        WaveRecord* record = SonvelOpenWave(CurrentSession, &info, nullptr, WaveFromMemory);
        loaded_.push_back(record);
        return record;
    }

    // The device plays `ms` of output, a piece at a time as a running program would,
    // and the millisecond clock moves on as far.
    std::size_t Step(std::uint32_t ms) {
        const std::size_t bytes = std::size_t{ms} * CurrentSession->format.nAvgBytesPerSec / 1000;
        std::size_t played = 0;
        while (played < bytes) {
            const std::size_t n = va::Play(std::min<std::size_t>(bytes - played, 256));
            DispatchAll();
            if (n == 0) break;
            played += n;
        }
        platform::test_hooks::AdvanceTestClock(ms);
        return played;
    }

    void TearDown() override {
        for (WaveRecord* wave : loaded_) {
            if (CurrentSession != nullptr) SonvelFreeWave(CurrentSession, wave);
        }
        EngineTest::TearDown();
    }

    std::vector<Bytes> images_;
    std::vector<WaveRecord*> loaded_;
};

struct StreamCase {
    bool stereo;
    std::uint16_t rateCode;
    int remix;
    int goodWavePos;
};

std::string StreamCaseName(const ::testing::TestParamInfo<StreamCase>& info) {
    const StreamCase& c = info.param;
    return std::string(c.stereo ? "Stereo" : "Mono") + std::to_string(c.rateCode) + "_Remix" +
           std::to_string(c.remix) + (c.goodWavePos == 1 ? "_DeviceClock" : "_TimeClock");
}

class SixteenBitStream : public SixteenBitTest, public ::testing::WithParamInterface<StreamCase> {};

// Mono and stereo waves of both widths, loud enough to clamp at both ends when summed.
SourceWave Wave(int which) {
    SourceWave w{};
    switch (which) {
        case 0:  // 16-bit mono triangle from -20000 up to 28000
            w = {16, 1, {}};
            for (int k = 0; k < 700; ++k) w.samples.push_back(-20000 + (k % 100) * 480);
            break;
        case 1:  // 8-bit stereo at the extremes
            w = {8, 2, {}};
            for (int k = 0; k < 900; ++k) {
                w.samples.push_back(k % 3 == 0 ? 0 : 255 - k % 50);
                w.samples.push_back(k % 40);
            }
            break;
        case 2:  // 16-bit stereo, its sides far apart
            w = {16, 2, {}};
            for (int k = 0; k < 800; ++k) {
                w.samples.push_back(15000 + k * 7);
                w.samples.push_back(-25000 + k % 13);
            }
            break;
        case 3:  // 8-bit mono
            w = {8, 1, {}};
            for (int k = 0; k < 500; ++k) w.samples.push_back(128 + ((k * 37) % 200) - 100);
            break;
        default:  // 16-bit mono saw over the whole range, short and looped
            w = {16, 1, {}};
            for (int k = 0; k < 300; ++k) w.samples.push_back(k % 2 == 0 ? 32767 - k : -32768 + k);
            break;
    }
    return w;
}

TEST_P(SixteenBitStream, DevicePlaysTheModelsStream) {
    const StreamCase& c = GetParam();
    WriteIni("[Virtual Output]\nRemix=" + std::to_string(c.remix) +
             "\nGoodWavePos=" + std::to_string(c.goodWavePos) + "\nWaveBlockLen=512\n");
    const SessionConfig config{sizeof(SessionConfig),
                               ConfigSixteenBit | ConfigSampleRate | (c.stereo ? ConfigStereo : 0u),
                               2, c.rateCode};
    MixSession* s = ActiveSessionWithChannels(8, &config);
    const int channels = s->format.nChannels;
    const long frameBytes = s->format.nBlockAlign;
    ASSERT_EQ(frameBytes, 2 * channels);

    std::vector<std::vector<int>> expected;
    std::vector<WaveRecord*> waves;
    for (int w = 0; w < 5; ++w) {
        expected.push_back(Loaded(Wave(w), channels));
        WaveRecord* wave = Load(Wave(w), s->format.nSamplesPerSec);
        waves.push_back(wave);
        ASSERT_EQ(Samples16(std::vector<std::uint8_t>(wave->data, wave->data + wave->length)),
                  expected.back())
            << "wave " << w << " as loaded";
    }

    StreamModel model(channels);
    long played = 0;  // frames
    // Where a change made now takes effect: the play position for a rewrite, the end of
    // the mixed output for a shift.
    const auto commitPoint = [&] {
        return c.remix == 2 ? static_cast<long>(s->mixPosition / frameBytes) : played;
    };
    const auto step = [&](std::uint32_t ms) { played += static_cast<long>(Step(ms)) / frameBytes; };

    Play(s, 0, waves[0], PlayDeferred, 2);
    model.Add(0, expected[0], 0, 2);
    Play(s, 1, waves[1]);
    model.Add(1, expected[1], 0, 0);
    step(40);

    long at = commitPoint();
    model.Commit(at);
    Play(s, 3, waves[2], PlayAtOnce);
    model.Add(3, expected[2], at, 0);
    step(40);

    const long behind = std::max(static_cast<long>(s->mixPosition / frameBytes), model.EndOf(1));
    Play(s, 1, waves[3]);
    model.Add(1, expected[3], behind, 0);
    step(40);

    at = commitPoint();
    model.Commit(at);
    SonvelFlushChannel(s, 0, 0);
    model.Cut(0, at);
    step(80);

    at = commitPoint();
    model.Commit(at);
    Play(s, 4, waves[4], PlayAtOnce, 3);
    model.Add(4, expected[4], at, 3);
    PlayToSilence();

    const std::vector<int> actual = Samples16(PlayedBytes());
    ASSERT_EQ(PlayedBytes().size() % static_cast<std::size_t>(frameBytes), 0u);
    ASSERT_GE(static_cast<long>(actual.size()), model.LastEnd() * channels);
    const std::vector<int>& stream = model.Render(static_cast<long>(actual.size()) / channels);
    ASSERT_EQ(stream.size(), actual.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        ASSERT_EQ(actual[i], stream[i]) << "frame " << i / static_cast<std::size_t>(channels)
                                        << ", side " << i % static_cast<std::size_t>(channels);
    }
    // The fixture reaches the clamp at both ends.
    EXPECT_NE(std::find(stream.begin(), stream.end(), 32767), stream.end());
    EXPECT_NE(std::find(stream.begin(), stream.end(), -32768), stream.end());
}

// clang-format off
const StreamCase kStreamCases[] = {
    {false, 11, 1, 1}, {false, 11, 1, 0}, {false, 11, 2, 1}, {false, 11, 2, 0},
    {true, 11, 1, 1},  {true, 11, 1, 0},  {true, 11, 2, 1},  {true, 11, 2, 0},
    {true, 44, 1, 1},  {false, 22, 2, 0},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Formats, SixteenBitStream, ::testing::ValuesIn(kStreamCases),
                         StreamCaseName);

// A device count or a clock estimate that falls inside a frame is taken down to the frame,
// so a play started at once keeps its sides and its sample bytes in order.
TEST_F(SixteenBitTest, PlayPositionsStandOnWholeFrames) {
    for (const int goodWavePos : {1, 0}) {
        SCOPED_TRACE(goodWavePos == 1 ? "device clock" : "time clock");
        WriteIni("[Virtual Output]\nGoodWavePos=" + std::to_string(goodWavePos) +
                 "\nWaveBlockLen=512\n");
        const SessionConfig config{sizeof(SessionConfig),
                                   ConfigSixteenBit | ConfigStereo | ConfigSampleRate, 2, 22};
        MixSession* s = ActiveSessionWithChannels(2, &config);
        WaveRecord* steady = MakeWave(Bytes(40000, 0));           // silence under the test
        WaveRecord* marked = MakeWave({0xE8, 0x03, 0x18, 0xFC});  // left 1000, right -1000
        Play(s, 0, steady);
        // 1026 bytes and 5 ms (441 bytes at 88200 bytes a second): both inside a frame.
        Advance(1026);
        platform::test_hooks::AdvanceTestClock(5);
        const StreamPos position = CurrentPlayPosition(s->waveOut, s->goodWavePos);
        EXPECT_EQ(position, goodWavePos == 1 ? 1024 : 440);
        Play(s, 1, marked, PlayAtOnce, 10);
        const PlayEntry* entry = s->channels[1];
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->startPos, position);
        ASSERT_NE(InFlightHead, nullptr);
        EXPECT_EQ(InFlightHead->startPos, position);
        const std::vector<int> first =
            Samples16(std::vector<std::uint8_t>(InFlightHead->samples, InFlightHead->samples + 8));
        EXPECT_EQ(first, (std::vector<int>{1000, -1000, 1000, -1000}));
        SonvelCloseSession(s);
        va::Install({va::Device{}});
    }
}

}  // namespace
}  // namespace sonvel::testing
