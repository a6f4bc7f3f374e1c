// Loading decoded formats: a 10-minute 44100 Hz 16-bit stereo FLAC into an 8-bit stereo
// 44100 session against libsndfile's own decode of it to 16-bit alone, what libsndfile's
// decode of each format costs per second of sound, and the PCM WAV path beside them.
// Run by hand: build/release/bench/sonvel_decode_bench
// build/release/bench/sonvel_decode_bench --peak-rss prints the whole process's peak
// resident size for one load of the FLAC, from a fresh process, against its output.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "load_support.h"
#include "tests/support/sound_files.h"

namespace {

using namespace sonvel;

constexpr int kRate = 44100;
constexpr int kLongSeconds = 600;

// Something like music: a few tones that move, and a little noise.
void Music(std::vector<std::int16_t>& out, std::size_t first, std::size_t frames, int rate) {
    out.resize(frames * 2);
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(first + i) / rate;
        const double beat = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 0.5 * t);
        for (int c = 0; c < 2; ++c) {
            noise = noise * 1664525u + 1013904223u;
            const double n = (static_cast<double>(noise >> 16) / 65536.0 - 0.5) * 0.05;
            const double v =
                0.3 * std::sin(2 * std::numbers::pi * (220 + 110 * c) * t) +
                0.2 * beat * std::sin(2 * std::numbers::pi * 330 * t * (1 + 0.01 * c)) +
                0.1 * std::sin(2 * std::numbers::pi * 1760 * t) + n;
            out[2 * i + static_cast<std::size_t>(c)] =
                static_cast<std::int16_t>(std::lrint(v * 32767));
        }
    }
}

// The 10-minute FLAC, written once per build folder.
const std::string& LongFlac() {
    static const std::string path = [] {
        const std::string p =
            (std::filesystem::temp_directory_path() / "sonvel-bench-10min-44100-stereo.flac")
                .string();
        if (std::filesystem::exists(p)) return p;
        SF_INFO info{};
        info.samplerate = kRate;
        info.channels = 2;
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        const std::string partial = p + "." + std::to_string(::getpid());
        SNDFILE* file = sf_open(partial.c_str(), SFM_WRITE, &info);
        std::vector<std::int16_t> piece;
        const std::size_t total = static_cast<std::size_t>(kRate) * kLongSeconds;
        for (std::size_t at = 0; at < total; at += 65536) {
            const std::size_t n = std::min<std::size_t>(65536, total - at);
            Music(piece, at, n, kRate);
            sf_writef_short(file, piece.data(), static_cast<sf_count_t>(n));
        }
        sf_close(file);
        std::filesystem::rename(partial, p);
        return p;
    }();
    return path;
}

// libsndfile alone: the file decoded to 16-bit frames, a piece at a time, kept nowhere.
sf_count_t DecodeAlone(SNDFILE* file, int channels) {
    std::vector<std::int16_t> piece(static_cast<std::size_t>(4096 * channels));
    sf_count_t total = 0;
    for (sf_count_t got; (got = sf_readf_short(file, piece.data(), 4096)) > 0;) {
        benchmark::DoNotOptimize(piece.data());
        total += got;
    }
    return total;
}

void BM_TenMinuteFlac_LibsndfileDecodeAlone(benchmark::State& state) {
    const std::string& path = LongFlac();
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        benchmark::DoNotOptimize(DecodeAlone(file, info.channels));
        sf_close(file);
    }
}
BENCHMARK(BM_TenMinuteFlac_LibsndfileDecodeAlone)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TenMinuteFlac_LoadIntoStereo44100(benchmark::State& state) {
    const std::string& path = LongFlac();
    const bench::StereoSession session;
    for (auto _ : state) {
        WaveRecord* wave = SonvelOpenWave(session.get(), path.c_str(), nullptr, WaveFromFile);
        benchmark::DoNotOptimize(wave->data);
        state.counters["output MB"] = wave->length / 1e6;
        SonvelFreeWave(session.get(), wave);
    }
}
BENCHMARK(BM_TenMinuteFlac_LoadIntoStereo44100)->Unit(benchmark::kMillisecond)->Iterations(3);

// --- Each format: 20 s of stereo, libsndfile's decode alone and the whole load --------

struct FormatCase {
    const char* name;
    int format;
    int rate;
};
const FormatCase kFormats[] = {
    {"wav16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100},  // the RIFF path's, for scale
    {"wav24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100},
    {"wavfloat", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100},
    {"aiff16", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100},
    {"flac16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100},
    {"vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100},
    {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000},
    {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100},
};
constexpr int kFormatSeconds = 20;

const std::vector<std::uint8_t>& FormatImage(int index) {
    static std::vector<std::vector<std::uint8_t>> images(std::size(kFormats));
    std::vector<std::uint8_t>& image = images[static_cast<std::size_t>(index)];
    if (image.empty()) {
        const FormatCase& f = kFormats[index];
        std::vector<std::int16_t> samples;
        Music(samples, 0, static_cast<std::size_t>(f.rate) * kFormatSeconds, f.rate);
        image = test_support::WriteSoundFile(f.format, 2, f.rate, samples);
    }
    return image;
}

void BM_Format_LibsndfileDecodeAlone(benchmark::State& state) {
    const auto index = static_cast<int>(state.range(0));
    std::vector<std::uint8_t> image = FormatImage(index);
    for (auto _ : state) {
        test_support::detail::Image in{image, 0};
        SF_INFO info{};
        SNDFILE* file = sf_open_virtual(&test_support::detail::ImageIo(), SFM_READ, &info, &in);
        benchmark::DoNotOptimize(DecodeAlone(file, info.channels));
        sf_close(file);
    }
    state.SetLabel(kFormats[index].name);
    // Seconds of sound per second of work; its inverse is the cost per second of sound.
    state.counters["x realtime"] =
        benchmark::Counter(kFormatSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Format_LibsndfileDecodeAlone)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

void BM_Format_LoadIntoStereo44100(benchmark::State& state) {
    const auto index = static_cast<int>(state.range(0));
    std::vector<std::uint8_t> image = FormatImage(index);
    {
        const bench::StereoSession session;
        bench::LoadImageEachIteration(state, session.get(), image);
    }
    state.SetLabel(kFormats[index].name);
    // Seconds of sound per second of work; its inverse is the cost per second of sound.
    state.counters["x realtime"] =
        benchmark::Counter(kFormatSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Format_LoadIntoStereo44100)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

// --- Peak resident size of one load, in a process of its own ------------------------

long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n + 1);
    }
    return -1;
}

int PeakRssChild(const char* path) {
    const bench::StereoSession session;
    const auto before = static_cast<double>(StatusKiB("VmHWM:"));
    WaveRecord* wave = SonvelOpenWave(session.get(), path, nullptr, WaveFromFile);
    const auto peak = static_cast<double>(StatusKiB("VmHWM:"));
    const double outputMB = wave->length / 1048576.0;
    const double beyondMiB = peak / 1024.0 - outputMB;
    std::printf(
        "one load of the 10-minute FLAC: output %.1f MiB; process peak %.1f MiB "
        "(%.1f MiB before the load): %.1f MiB (%.1f MB) beyond the output "
        "(target: 8 MB)\n",
        outputMB, peak / 1024.0, before / 1024.0, beyondMiB, beyondMiB * 1.048576);
    SonvelFreeWave(session.get(), wave);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--peak-rss-child") == 0) return PeakRssChild(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "--peak-rss") == 0) {
        const std::string& path = LongFlac();
        // A fresh process, so that nothing of this one's counts.
        const std::string command = "'" + std::filesystem::read_symlink("/proc/self/exe").string() +
                                    "' --peak-rss-child '" + path + "'";
        return std::system(command.c_str()) == 0 ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
