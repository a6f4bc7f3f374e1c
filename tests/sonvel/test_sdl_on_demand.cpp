// SDL, and everything it pulls in, is mapped only when a real device is first asked for:
// loading and rendering through a pull never pay for it. One test, in a process of its
// own, since a mapping stays for the process's life.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "sonvel/platform/riff_reader.h"
#include "sonvel/platform/wave_out.h"
#include "sonvel/sonvel.h"
#include "tests/support/riff.h"
#include "tests/support/sound_files.h"

namespace {

using namespace sonvel;

bool Mapped(const std::string& library) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find(library) != std::string::npos) return true;
    }
    return false;
}

WaveRecord* LoadImage(MixSession* session, std::vector<std::uint8_t>& image) {
    platform::MMIOINFO info{};
    info.fccIOProc = platform::FOURCC_MEM;
    info.pchBuffer = reinterpret_cast<char*>(image.data());
    info.cchBuffer = static_cast<std::int32_t>(image.size());
    return SonvelOpenWave(session, &info, nullptr, WaveFromMemory);
}

TEST(SdlOnDemand, LoadsAndPullsLeaveSdlUnmappedUntilARealDeviceIsAskedFor) {
    ASSERT_FALSE(Mapped("libSDL2"));
    std::vector<std::int16_t> samples(2 * 4410);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>((i * 97) % 20000);
    // One wave by the RIFF path, one through the decoder.
    std::vector<std::uint8_t> wav =
        test_support::WaveImage({1, 1, 11025, 8}, test_support::Bytes(4096, 0x90));
    std::vector<std::uint8_t> flac =
        test_support::WriteSoundFile(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, samples);

    MixSession* session = SonvelPullInit(nullptr, nullptr);
    SonvelActivate(session, true);
    SonvelOpenChannel(session, 2, OpenFirstChannels);
    WaveRecord* waves[] = {LoadImage(session, wav), LoadImage(session, flac)};
    for (int channel = 0; channel < 2; ++channel) {
        PlayParams params{sizeof(PlayParams), session, channel, waves[channel], nullptr, 0, 0};
        SonvelPlay(&params);
    }
    std::vector<std::uint8_t> out(65536);
    EXPECT_GT(SonvelPull(session, out.data(), out.size()), 0u);
    for (WaveRecord* wave : waves) SonvelFreeWave(session, wave);
    SonvelCloseSession(session);
    EXPECT_FALSE(Mapped("libSDL2"));

    // SDL's dummy driver (the tests' environment) has its default output.
    EXPECT_GE(platform::WaveOutGetNumDevs(), 1u);
    EXPECT_TRUE(Mapped("libSDL2"));
}

}  // namespace
