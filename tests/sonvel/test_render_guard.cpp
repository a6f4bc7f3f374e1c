// Holds the bytes of 8-bit output to what they were when these hashes were taken: every
// output format, both re-mix kinds and both clocks, waves of every source width, channel
// count and rate (whole ratio, off ratio, exact rate), loops, replaces, flushes, plays
// started at once and eight channels clamping together. A change that is meant to leave
// 8-bit sessions alone must leave every hash here as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "sonvel/platform/riff_reader.h"
#include "sonvel/platform/test_hooks.h"
#include "tests/support/riff.h"

namespace sonvel::testing {
namespace {

using test_support::Bytes;

struct GuardCase {
    bool stereo;
    std::uint16_t rateCode;
    int remix;        // the INI's Remix
    int goodWavePos;  // the INI's GoodWavePos: 1 the device's count, 0 the clock
    bool exactRate;
    std::uint64_t hash;  // FNV-1a of every byte played
};

std::string CaseName(const ::testing::TestParamInfo<GuardCase>& info) {
    const GuardCase& c = info.param;
    return std::string(c.stereo ? "Stereo" : "Mono") + std::to_string(c.rateCode) + "_Remix" +
           std::to_string(c.remix) + (c.goodWavePos == 1 ? "_DeviceClock" : "_TimeClock") +
           (c.exactRate ? "_Exact" : "");
}

std::uint64_t Fnv1a(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (std::uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001b3ULL;
    }
    return h;
}

// Loud samples of a fixed pseudo-random walk, so that sums clamp and every byte counts.
Bytes Samples(int bits, int channels, int frames, std::uint32_t seed) {
    Bytes out;
    std::uint32_t state = seed;
    int level = 0;
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            state = state * 1664525u + 1013904223u;
            level = (level + static_cast<int>(state >> 24) - 128) / 2 +
                    ((static_cast<std::uint32_t>(c) + seed) % 2 == 0 ? 40 : -40);
            const int sample16 = level * 250;
            if (bits == 8) {
                out.push_back(static_cast<std::uint8_t>(std::clamp(128 + level, 0, 255)));
            } else {
                test_support::PutU16(out, static_cast<std::uint16_t>(sample16));
            }
        }
    }
    return out;
}

class RenderGuard : public EngineTest, public ::testing::WithParamInterface<GuardCase> {
protected:
    WaveRecord* Load(int bits, int channels, std::uint32_t rate, int frames, std::uint32_t seed) {
        images_.push_back(test_support::WaveImage(
            {1, static_cast<std::uint16_t>(channels), rate, static_cast<std::uint16_t>(bits)},
            Samples(bits, channels, frames, seed)));
        Bytes& image = images_.back();
        platform::MMIOINFO info{};
        info.fccIOProc = platform::FOURCC_MEM;
        info.pchBuffer = reinterpret_cast<char*>(image.data());
        info.cchBuffer = static_cast<std::int32_t>(image.size());
        WaveRecord* wave = SonvelOpenWave(CurrentSession, &info, nullptr, WaveFromMemory);
        loaded_.push_back(wave);
        return wave;
    }

    // The device plays on and the millisecond clock follows it.
    void Step(std::size_t bytes) {
        va::Play(bytes);
        platform::test_hooks::AdvanceTestClock(
            static_cast<std::uint32_t>(bytes * 1000 / CurrentSession->format.nAvgBytesPerSec));
        DispatchAll();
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

TEST_P(RenderGuard, RenderedBytesKeepTheirHash) {
    const GuardCase& c = GetParam();
#if !SONVEL_HAVE_SOXR
    if (c.exactRate) GTEST_SKIP() << "no exact-rate conversion in this build (no libsoxr)";
#elif defined(_WIN32)
    // libsoxr designs its filters with the C library's math functions, whose last bits
    // differ from glibc's, so an exact-rate sample may be a step away from Linux's: the
    // recorded hashes are Linux's (the player's render comparison holds the step).
    if (c.exactRate) GTEST_SKIP() << "exact-rate hashes are recorded with glibc's math";
#endif
    WriteIni("[Virtual Output]\nRemix=" + std::to_string(c.remix) +
             "\nGoodWavePos=" + std::to_string(c.goodWavePos) +
             "\nWaveBlockLen=" + (c.goodWavePos == 1 ? "512" : "1024") + "\n");
    const SessionConfig config{
        sizeof(SessionConfig),
        ConfigSampleRate | (c.stereo ? ConfigStereo : 0u) | (c.exactRate ? ConfigExactRate : 0u), 2,
        c.rateCode};
    MixSession* s = ActiveSessionWithChannels(8, &config);

    WaveRecord* u8mono = Load(8, 1, 11025, 3000, 1);
    WaveRecord* u8stereo = Load(8, 2, 22050, 2400, 2);
    WaveRecord* s16mono = Load(16, 1, 44100, 5000, 3);
    WaveRecord* s16stereo = Load(16, 2, 11025, 1500, 4);
    WaveRecord* offRatio = Load(8, 1, 8000, 1000, 5);
    WaveRecord* fast = Load(16, 2, 48000, 3000, 6);
    WaveRecord* blip = Load(8, 1, 22050, 37, 7);

    Play(s, 0, u8mono, 0, 2);
    Play(s, 1, u8stereo);
    Play(s, 2, s16mono, PlayDeferred);
    Play(s, 3, s16stereo);
    Step(700);
    Play(s, 4, offRatio, PlayAtOnce);
    Play(s, 5, blip, PlayAtOnce, 30);
    Step(1500);
    Play(s, 0, fast, PlayReplace);
    Play(s, 6, u8stereo, PlayAtOnce);
    Play(s, 7, s16mono, PlayAtOnce);
    Step(900);
    SonvelFlushChannel(s, 1, 0);
    Play(s, 1, blip, 0, kEndlessLoops);
    Play(s, 2, offRatio);
    Step(2500);
    SonvelFlushChannel(s, 0, KeepMixed);
    Play(s, 3, fast, PlayAtOnce);
    Step(1200);
    SonvelFlushChannel(s, 1, 0);
    PlayToSilence();
    // Plays after the stream fell silent start again at position 0.
    Play(s, 4, u8mono, PlayReplace);
    Play(s, 5, s16stereo, PlayAtOnce, 1);
    Step(332);
    Play(s, 6, blip, PlayAtOnce);
    PlayToSilence();

    const std::vector<std::uint8_t> played = PlayedBytes();
    ASSERT_GT(played.size(), 5000u);
    // The mix clamps at both ends somewhere, so the one clamp is held too.
    EXPECT_NE(std::find(played.begin(), played.end(), 0), played.end());
    EXPECT_NE(std::find(played.begin(), played.end(), 255), played.end());
    char text[19];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(Fnv1a(played)));
    char expected[19];
    std::snprintf(expected, sizeof expected, "0x%016llx", static_cast<unsigned long long>(c.hash));
    EXPECT_STREQ(text, expected) << played.size() << " bytes played";
}

// clang-format off
const GuardCase kGuardCases[] = {
    {false, 11, 1, 1, false, 0xe3cb613cd5101213},
    {false, 11, 1, 0, false, 0xccc7f0bef5ddc4bb},
    {false, 11, 2, 1, false, 0x7c42629a3cb5059f},
    {false, 11, 2, 0, false, 0x5266b9e21d2a3c8c},
    {false, 22, 1, 1, false, 0xb99966ef14457ba9},
    {false, 22, 1, 0, false, 0xd68eb0215f1ecf3e},
    {false, 22, 2, 1, false, 0x9ccee7e91dbafedf},
    {false, 22, 2, 0, false, 0x5aee63b75180788e},
    {false, 44, 1, 1, false, 0xb729ff1fe60265e4},
    {false, 44, 1, 0, false, 0x723cfb8a51f6f4f6},
    {false, 44, 2, 1, false, 0x9b3e06ed7152e1f5},
    {false, 44, 2, 0, false, 0x39ba38dd31249d89},
    {true, 11, 1, 1, false, 0x3317ca7a83ad7388},
    {true, 11, 1, 0, false, 0xe1fdeafef9b04921},
    {true, 11, 2, 1, false, 0x1939f044ce1158b3},
    {true, 11, 2, 0, false, 0x605ad47c1d8457dd},
    {true, 22, 1, 1, false, 0xd3d55fe0efa807a7},
    {true, 22, 1, 0, false, 0x6eea36378555f4ba},
    {true, 22, 2, 1, false, 0x8e864fd85c522bd6},
    {true, 22, 2, 0, false, 0x92515684f0589b9f},
    {true, 44, 1, 1, false, 0x126b0d915cb8b977},
    {true, 44, 1, 0, false, 0xc7a83cc224dbd1d8},
    {true, 44, 2, 1, false, 0x92147f659a691bf8},
    {true, 44, 2, 0, false, 0x757ba1a24be65d8b},
    {false, 22, 1, 1, true, 0x169d4490dcd244e2},
    {true, 44, 2, 0, true, 0xf9117645aaba70ad},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(EveryEightBitFormat, RenderGuard, ::testing::ValuesIn(kGuardCases),
                         CaseName);

}  // namespace
}  // namespace sonvel::testing
