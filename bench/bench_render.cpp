// How fast sonvel-play renders: ten minutes of eight looping channels at 44100 Hz
// stereo, through the whole tool (session, pulls, WAV writing), to /dev/null. The
// target is well under a second. Beside it, the engine alone renders the same ten
// minutes two ways: pulling a pull session, and the earlier way of the tool, a virtual
// device played forward and pumped through the message queue; pulling must be no
// slower (within 1.1x).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "player/options.h"
#include "player/player.h"
#include "sonvel/platform/riff_reader.h"
#include "sonvel/platform/virtual_wave_out.h"
#include "sonvel/platform/window.h"
#include "sonvel/sonvel.h"

namespace {

// An 8-bit stereo file at 44100 Hz, so that nothing is converted at load time.
void WriteTone(const std::filesystem::path& path, int frames, int period) {
    std::vector<char> data(static_cast<std::size_t>(frames) * 2);
    for (int k = 0; k < frames; ++k) {
        // The left byte of each frame ramps up while the right mirrors it around 128, the midpoint
        // of unsigned 8-bit sound. With period 50 the left runs from 103 to 152 and the right from
        // 153 down to 104; the longest period used here, 141, spans 58 to 198, so no sample wraps.
        data[static_cast<std::size_t>(2 * k)] = static_cast<char>(128 + (k % period) - period / 2);
        data[static_cast<std::size_t>(2 * k + 1)] =
            static_cast<char>(128 - (k % period) + period / 2);
    }
    // Puts the low byte first, as RIFF requires, whatever the host's byte order: 44100 (0xAC44) in
    // 4 bytes becomes 44 AC 00 00.
    auto put = [](std::ofstream& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.put(static_cast<char>(value >> (8 * i)));
    };
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    // The RIFF size omits its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for the
    // data chunk's head make 36. Two bytes a frame keep the data even, so no padding byte is due.
    put(out, static_cast<std::uint32_t>(36 + data.size()), 4);
    out.write("WAVEfmt ", 8);
    put(out, 16, 4);
    put(out, 1, 2);
    put(out, 2, 2);
    put(out, 44100, 4);
    put(out, 88200, 4);
    put(out, 2, 2);
    put(out, 8, 2);
    out.write("data", 4);
    put(out, static_cast<std::uint32_t>(data.size()), 4);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

void BM_RenderTenMinutesOfEightLoopingChannels(benchmark::State& state) {
    // The process id keeps two runs at the same time from overwriting or removing each other's
    // files.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("sonvel-bench-render-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    sonvel_play::Options options;
    for (int i = 0; i < 8; ++i) {
        const auto file = dir / ("tone" + std::to_string(i) + ".wav");
        WriteTone(file, 30000 + 7919 * i, 50 + 13 * i);  // lengths that do not line up
        options.files.push_back(file.string());
    }
    options.stereo = true;
    options.rateCode = 44;
    options.loops = sonvel_play::kLoopForever;
    options.duration = 600;
    options.output = "/dev/null";
    options.verbosity = sonvel_play::Verbosity::Quiet;
    // The tone files are written before this loop, so making them is not timed; whatever Run does
    // to load them is.
    for (auto _ : state) {
        if (sonvel_play::Run(options) != 0) state.SkipWithError("the render failed");
    }
    // 600 seconds at 88200 bytes each is 52,920,000 bytes an iteration.
    state.SetBytesProcessed(state.iterations() * std::int64_t{600} * 88200);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RenderTenMinutesOfEightLoopingChannels)->Unit(benchmark::kMillisecond)->Iterations(3);

constexpr std::int64_t kTenMinutes = std::int64_t{600} * 88200;

// Eight looping ramps of lengths that do not line up, in a stereo 44100 Hz session.
struct EightLoops {
    // The order matters: activate, open the channels, load the waves, then play. Without `pull`
    // the session needs an output device, so the caller installs the virtual one first.
    explicit EightLoops(bool pull) {
        sonvel::SessionConfig config{sizeof(sonvel::SessionConfig),
                                     sonvel::ConfigStereo | sonvel::ConfigSampleRate, 2, 44};
        session = pull ? sonvel::SonvelPullInit(&config, nullptr)
                       : sonvel::SonvelConfigureInit(&config);
        sonvel::SonvelActivate(session, true);
        sonvel::SonvelOpenChannel(session, 0, sonvel::OpenAllChannels);
        for (int i = 0; i < 8; ++i) {
            // This buffer lasts for one pass of the loop while the wave stays in use, so the load
            // must be done with it when the call returns.
            std::vector<std::uint8_t> image = WaveImage(30000 + 7919 * i, 50 + 13 * i);
            platform::MMIOINFO memory{};
            memory.fccIOProc = platform::FOURCC_MEM;
            memory.pchBuffer = reinterpret_cast<char*>(image.data());
            memory.cchBuffer = static_cast<std::int32_t>(image.size());
            waves.push_back(
                sonvel::SonvelOpenWave(session, &memory, nullptr, sonvel::WaveFromMemory));
        }
        // The first seven requests are deferred and the eighth is not, so the last one starts all
        // eight on the same sample.
        for (int i = 0; i < 8; ++i) {
            sonvel::PlayParams params{sizeof(sonvel::PlayParams),
                                      session,
                                      i,
                                      waves[static_cast<std::size_t>(i)],
                                      nullptr,
                                      i < 7 ? sonvel::PlayDeferred : 0u,
                                      sonvel::kEndlessLoops};
            sonvel::SonvelPlay(&params);
        }
    }
    ~EightLoops() {
        // Freeing a wave takes the session, so the waves go before it is closed.
        for (sonvel::WaveRecord* wave : waves) sonvel::SonvelFreeWave(session, wave);
        sonvel::SonvelCloseSession(session);
    }
    // Goes through a temporary file so that WriteTone is the one place that builds the format.
    // Calls in one process share the same path, so they must not overlap.
    static std::vector<std::uint8_t> WaveImage(int frames, int period) {
        const auto path = std::filesystem::temp_directory_path() /
                          ("sonvel-bench-tone-" + std::to_string(::getpid()) + ".wav");
        WriteTone(path, frames, period);
        std::ifstream in(path, std::ios::binary);
        // Stream buffer iterators take the bytes raw, with no whitespace skipped; the extra
        // parentheses keep this from being parsed as a function declaration.
        std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        std::filesystem::remove(path);
        return image;
    }
    sonvel::HMixSession session;
    std::vector<sonvel::WaveRecord*> waves;
};

void BM_PullTenMinutes(benchmark::State& state) {
    std::vector<std::uint8_t> chunk(1 << 16);
    std::uint64_t sum = 0;
    for (auto _ : state) {
        // Built and destroyed inside the timed loop, here as in the virtual device benchmark, so
        // both times include loading and closing.
        EightLoops loops(true);
        for (std::int64_t done = 0; done < kTenMinutes;) {
            // The last request is cut to what is left: with every pull filled, 807 chunks of 65536
            // bytes are followed by one of 32448.
            const auto want =
                static_cast<std::size_t>(std::min<std::int64_t>(kTenMinutes - done, 1 << 16));
            done += static_cast<std::int64_t>(
                sonvel::SonvelPull(loops.session, chunk.data(), want));
            // Reading a byte of each chunk, with the sum kept by DoNotOptimize, makes the output
            // count as used.
            sum += chunk[want / 2];
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(state.iterations() * kTenMinutes);
}
BENCHMARK(BM_PullTenMinutes)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same ten minutes from a virtual device, as the tool rendered before pulls.
void BM_VirtualDeviceTenMinutes(benchmark::State& state) {
    namespace va = platform::virtual_audio;
    va::Device device;
    device.name = platform::kDefaultOutputName;
    va::Install({device});
    std::vector<std::uint8_t> chunk(1 << 16);
    std::uint64_t sum = 0;
    for (auto _ : state) {
        EightLoops loops(false);
        // Each round plays what is queued, takes it, clears it and then dispatches messages, which
        // lets the engine queue more blocks for the next round.
        for (std::int64_t done = 0; done < kTenMinutes;) {
            va::PlayQueued();
            const std::vector<std::uint8_t>& played = va::Played();
            const auto take = static_cast<std::size_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(played.size()), kTenMinutes - done));
            // `played` refers to the device's own record, so the copy comes before ClearPlayed.
            // Copying gives this side the delivery into a caller's buffer that a pull also does.
            std::copy_n(played.begin(), std::min(take, chunk.size()), chunk.begin());
            done += static_cast<std::int64_t>(take);
            sum += chunk[take / 2];
            va::ClearPlayed();
            platform::DispatchPendingMessages();
        }
    }
    // Each iteration's session is already closed here, as `loops` ends with the loop body, so no
    // session outlives the device.
    va::Uninstall();
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(state.iterations() * kTenMinutes);
}
BENCHMARK(BM_VirtualDeviceTenMinutes)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
