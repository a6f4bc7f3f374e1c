// How fast sonvel-play renders: ten minutes of eight looping channels at 44100 Hz
// stereo, through the whole tool (session, virtual device, pump, WAV writing), to
// /dev/null. The target is well under a second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "player/options.h"
#include "player/player.h"

namespace {

// An 8-bit stereo file at 44100 Hz, so that nothing is converted at load time.
void WriteTone(const std::filesystem::path& path, int frames, int period) {
    std::vector<char> data(static_cast<std::size_t>(frames) * 2);
    for (int k = 0; k < frames; ++k) {
        data[static_cast<std::size_t>(2 * k)] = static_cast<char>(128 + (k % period) - period / 2);
        data[static_cast<std::size_t>(2 * k + 1)] =
            static_cast<char>(128 - (k % period) + period / 2);
    }
    auto put = [](std::ofstream& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.put(static_cast<char>(value >> (8 * i)));
    };
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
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
    for (auto _ : state) {
        if (sonvel_play::Run(options) != 0) state.SkipWithError("the render failed");
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t{600} * 88200);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RenderTenMinutesOfEightLoopingChannels)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
