// Gains, balance, fades, the master gain and channel pauses, held to a model of the
// stream of our own: for every position the listener hears, which byte of which wave
// each channel puts there (through its pauses), scaled by that channel's gain at that
// position as real numbers, rounded, summed and clamped. The model knows nothing of
// blocks, runs or the engine's records; it is told only where each change begins: the
// play position for a change made at once, the end of the mixed output for one that
// lets mixed output play out.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "end_of_play_counter.h"
#include "engine_fixture.h"
#include "sonvel/messages.h"
#include "tests/support/riff.h"

namespace sonvel::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int kRate = 11025;

double Round(double v) { return std::floor(v + 0.5); }
int Units(double gain) { return static_cast<int>(Round(gain * kUnityGain)); }

using Samples = std::vector<int>;

// Positions here count samples of the output (bytes of 8-bit output, pairs of bytes of
// 16-bit output); waves hold each sample's offset from silence.
class StreamModel {
public:
    StreamModel(int outputChannels, int bits) : outputChannels_(outputChannels), bits_(bits) {}

    // Plays follow one another on their channel, the first from position 0.
    void Queue(int channel, const Samples& wave, int loops) {
        Channel& c = channels_[channel];
        const long long start = c.plays.empty() ? 0 : c.plays.back().end;
        c.plays.push_back({wave, start, start + (loops + 1) * static_cast<long long>(wave.size())});
    }
    void Gains(int channel, double left, double right, long long at, std::uint32_t ms = 0) {
        Channel& c = channels_[channel];
        GainEvent event{
            at, ms * static_cast<long long>(kRate) / 1000, {}, {Units(left), Units(right)}};
        for (int side = 0; side < 2; ++side) event.from[side] = ChannelGain(c, side, at);
        c.gains.push_back(event);
    }
    void Master(double gain, long long at) { master_.push_back({at, Units(gain)}); }
    void Pause(int channel, long long at) { channels_[channel].pauses.push_back({at, kNever}); }
    void Resume(int channel, long long at) {
        Stop& last = channels_[channel].pauses.back();
        if (at > last.at) {
            last.until = at;
        } else {
            channels_[channel].pauses.pop_back();  // resumed before it was heard
        }
    }

    // The output samples as the device gets them: 0..255 or -32768..32767.
    Samples Render(long long length) const {
        Samples out;
        for (long long p = 0; p < length; ++p) {
            double sum = 0;
            for (const auto& [ch, c] : channels_) {
                const std::optional<int> offset = SampleAt(c, p);
                if (!offset) continue;
                sum += Round(*offset * static_cast<double>(Gain(c, p)) / kUnityGain);
            }
            out.push_back(bits_ == 8 ? static_cast<int>(std::clamp(128 + sum, 0.0, 255.0))
                                     : static_cast<int>(std::clamp(sum, -32768.0, 32767.0)));
        }
        return out;
    }

private:
    static constexpr long long kNever = INT64_MAX;
    struct Play {
        Samples wave;
        long long start, end;  // in the channel's own time, which stands still while paused
    };
    struct GainEvent {
        long long at, frames;
        int from[2], to[2];
    };
    struct Stop {
        long long at, until;
    };
    struct Channel {
        std::vector<Play> plays;
        std::vector<GainEvent> gains;
        std::vector<Stop> pauses;
    };

    int FrameSamples() const { return outputChannels_; }

    int ChannelGain(const Channel& c, int side, long long p) const {
        const GainEvent* now = nullptr;
        for (const GainEvent& e : c.gains) {
            if (e.at <= p) now = &e;
        }
        if (now == nullptr) return kUnityGain;
        const long long frame = (p - now->at) / FrameSamples();
        if (frame >= now->frames) return now->to[side];
        const double rise = now->to[side] - now->from[side];
        return now->from[side] + static_cast<int>(Round(rise * static_cast<double>(frame) /
                                                        static_cast<double>(now->frames)));
    }

    int Gain(const Channel& c, long long p) const {
        int gain = 0;
        if (outputChannels_ == 1) {
            gain = static_cast<int>(Round((ChannelGain(c, 0, p) + ChannelGain(c, 1, p)) / 2.0));
        } else {
            gain = ChannelGain(c, static_cast<int>(p % 2), p);
        }
        int master = kUnityGain;
        for (const auto& [at, value] : master_) {
            if (at <= p) master = value;
        }
        return static_cast<int>(Round(gain * static_cast<double>(master) / kUnityGain));
    }

    // The sample the channel puts at position p, if any: its own time stands still from
    // each pause to its resume.
    static std::optional<int> SampleAt(const Channel& c, long long p) {
        long long own = p;
        for (const Stop& pause : c.pauses) {
            if (p < pause.at) break;
            if (p < pause.until) return std::nullopt;
            own -= pause.until - pause.at;
        }
        for (const Play& play : c.plays) {
            if (own >= play.start && own < play.end)
                return play.wave[static_cast<std::size_t>(own - play.start) % play.wave.size()];
        }
        return std::nullopt;
    }

    int outputChannels_;
    int bits_;
    std::map<int, Channel> channels_;
    std::vector<std::pair<long long, int>> master_;
};

// --- Scenarios: the engine and the model are given the same steps ----------------

enum class Do { Play, Advance, Gains, Balance, Master, Fade, Pause, Resume };

struct Step {
    Do what;
    int channel = 0;
    double a = 0, b = 0;  // gains, balance or master
    std::uint32_t flags = 0;
    int count = 0;  // Play: wave number; Advance: bytes; Fade: milliseconds
    int loops = 0;
};

Step PlayOf(int channel, int wave, int loops = 0) {
    return {Do::Play, channel, 0, 0, 0, wave, loops};
}
Step Hear(int bytes) { return {Do::Advance, 0, 0, 0, 0, bytes}; }
Step GainsOf(int channel, double left, double right, std::uint32_t flags = 0) {
    return {Do::Gains, channel, left, right, flags};
}
Step BalanceOf(int channel, double balance, std::uint32_t flags = 0) {
    return {Do::Balance, channel, balance, 0, flags};
}
Step MasterOf(double gain, std::uint32_t flags = 0) { return {Do::Master, 0, gain, 0, flags}; }
Step FadeOf(int channel, double left, double right, int ms, std::uint32_t flags = 0) {
    return {Do::Fade, channel, left, right, flags, ms};
}
Step PauseOf(int channel, std::uint32_t flags = 0) { return {Do::Pause, channel, 0, 0, flags}; }
Step ResumeOf(int channel, std::uint32_t flags = 0) { return {Do::Resume, channel, 0, 0, flags}; }

Bytes Ramp(std::size_t length, int first, int step) {
    Bytes bytes(length);
    for (std::size_t k = 0; k < length; ++k)
        bytes[k] = static_cast<std::uint8_t>((first + static_cast<int>(k) * step) % 256);
    return bytes;
}

// Waves in the session's format; lengths even, so that stereo frames stay whole.
const std::vector<Bytes>& Waves() {
    static const std::vector<Bytes> waves = {
        Ramp(1000, 0, 1),   // 0: every value
        Bytes(700, 200),    // 1: constant above silence
        Ramp(600, 30, 97),  // 2: jumping values, left and right apart
        Bytes(400, 255),    // 3: full scale up
        Bytes(400, 0),      // 4: full scale down
        Bytes(20000, 150),  // 5: long and steady, to keep the device going
    };
    return waves;
}

struct Scenario {
    const char* name;
    int outputChannels;
    std::vector<Step> steps;
    int bits = 8;
};

// A wave as the session holds it, and as the model sees it: 8-bit bytes as they are,
// or widened to 16 bits with low bits of their own.
Bytes Encoded(const Bytes& wave, int bits) {
    if (bits == 8) return wave;
    Bytes out;
    for (const std::uint8_t x : wave) {
        const int v = (x - 128) * 256 + x;
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
        out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
    return out;
}
Samples Offsets(const Bytes& wave, int bits) {
    Samples out;
    for (const std::uint8_t x : wave) out.push_back(bits == 8 ? x - 128 : (x - 128) * 256 + x);
    return out;
}
Samples Decoded(const Bytes& heard, int bits) {
    Samples out;
    if (bits == 8) return Samples(heard.begin(), heard.end());
    for (std::size_t k = 0; k + 1 < heard.size(); k += 2)
        out.push_back(static_cast<std::int16_t>(heard[k] | (heard[k + 1] << 8)));
    return out;
}

constexpr std::uint32_t kNow = GainAtOnce;

std::vector<Scenario> Scenarios() {
    std::vector<Scenario> all = {
        {"GainsAtZeroUnityAndBetween",
         2,
         {GainsOf(0, 0.5, 0.25), GainsOf(1, 0, 1), GainsOf(2, 1, 1), PlayOf(0, 0, 3),
          PlayOf(1, 2, 4), PlayOf(2, 1, 2), Hear(6000)}},
        {"GainsAtOnceAndAfterTheMixedOutput",
         2,
         {PlayOf(0, 0, 6), PlayOf(1, 2, 8), Hear(700), GainsOf(0, 0.3, 0.6, kNow), Hear(1300),
          GainsOf(1, 0.5, 0.5), Hear(900), GainsOf(0, 1, 1, kNow), Hear(4000)}},
        {"BalanceAtEitherEndAndTheCentre",
         2,
         {BalanceOf(0, -1), BalanceOf(1, 1), BalanceOf(2, 0), PlayOf(0, 0, 3), PlayOf(1, 2, 4),
          PlayOf(2, 1, 3), Hear(1000), BalanceOf(2, 0.5, kNow), BalanceOf(0, -0.25, kNow),
          Hear(3000)}},
        {"MasterScalesEveryChannel",
         2,
         {MasterOf(0.5), GainsOf(0, 0.7, 0.9), PlayOf(0, 0, 4), PlayOf(1, 2, 6), Hear(1500),
          MasterOf(0.8, kNow), Hear(3000)}},
        {"FadeInAcrossBlocks",
         2,
         {FadeOf(0, 1, 1, 150), GainsOf(1, 0, 0), FadeOf(1, 0.5, 1, 100), PlayOf(0, 0, 8),
          PlayOf(1, 2, 10), Hear(6000)}},
        {"FadeOutAtOnceThenARemixForAnotherChannel",
         2,
         {PlayOf(0, 0, 9), PlayOf(1, 2, 12), Hear(900), FadeOf(0, 0, 0.2, 200, kNow), Hear(1100),
          GainsOf(1, 0.5, 0.5, kNow), Hear(800), FadeOf(0, 1, 1, 50, kNow), Hear(4000)}},
        {"FadeAfterTheMixedOutput",
         2,
         {PlayOf(0, 5), Hear(1000), FadeOf(0, 0.1, 0.1, 80), Hear(5000)}},
        {"PauseAndResumeAtOnceAcrossBlocks",
         2,
         {PlayOf(0, 0, 6), PlayOf(1, 5), Hear(600), PauseOf(0), Hear(1200), ResumeOf(0),
          Hear(5000)}},
        {"PauseAndResumeKeepingTheMixedOutput",
         2,
         {PlayOf(0, 0, 6), PlayOf(1, 5), Hear(600), PauseOf(0, KeepMixed), Hear(2100),
          ResumeOf(0, KeepMixed), Hear(5000)}},
        {"ResumedBeforeThePauseWasHeard",
         2,
         {PlayOf(0, 0, 6), PlayOf(1, 5), Hear(600), PauseOf(0, KeepMixed), Hear(300), ResumeOf(0),
          Hear(4000)}},
        {"PausedChannelKeepsItsQueueAndFades",
         2,
         {PlayOf(0, 0), PlayOf(0, 2, 2), PlayOf(1, 5), Hear(700), PauseOf(0),
          FadeOf(0, 0.5, 0.5, 30, kNow), Hear(1500), ResumeOf(0), Hear(500), PauseOf(0), Hear(900),
          ResumeOf(0), Hear(4000)}},
        {"ClampsAtBothEnds",
         2,
         {PlayOf(0, 3, 5), PlayOf(1, 3, 5), PlayOf(2, 3, 5), PlayOf(3, 4, 10), PlayOf(4, 4, 10),
          PlayOf(5, 4, 10), Hear(1000), GainsOf(0, 0.9, 0.9, kNow), Hear(1000),
          GainsOf(3, 0.1, 0.1, kNow), Hear(3000)}},
        {"MonoSessionAveragesTheSides",
         1,
         {GainsOf(0, 1, 0), GainsOf(1, 0.2, 0.6), BalanceOf(2, 0.5), PlayOf(0, 0, 3),
          PlayOf(1, 2, 3), PlayOf(2, 1, 3), Hear(1200), FadeOf(1, 0, 1, 60, kNow), Hear(3000)}},
    };
    // The same on 16-bit sessions: every scenario that scales, fades, pauses or clamps.
    const std::pair<const char*, const char*> sixteen[] = {
        {"GainsAtZeroUnityAndBetween", "SixteenBitGains"},
        {"BalanceAtEitherEndAndTheCentre", "SixteenBitBalance"},
        {"MasterScalesEveryChannel", "SixteenBitMaster"},
        {"FadeOutAtOnceThenARemixForAnotherChannel", "SixteenBitFadeAndRemix"},
        {"PauseAndResumeKeepingTheMixedOutput", "SixteenBitPauseKeepingTheMixedOutput"},
        {"PausedChannelKeepsItsQueueAndFades", "SixteenBitPausedQueueAndFade"},
        {"ClampsAtBothEnds", "SixteenBitClamps"},
        {"MonoSessionAveragesTheSides", "SixteenBitMono"},
    };
    const std::size_t eightBit = all.size();
    for (const auto& [from, name] : sixteen) {
        for (std::size_t i = 0; i < eightBit; ++i) {
            if (std::string(all[i].name) != from) continue;
            Scenario copy = all[i];
            copy.name = name;
            copy.bits = 16;
            all.push_back(copy);
        }
    }
    return all;
}

class GainsTest : public EngineTest {
protected:
    void Open(int outputChannels, int bits = 8) {
        WriteIni("[Virtual Output]\nWaveBlockLen=512\nWaveBlocks=3\nGoodWavePos=1\n");
        SessionConfig config{
            sizeof(SessionConfig),
            (outputChannels == 2 ? ConfigStereo : 0u) | (bits == 16 ? ConfigSixteenBit : 0u),
            static_cast<std::uint16_t>(outputChannels), 0};
        session_ = ActiveSessionWithChannels(8, &config);
    }
    // Where a change begins: the play position when it is made at once, else the end of
    // what is mixed.
    long long StartOf(bool atOnce) const {
        return atOnce ? played_ - played_ % frame_ : session_->mixPosition;
    }

    MixSession* session_ = nullptr;
    long long played_ = 0;
    int frame_ = 1;
};

class GainsModelTest : public GainsTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(GainsModelTest, TheStreamIsTheModels) {
    const Scenario& scenario = GetParam();
    const int bits = scenario.bits;
    const int sampleBytes = bits / 8;
    Open(scenario.outputChannels, bits);
    frame_ = scenario.outputChannels * sampleBytes;
    StreamModel model(scenario.outputChannels, bits);
    std::vector<WaveRecord*> waves;
    for (const Bytes& bytes : Waves()) waves.push_back(MakeWave(Encoded(bytes, bits)));
    // The model counts samples.
    const auto at = [&](bool atOnce) { return StartOf(atOnce) / sampleBytes; };

    for (std::size_t n = 0; n < scenario.steps.size(); ++n) {
        const Step& step = scenario.steps[n];
        // The plays of the start wait for the last of them, so that all start at 0.
        const bool morePlays =
            n + 1 < scenario.steps.size() && scenario.steps[n + 1].what == Do::Play;
        const bool keep = (step.flags & KeepMixed) != 0;
        const bool now = (step.flags & GainAtOnce) != 0;
        const auto a = static_cast<float>(step.a);
        const auto b = static_cast<float>(step.b);
        switch (step.what) {
            case Do::Play:
                ASSERT_EQ(played_, 0) << "the model places plays from the start only";
                Play(session_, step.channel, waves[static_cast<std::size_t>(step.count)],
                     morePlays ? PlayDeferred : 0, static_cast<std::uint16_t>(step.loops));
                model.Queue(step.channel,
                            Offsets(Waves()[static_cast<std::size_t>(step.count)], bits),
                            step.loops);
                break;
            case Do::Advance:
                played_ += static_cast<long long>(Advance(static_cast<std::size_t>(step.count)));
                break;
            case Do::Gains:
                model.Gains(step.channel, step.a, step.b, at(now));
                SonvelSetChannelGains(session_, step.channel, a, b, step.flags);
                break;
            case Do::Balance:
                model.Gains(step.channel, step.a > 0 ? 1 - step.a : 1, step.a < 0 ? 1 + step.a : 1,
                            at(now));
                SonvelSetChannelBalance(session_, step.channel, a, step.flags);
                break;
            case Do::Master:
                model.Master(step.a, at(now));
                SonvelSetMasterGain(session_, a, step.flags);
                break;
            case Do::Fade:
                model.Gains(step.channel, step.a, step.b, at(now),
                            static_cast<std::uint32_t>(step.count));
                SonvelFadeChannel(session_, step.channel, a, b,
                                  static_cast<std::uint32_t>(step.count), step.flags);
                break;
            case Do::Pause:
                model.Pause(step.channel, at(!keep));
                SonvelPauseChannel(session_, step.channel, step.flags);
                break;
            case Do::Resume:
                model.Resume(step.channel, at(!keep));
                SonvelResumeChannel(session_, step.channel, step.flags);
                break;
        }
    }
    const Samples heard = Decoded(PlayedBytes(), bits);
    ASSERT_EQ(static_cast<long long>(heard.size()) * sampleBytes, played_);
    const Samples expected = model.Render(played_ / sampleBytes);
    for (std::size_t p = 0; p < heard.size(); ++p) {
        if (heard[p] != expected[p]) {
            std::string context;
            for (std::size_t k = p >= 4 ? p - 4 : 0; k < std::min(heard.size(), p + 6); ++k)
                context += " " + std::to_string(heard[k]) + "/" + std::to_string(expected[k]);
            FAIL() << "at sample " << p << " (heard/model):" << context;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, GainsModelTest, ::testing::ValuesIn(Scenarios()),
                         [](const auto& test) { return std::string(test.param.name); });

// --- What the operations refuse, and what they leave -------------------------------

TEST_F(GainsTest, EachOperationRefusesWhatItCannotTake) {
    Open(2);
    SonvelCloseChannel(session_, 5, 0);
    const float nan = std::nanf("");
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string expected;
    };
    const Case cases[] = {
        {"gain above 1", [&] { SonvelSetChannelGains(session_, 0, 1.01f, 1, 0); },
         msg::InvalidGain},
        {"gain below 0", [&] { SonvelSetChannelGains(session_, 0, 1, -0.01f, 0); },
         msg::InvalidGain},
        {"gain not a number", [&] { SonvelFadeChannel(session_, 0, nan, 1, 10, 0); },
         msg::InvalidGain},
        {"master above 1", [&] { SonvelSetMasterGain(session_, 2, 0); }, msg::InvalidGain},
        {"balance beyond 1", [&] { SonvelSetChannelBalance(session_, 0, 1.5f, 0); },
         msg::InvalidBalance},
        {"balance not a number", [&] { SonvelSetChannelBalance(session_, 0, nan, 0); },
         msg::InvalidBalance},
        {"channel 8", [&] { SonvelSetChannelGains(session_, 8, 1, 1, 0); }, msg::InvalidChannel},
        {"channel -1", [&] { SonvelPauseChannel(session_, -1, 0); }, msg::InvalidChannel},
        {"closed channel", [&] { SonvelResumeChannel(session_, 5, 0); }, msg::ChannelNotOpen},
        {"closed channel, bad gain", [&] { SonvelFadeChannel(session_, 5, 2, 2, 0, 0); },
         msg::ChannelNotOpen},
        {"no session", [&] { SonvelSetMasterGain(nullptr, 1, 0); }, msg::InvalidSession},
        {"no session, pause", [&] { SonvelPauseChannel(nullptr, 0, 0); }, msg::InvalidSession},
    };
    for (const Case& c : cases) EXPECT_EQ(Raised(c.call), c.expected) << c.what;
    // Every open channel, passing over the closed one; nothing was changed by a refusal.
    SonvelSetChannelGains(session_, 0, 0.25f, 0.75f, EveryChannel);
    for (int ch = 0; ch < kChannelCount; ++ch) {
        const GainRamp& g = session_->mix[ch].gains;
        const int expected[2] = {ch == 5 ? kUnityGain : kUnityGain / 4,
                                 ch == 5 ? kUnityGain : kUnityGain * 3 / 4};
        EXPECT_EQ(g.to[0], expected[0]) << ch;
        EXPECT_EQ(g.to[1], expected[1]) << ch;
    }
}

TEST_F(GainsTest, OpeningAChannelGivesItUnityAndNoPause) {
    Open(2);
    WaveRecord* wave = MakeRamp(400, 10);
    SonvelSetChannelGains(session_, 3, 0, 0.5f, 0);
    SonvelPauseChannel(session_, 3, 0);
    SonvelCloseChannel(session_, 3, 0);
    SonvelOpenChannel(session_, 3, OpenOneChannel);
    Play(session_, 3, wave);
    PlayToSilence();
    const Bytes heard = PlayedBytes();
    ASSERT_GE(heard.size(), 400u);
    EXPECT_EQ(Bytes(heard.begin(), heard.begin() + 400),
              Bytes(wave->data, wave->data + wave->length));
}

// Unity gains set by hand, on every channel and the master, give the bytes of a
// session that never set any.
TEST_F(GainsTest, UnitySetByHandChangesNoByte) {
    const auto render = [&](bool setUnity) {
        Open(2);
        if (setUnity) {
            SonvelSetChannelGains(session_, 0, 1, 1, EveryChannel);
            SonvelSetChannelBalance(session_, 2, 0, 0);
            SonvelSetMasterGain(session_, 1, 0);
            SonvelFadeChannel(session_, 1, 1, 1, 100, 0);
        }
        Play(session_, 0, MakeRamp(3000, 0), PlayDeferred, 2);
        Play(session_, 1, MakeRamp(2000, 90), PlayDeferred, 3);
        Play(session_, 2, MakeWave(1000, 255));
        Advance(1000);
        Play(session_, 3, MakeWave(900, 3), PlayAtOnce);
        PlayToSilence();
        Bytes heard = PlayedBytes();
        SonvelCloseSession(session_);
        va::ClearPlayed();
        return heard;
    };
    const Bytes plain = render(false);
    EXPECT_EQ(render(true), plain);
    EXPECT_GT(plain.size(), 9000u);
}

// A fade to silence with FadeThenFlush drops the plays once the device has played the
// fade's end, not before, and without end-of-play messages; the channel then takes new
// plays at the fade's gains.
TEST_F(GainsTest, FadeThenFlushDropsThePlaysOnceTheFadeIsHeard) {
    Open(2);
    HWND notify = MakeEndOfPlayCounter();
    Play(session_, 0, MakeWave(1000, 200), 0, kEndlessLoops, notify);
    Play(session_, 1, MakeWave(50000, 140), 0, 0, notify);
    Advance(400);
    SonvelFadeChannel(session_, 0, 0, 0, 100, GainAtOnce | FadeThenFlush);
    const StreamPos end = 400 + 2 * (100 * kRate / 1000);  // stereo frames
    ASSERT_EQ(session_->mix[0].flushAt, end);
    while (static_cast<StreamPos>(PlayedBytes().size()) + 512 < end) Advance(512);
    EXPECT_NE(session_->channels[0], nullptr);  // not before the end is heard
    Advance(1024);
    EXPECT_EQ(session_->channels[0], nullptr);
    EXPECT_EQ(session_->mix[0].flushAt, kNeverPos);
    DispatchAll();
    EXPECT_EQ(EndOfPlayCount(), 0);
    const Bytes heard = PlayedBytes();
    // Silent from the end on, the other channel alone.
    for (std::size_t p = static_cast<std::size_t>(end); p < heard.size(); ++p)
        ASSERT_EQ(heard[p], 140) << p;
    platform::DestroyWindow(notify);
}

// A paused channel's plays send no end-of-play message, however far the device plays;
// after the resume they end, and are told, where the pause moved them.
TEST_F(GainsTest, NoEndOfPlayWhilePaused) {
    Open(2);
    HWND notify = MakeEndOfPlayCounter();
    Play(session_, 0, MakeWave(600, 220), PlayDeferred, 0, notify);
    Play(session_, 1, MakeWave(20000, 130));
    Advance(300);
    SonvelPauseChannel(session_, 0, 0);
    for (int i = 0; i < 10; ++i) Advance(512);
    DispatchAll();
    EXPECT_EQ(EndOfPlayCount(), 0);
    EXPECT_NE(session_->channels[0], nullptr);
    SonvelResumeChannel(session_, 0, 0);
    const StreamPos resumed = 300 + 10 * 512;
    EXPECT_EQ(session_->channels[0]->endPos, resumed + 300);
    Advance(1024);
    DispatchAll();
    EXPECT_EQ(EndOfPlayCount(), 1);
    EXPECT_EQ(session_->channels[0], nullptr);
    platform::DestroyWindow(notify);
}

// A play queued on a paused channel waits for the resume and starts with it.
TEST_F(GainsTest, APlayQueuedWhilePausedStartsWithTheResume) {
    Open(2);
    Play(session_, 1, MakeWave(20000, 130));
    SonvelPauseChannel(session_, 0, 0);
    Advance(800);
    Play(session_, 0, MakeWave(500, 230));
    Advance(1200);
    SonvelResumeChannel(session_, 0, 0);
    EXPECT_EQ(session_->channels[0]->startPos, 2000);
    Advance(3000);
    const Bytes heard = PlayedBytes();
    EXPECT_EQ(heard[1999], 130);
    EXPECT_EQ(heard[2000], 232);  // 128 + 102 + 2
    EXPECT_EQ(heard[2499], 232);
    EXPECT_EQ(heard[2500], 130);
}

// A session that re-mixes by shifting cannot touch what the device holds: a change asked
// for at once begins with the next block it mixes.
TEST_F(GainsTest, AShiftSessionAppliesAtOnceFromTheNextBlock) {
    WriteIni("[Virtual Output]\nWaveBlockLen=512\nWaveBlocks=3\nGoodWavePos=1\nRemix=2\n");
    SessionConfig config{sizeof(SessionConfig), ConfigStereo, 2, 0};
    session_ = ActiveSessionWithChannels(8, &config);
    Play(session_, 0, MakeWave(10000, 228));
    Advance(700);
    const StreamPos mixed = session_->mixPosition;
    SonvelSetChannelGains(session_, 0, 0.5f, 0.5f, GainAtOnce);
    SonvelPauseChannel(session_, 0, 0);
    EXPECT_EQ(session_->mix[0].gains.start, mixed);
    EXPECT_EQ(session_->mix[0].pausedAt, mixed);
    SonvelResumeChannel(session_, 0, 0);
    for (int i = 0; i < 6; ++i) Advance(512);
    const Bytes heard = PlayedBytes();
    EXPECT_EQ(heard[static_cast<std::size_t>(mixed) - 1], 228);
    EXPECT_EQ(heard[static_cast<std::size_t>(mixed)], 178);
}

// When the session falls silent positions start again from 0; a fade, a pause and a
// gain change carry over to the plays after it.
TEST_F(GainsTest, GainsAndPausesCarryOverWhenPositionsStartAgain) {
    Open(2);
    Play(session_, 0, MakeWave(600, 200));
    // Both begin where the mixed output ends, after the play: with the plays after it.
    SonvelFadeChannel(session_, 0, 0.5f, 0.5f, 10, 0);
    SonvelSetMasterGain(session_, 0.5f, 0);
    SonvelPauseChannel(session_, 2, 0);
    PlayToSilence();
    va::ClearPlayed();
    Play(session_, 0, MakeWave(400, 228), PlayDeferred);
    Play(session_, 2, MakeWave(400, 100));
    EXPECT_EQ(session_->channels[0]->startPos, 0);
    PlayToSilence();
    const Bytes heard = PlayedBytes();
    ASSERT_GE(heard.size(), 400u);
    EXPECT_EQ(heard[0], 178);    // 128 + 100 / 2: the fade starts here; channel 2 is paused
    EXPECT_EQ(heard[219], 153);  // 128 + 100 / 4: 110 frames on, the fade has ended
    EXPECT_EQ(heard[399], 153);
}

}  // namespace
}  // namespace sonvel::testing
