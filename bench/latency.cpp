// sonvel_latency: how long after SonvelPlay a sound is heard, for each rate, ring of
// blocks and kind of start, measured on the virtual device played forward at the pace
// of real time (so that the engine's clock-based play position is as on a real device).
//
//   build/release/bench/sonvel_latency [TRIALS]
//
// A silent wave loops on channel 0, so the engine is always playing; at a random moment
// a constant, audible wave is played on channel 1, plainly or with PlayAtOnce, and the
// time from the call to its first byte at the device is taken. A real device adds its
// own buffer (SDL: 256 frames, 23 ms at 11025 Hz, 5.8 ms at 44100 Hz) and the sound
// server's. Prints a Markdown table.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sonvel/platform/virtual_wave_out.h"
#include "sonvel/platform/window.h"
#include "sonvel/sonvel.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace va = platform::virtual_audio;

constexpr std::uint8_t kSilence8 = 0x80;  // 8-bit output's silence; 16-bit output's is 0
constexpr std::uint8_t kLoud = 0xC0;

void Put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// An 8-bit mono 11025 Hz WAV file of `seconds` of one sample value.
std::string WriteWave(const std::string& path, double seconds, std::uint8_t value) {
    const auto frames = static_cast<std::uint32_t>(seconds * 11025);
    std::string out = "RIFF";
    Put32(out, 36 + frames);
    out += "WAVEfmt ";
    Put32(out, 16);
    Put16(out, 1);
    Put16(out, 1);
    Put32(out, 11025);
    Put32(out, 11025);
    Put16(out, 1);
    Put16(out, 8);
    out += "data";
    Put32(out, frames);
    out.append(frames, static_cast<char>(value));
    std::ofstream(path, std::ios::binary) << out;
    return path;
}

struct Setup {
    int rateCode;
    bool stereo;
    bool sixteenBit;
    int blocks;       // as WaveBlocks
    int blockLength;  // as WaveBlockLen; 0 = from the rate
};

struct Result {
    int blockLength = 0;
    std::uint32_t bytesPerSecond = 0;
    std::vector<double> plainMs, atOnceMs;
};

// Plays the virtual device forward to where real time says it is, and dispatches.
class Pacer {
public:
    explicit Pacer(std::uint32_t bytesPerSecond) : rate_(bytesPerSecond), start_(Clock::now()) {}
    void Step() {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
        const auto due = static_cast<std::uint64_t>(elapsed * rate_);
        if (due > played_) played_ += va::Play(static_cast<std::size_t>(due - played_));
        platform::DispatchPendingMessages();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    void RunFor(double seconds) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) Step();
    }

private:
    std::uint32_t rate_;
    Clock::time_point start_;
    std::uint64_t played_ = 0;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

Result Measure(const Setup& setup, int trials, const std::string& silentPath,
               const std::string& loudPath, std::mt19937& random) {
    va::Install({va::Device{}});
    const sonvel::SessionConfig config{sizeof(sonvel::SessionConfig),
                                       sonvel::ConfigSampleRate |
                                           (setup.stereo ? sonvel::ConfigStereo : 0u) |
                                           (setup.sixteenBit ? sonvel::ConfigSixteenBit : 0u),
                                       static_cast<std::uint16_t>(setup.stereo ? 2 : 1),
                                       static_cast<std::uint16_t>(setup.rateCode)};
    const sonvel::SessionTuning tuning{sonvel::TuneBlockCount | sonvel::TuneBlockLength,
                                       setup.blocks, setup.blockLength};
    sonvel::HMixSession session = sonvel::SonvelTunedInit(&config, &tuning);
    sonvel::SonvelActivate(session, true);
    sonvel::SonvelOpenChannel(session, 2, sonvel::OpenFirstChannels);
    sonvel::WaveRecord* silent =
        sonvel::SonvelOpenWave(session, silentPath.c_str(), nullptr, sonvel::WaveFromFile);
    sonvel::WaveRecord* loud =
        sonvel::SonvelOpenWave(session, loudPath.c_str(), nullptr, sonvel::WaveFromFile);

    sonvel::PlayParams background{sizeof(sonvel::PlayParams), session, 0, silent, nullptr, 0,
                                  sonvel::kEndlessLoops};
    sonvel::SonvelPlay(&background);
    // Nothing has played yet: the device holds the whole ring, each block full.
    const va::State state = va::GetState();
    Result result;
    result.bytesPerSecond = state.format.nAvgBytesPerSec;
    result.blockLength = static_cast<int>(state.queuedBytes / state.queuedBlocks);
    Pacer pacer(result.bytesPerSecond);

    // The call comes at any point of a block.
    const double blockSeconds = static_cast<double>(result.blockLength) / result.bytesPerSecond;
    std::uniform_real_distribution<double> phase(0.0, 1.0);
    for (int trial = 0; trial < 2 * trials; ++trial) {
        const bool atOnce = trial % 2 == 1;
        pacer.RunFor(0.2 + blockSeconds * phase(random));
        va::ClearPlayed();
        const auto called = Clock::now();
        sonvel::PlayParams params{sizeof(sonvel::PlayParams),       session, 1, loud, nullptr,
                                  atOnce ? sonvel::PlayAtOnce : 0u, 0};
        sonvel::SonvelPlay(&params);
        double ms = -1;
        while (ms < 0 && Clock::now() - called < std::chrono::seconds(3)) {
            pacer.Step();
            const std::vector<std::uint8_t>& played = va::Played();
            const std::uint8_t silence = setup.sixteenBit ? 0 : kSilence8;
            const auto heard = std::find_if(played.begin(), played.end(),
                                            [silence](std::uint8_t b) { return b != silence; });
            if (heard != played.end())
                ms = 1000.0 * static_cast<double>(heard - played.begin()) / result.bytesPerSecond;
        }
        (atOnce ? result.atOnceMs : result.plainMs).push_back(ms);
        sonvel::SonvelFlushChannel(session, 1, 0);
        pacer.RunFor(0.05);
    }

    sonvel::SonvelFreeWave(session, loud);
    sonvel::SonvelFreeWave(session, silent);
    sonvel::SonvelCloseSession(session);
    va::Uninstall();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const int trials = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
    const std::string dir = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp";
    const std::string silentPath = WriteWave(dir + "/sonvel_latency_silent.wav", 1.0, kSilence8);
    const std::string loudPath = WriteWave(dir + "/sonvel_latency_loud.wav", 3.0, kLoud);
    std::mt19937 random(7);

    const std::vector<Setup> setups = {
        {11, false, false, 3, 0},   {22, false, false, 3, 0},   {44, false, false, 3, 0},
        {11, true, false, 3, 0},    {22, true, false, 3, 0},    {44, true, false, 3, 0},
        {11, false, false, 2, 0},   {11, false, false, 2, 512}, {22, false, false, 2, 512},
        {44, false, false, 2, 512}, {44, true, false, 2, 512},  {44, true, true, 3, 0},
        {44, true, true, 2, 512},
    };
    std::printf(
        "| rate | output | WaveBlocks × WaveBlockLen | ring | plain play: median (min–max) | "
        "PlayAtOnce: median (min–max) |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const Setup& setup : setups) {
        const Result r = Measure(setup, trials, silentPath, loudPath, random);
        const auto range = [](const std::vector<double>& v) {
            char text[64];
            std::snprintf(text, sizeof text, "%.0f ms (%.0f–%.0f)", Median(v),
                          *std::min_element(v.begin(), v.end()),
                          *std::max_element(v.begin(), v.end()));
            return std::string(text);
        };
        const double ringMs = 1000.0 * setup.blocks * r.blockLength / r.bytesPerSecond;
        const unsigned frameBytes = (setup.stereo ? 2u : 1u) * (setup.sixteenBit ? 2u : 1u);
        std::printf("| %u Hz | %s%s | %d × %d%s | %.0f ms | %s | %s |\n",
                    r.bytesPerSecond / frameBytes, setup.stereo ? "stereo" : "mono",
                    setup.sixteenBit ? ", 16-bit" : "", setup.blocks, r.blockLength,
                    setup.blockLength == 0 ? " (default)" : "", ringMs, range(r.plainMs).c_str(),
                    range(r.atOnceMs).c_str());
        std::fflush(stdout);
    }
    std::remove(silentPath.c_str());
    std::remove(loudPath.c_str());
}
