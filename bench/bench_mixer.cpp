// How fast blocks are mixed, beside the peers, in one binary and one run:
//  - the kernel (MixRun) against SDL_MixAudioFormat once per input and memcpy of the
//    same input bytes, 8-bit inputs into a 4096-byte block; the 16-bit kernel (MixRun16)
//    on the same input bytes;
//  - the whole engine offline on the virtual device, 8 looping channels at 44100 Hz
//    stereo, 4096-byte blocks, against SDL_mixer mixing the same 8 looping chunks, and
//    the engine in 16 bits;
//  - the platform's cost for a block that is one straight copy.
// After the usual figures it prints a summary table with the ratios.
//
//   build/release/bench/sonvel_bench [--benchmark_repetitions=5] [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/peers.h"
#include "sonvel/engine_state.h"
#include "sonvel/mix_kernel.h"
#include "sonvel/platform/memory.h"
#include "sonvel/platform/virtual_wave_out.h"
#include "sonvel/platform/window.h"

namespace {

using namespace sonvel;
namespace va = platform::virtual_audio;

// Counted in bytes, not samples, and it has to agree with the WaveBlockLen that UseBenchIni
// writes, because RunEngine has the virtual device play kBlock bytes to finish one block.
constexpr int kBlock = 4096;
// 4096 / 88200 is about 0.0464 s. The 16-bit figures divide this by two, since each sample then
// takes two bytes.
constexpr double kBlockSeconds = kBlock / (44100.0 * 2);  // 8-bit stereo at 44100 Hz

// Inputs of the kernel benchmarks: distinct, wide-ranging bytes.
const std::vector<std::vector<std::uint8_t>>& KernelInputs() {
    // Built on the first call and shared from then on, so calls inside a timed loop only fetch a
    // reference.
    static const auto inputs = [] {
        std::vector<std::vector<std::uint8_t>> data(kChannelCount,
                                                    std::vector<std::uint8_t>(kBlock));
        for (int i = 0; i < kChannelCount; ++i) {
            // The cast keeps the low byte: input 0 runs 0, 3, 6 up to 255 and then wraps to 2,
            // while input 1 starts at 29 and climbs by 4.
            for (int k = 0; k < kBlock; ++k)
                data[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] =
                    static_cast<std::uint8_t>(k * (i + 3) + i * 29);
        }
        return data;
    }();
    return inputs;
}

// The kernels over the same input bytes: as 8-bit samples, or read as 2048 16-bit samples
// each (the *16 figures). The unity kernels as the mixer calls them:
using UnityMix = void (*)(std::uint8_t*, const std::uint8_t* const*, int, std::uint16_t);

// The first benchmark argument is the number of inputs. It must not exceed kChannelCount, the size
// of the table; entries past it stay null and the kernel is told the count.
void MixUnity(benchmark::State& state, UnityMix mix) {
    const int inputs = static_cast<int>(state.range(0));
    const std::uint8_t* table[kChannelCount] = {};
    for (int i = 0; i < inputs; ++i) table[i] = KernelInputs()[static_cast<std::size_t>(i)].data();
    std::vector<std::uint8_t> out(kBlock);
    for (auto _ : state) {
        mix(out.data(), table, inputs, kBlock);
        // These two calls make the compiler assume that the output is read, so it cannot drop the
        // mix as work without effect.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Counts output bytes only: 4096 per iteration whether one input or eight are mixed, which
    // keeps the rates of the kernel benchmarks comparable.
    state.SetBytesProcessed(state.iterations() * kBlock);
}

// The mix with gains: every input at its own constant gain (about half), no unity input.
void MixWithGains(benchmark::State& state, mix_kernel::GainKernel (*best)()) {
    const int inputs = static_cast<int>(state.range(0));
    mix_kernel::GainInput table[kChannelCount] = {};
    for (int i = 0; i < inputs; ++i) {
        // Each input gets a gain 100 steps above the one before, starting at half of unity, and
        // uses it for both entries of its pair.
        const auto gain = static_cast<std::int16_t>(kUnityGain / 2 + 100 * i);
        table[i] = {KernelInputs()[static_cast<std::size_t>(i)].data(), nullptr, {gain, gain}};
    }
    // The kernel is picked once, before the loop, so that the choice is not part of the measured
    // time.
    const mix_kernel::GainKernel kernel = best();
    std::vector<std::uint8_t> out(kBlock);
    for (auto _ : state) {
        kernel(out.data(), table, inputs, kBlock);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBlock);
}

// Registered here, in file order, under the names the summary reads.
[[maybe_unused]] const bool kKernelBenchmarks = [] {
    // PrintSummary looks results up by these names with "/" and the argument appended, such as
    // BM_MixRun/4. A renamed benchmark or a dropped argument shows up there as zero, not as an
    // error.
    benchmark::RegisterBenchmark("BM_MixRun", MixUnity, UnityMix{&MixRun})->DenseRange(1, 8);
    benchmark::RegisterBenchmark("BM_MixRun16", MixUnity, UnityMix{&MixRun16})
        ->Arg(2)
        ->Arg(4)
        ->Arg(8);
    benchmark::RegisterBenchmark("BM_MixGains", MixWithGains, &mix_kernel::BestGainKernel)
        ->Arg(1)
        ->Arg(2)
        ->Arg(4)
        ->Arg(8);
    benchmark::RegisterBenchmark("BM_MixGains16", MixWithGains, &mix_kernel::BestGainKernel16)
        ->Arg(2)
        ->Arg(4)
        ->Arg(8);
    // The value itself is not needed. Initializing the constant is what runs the registrations,
    // before main starts the benchmarks.
    return true;
}();

void BM_Memcpy(benchmark::State& state) {
    const int inputs = static_cast<int>(state.range(0));
    std::vector<std::uint8_t> out(kBlock);
    for (auto _ : state) {
        // Every input is copied over the same output, so only the last one remains. What counts is
        // that as many input bytes are read as a mix of that many inputs reads.
        for (int i = 0; i < inputs; ++i)
            std::memcpy(out.data(), KernelInputs()[static_cast<std::size_t>(i)].data(), kBlock);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Memcpy)->Arg(1)->Arg(2)->Arg(4)->Arg(8);

void BM_SdlMixAudioFormat(benchmark::State& state) {
    const int inputs = static_cast<int>(state.range(0));
    std::vector<std::uint8_t> out(kBlock);
    for (auto _ : state) {
        // MixU8 adds to what the block already holds, so each iteration has to start from silence,
        // which is 128 for unsigned 8-bit samples. The fill is part of the measured time.
        std::memset(out.data(), 128, kBlock);
        for (int i = 0; i < inputs; ++i)
            bench_peers::MixU8(out.data(), KernelInputs()[static_cast<std::size_t>(i)].data(),
                               kBlock);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBlock);
}
// The summary reads the figures for 2, 4 and 8 inputs.
BENCHMARK(BM_SdlMixAudioFormat)->Arg(1)->Arg(2)->Arg(4)->Arg(8);

// The same eight looping sounds for the engine and for SDL_mixer: stereo 8-bit, of
// different lengths so that their loops wrap at different places.
const std::vector<std::vector<std::uint8_t>>& LoopSounds() {
    static const auto sounds = [] {
        std::vector<std::vector<std::uint8_t>> data;
        for (int ch = 0; ch < kChannelCount; ++ch) {
            // Lengths are 20000, 21112, 22224 and so on. All are even, so each loop holds whole
            // stereo frames of two bytes; 20000 is 4 blocks and 3616 bytes, so that loop wraps
            // inside a block.
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(20000 + 1112 * ch));
            for (std::size_t k = 0; k < bytes.size(); ++k) {
                // The remainder lies in 0 to 60, so samples stay between 98 and 158, at most 30
                // from the midpoint. Eight of them can add up to 240 at full volume, past the
                // 8-bit range, but only to 120 at half.
                bytes[k] = static_cast<std::uint8_t>(
                    128 + ((k * static_cast<std::size_t>(ch + 5)) % 61) - 30);
            }
            data.push_back(std::move(bytes));
        }
        return data;
    }();
    return sounds;
}

// An INI of the benchmark's own: 4096-byte blocks at 44100 Hz; removed at exit.
const std::filesystem::path& BenchIni() {
    // The process id in the name keeps two runs at the same time from sharing, or removing, each
    // other's file.
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("sonvel-bench-" + std::to_string(::getpid()) + ".ini");
    return path;
}

// Has to run before the session is created. The file is written once per process, but the variable
// is set on each call and replaces a value from the user's environment.
void UseBenchIni() {
    if (!std::filesystem::exists(BenchIni())) {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the engine can open it.
        std::ofstream(BenchIni()) << "[default]\nWaveBlockLen=4096\nSamplesPerSec=44\n";
    }
    ::setenv("SONVEL_INI", BenchIni().c_str(), 1);
}

// The same sounds widened to 16 bits, as a 16-bit session loads them.
const std::vector<std::vector<std::uint8_t>>& LoopSounds16() {
    static const auto sounds = [] {
        std::vector<std::vector<std::uint8_t>> data;
        for (const auto& narrow : LoopSounds()) {
            std::vector<std::uint8_t> wide;
            for (const std::uint8_t b : narrow) {
                // Moves the midpoint from 128 to 0 and scales by 256, then stores the low byte
                // first: 158 becomes 7680, stored as 0, 30, and 98 becomes -7680, stored as 0,
                // 226. The sound lasts as long as before in twice the bytes.
                const auto v = static_cast<std::uint16_t>((b - 128) * 256);
                wide.push_back(static_cast<std::uint8_t>(v));
                wide.push_back(static_cast<std::uint8_t>(v >> 8));
            }
            data.push_back(std::move(wide));
        }
        return data;
    }();
    return sounds;
}

// Makes two separate allocations, the record and its samples. The caller owns both and must free
// the samples first, since the record holds the only pointer to them.
WaveRecord* MakeWave(const std::vector<std::uint8_t>& bytes) {
    // Zeroed memory gives the fields that are not set below a defined value of zero.
    auto* wave = static_cast<WaveRecord*>(platform::GlobalAllocLock(
        platform::GMEM_ZEROINIT | platform::GMEM_SHARE, sizeof(WaveRecord)));
    wave->data =
        static_cast<std::uint8_t*>(platform::GlobalAllocLock(platform::GMEM_SHARE, bytes.size()));
    std::memcpy(wave->data, bytes.data(), bytes.size());
    wave->length = static_cast<std::int32_t>(bytes.size());
    std::strcpy(wave->name, "bench");
    return wave;
}

// The engine offline: each iteration the virtual device plays one block and the
// engine's notice handler mixes and writes the next, as in a running program. The
// second argument is every channel's gain in hundredths.
void RunEngine(benchmark::State& state, bool sixteenBit) {
    // The first argument is how many channels play. All kChannelCount channels are opened whatever
    // it says, so a run with one channel still has the silent ones open.
    const int channels = static_cast<int>(state.range(0));
    const double gain = static_cast<double>(state.range(1)) / 100.0;
    // The INI and the virtual device must be in place before SonvelConfigureInit, so that the
    // session starts with this block length and never on real hardware.
    UseBenchIni();
    va::Install({va::Device{}});
    SessionConfig config{sizeof(SessionConfig),
                         ConfigStereo | ConfigSampleRate | (sixteenBit ? ConfigSixteenBit : 0u), 2,
                         44};
    MixSession* session = SonvelConfigureInit(&config);
    SonvelActivate(session, true);
    SonvelOpenChannel(session, kChannelCount, OpenFirstChannels);
    // 100 / 100.0 is exactly 1, so the comparison is reliable. At full volume the gain call is
    // left out altogether and the channels keep the gains they were opened with.
    if (gain != 1) {
        SonvelSetChannelGains(session, 0, static_cast<float>(gain), static_cast<float>(gain),
                              EveryChannel);
    }
    std::vector<WaveRecord*> waves;
    for (int ch = 0; ch < channels; ++ch) {
        const auto& sounds = sixteenBit ? LoopSounds16() : LoopSounds();
        waves.push_back(MakeWave(sounds[static_cast<std::size_t>(ch)]));
        // Endless loops keep every channel sounding however many iterations the library decides to
        // run.
        PlayParams params{sizeof(PlayParams), session, ch, waves.back(), nullptr, 0, kEndlessLoops};
        SonvelPlay(&params);
    }
    for (int i = 0; i < 8; ++i) {  // every channel sounding before timing starts
        va::Play(kBlock);
        platform::DispatchPendingMessages();
    }
    for (auto _ : state) {
        // One iteration is one block: playing it posts the notice, and dispatching that notice
        // makes the engine mix the next. Without the dispatch nothing would be mixed and the
        // device would run out of blocks.
        va::Play(kBlock);
        platform::DispatchPendingMessages();
        va::ClearPlayed();
    }
    state.SetBytesProcessed(state.iterations() * kBlock);
    // The counter holds seconds of sound, which kIsRate divides by the time spent. A 16-bit block
    // counts for half, about 0.0232 s.
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kBlockSeconds / (sixteenBit ? 2 : 1),
        benchmark::Counter::kIsRate);
    // The channels are still looping over the waves, so the session must be closed before their
    // memory is freed.
    SonvelCloseSession(session);
    for (WaveRecord* wave : waves) {
        platform::GlobalUnlockFree(wave->data);
        platform::GlobalUnlockFree(wave);
    }
    // Messages left over from the closed session are handled here, while the virtual device is
    // still installed, so that they do not reach the next benchmark.
    platform::DispatchPendingMessages();
    va::Uninstall();
}

void BM_Engine(benchmark::State& state) { RunEngine(state, false); }
// Arguments are channels, then gain in hundredths. The summary reads BM_Engine/8/100 and
// BM_Engine/8/50.
BENCHMARK(BM_Engine)->Args({1, 100})->Args({8, 100})->Args({8, 50});

// 16-bit stereo at 44100 Hz: a 4096-byte block holds half the time of an 8-bit one.
void BM_Engine16(benchmark::State& state) { RunEngine(state, true); }
BENCHMARK(BM_Engine16)->Args({8, 100})->Args({8, 50});

void RunSdlMixer(benchmark::State& state, int bits) {
    const int channels = static_cast<int>(state.range(0));
    const double volume = static_cast<double>(state.range(1)) / 100.0;
    const auto& all = bits == 16 ? LoopSounds16() : LoopSounds();
    // Copies the first sounds of the set, so the count must not exceed the number LoopSounds
    // builds.
    std::vector<std::vector<std::uint8_t>> sounds(all.begin(), all.begin() + channels);
    std::string why;
    auto mixer = bench_peers::SdlMixer::Open(sounds, kBlock, why, volume, bits);
    // If the mixer cannot be opened, the benchmark is marked as failed with the reason.
    // SummaryReporter skips such runs, and the summary treats this one as not run.
    if (!mixer) {
        state.SkipWithError(why.c_str());
        return;
    }
    std::vector<std::uint8_t> out(kBlock);
    for (auto _ : state) {
        mixer->Mix(out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBlock);
    // The same measure as in RunEngine: bits / 8 is 1 or 2, so a 16-bit block again counts as half
    // the time.
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBlockSeconds / (bits / 8),
                           benchmark::Counter::kIsRate);
}

void BM_SdlMixer(benchmark::State& state) { RunSdlMixer(state, 8); }
BENCHMARK(BM_SdlMixer)->Args({8, 100})->Args({8, 50});

void BM_SdlMixer16(benchmark::State& state) { RunSdlMixer(state, 16); }
BENCHMARK(BM_SdlMixer16)->Args({8, 100})->Args({8, 50});

// The platform alone: a block written, played by the virtual device, its notice posted
// and dispatched to a procedure that writes it again. Compare with one memcpy of it.
platform::WAVEHDR* g_rewrite = nullptr;
// Global, like g_rewrite, because the window procedure has no parameter for them. BM_PlatformBlock
// sets both before its first write, so they are valid when the first notice arrives.
platform::HWAVEOUT g_device = nullptr;

// Hands the same block back as soon as it is reported done, with no mixing, so the loop in
// BM_PlatformBlock measures only the platform's share.
platform::LRESULT RewriteProc(platform::HWND window, platform::UINT message,
                              platform::WPARAM wParam, platform::LPARAM lParam) {
    if (message == platform::MM_WOM_DONE) {
        platform::WaveOutWrite(g_device, g_rewrite, sizeof(platform::WAVEHDR));
        return 0;
    }
    return platform::DefWindowProc(window, message, wParam, lParam);
}

void BM_PlatformBlock(benchmark::State& state) {
    va::Install({va::Device{}});
    // The library may call this function several times while it settles on an iteration count, but
    // a window class is registered only once per process, hence the static.
    static const bool registered = [] {
        platform::WNDCLASS wc{};
        wc.lpfnWndProc = RewriteProc;
        wc.lpszClassName = "SonvelBenchRewrite";
        return platform::RegisterClass(wc) != 0;
    }();
    (void)registered;
    platform::HWND window = platform::CreateWindowEx(0, "SonvelBenchRewrite", "", 0, 0, 0, 0, 0,
                                                     nullptr, 0, nullptr, nullptr);
    // 88200 bytes per second is 44100 frames of 2 bytes, one 8-bit sample for each of the two
    // channels.
    const PCMWAVEFORMAT format{1, 2, 44100, 88200, 2, 8};
    platform::WaveOutOpen(&g_device, 0, &format, window, 0, platform::CALLBACK_WINDOW);
    std::vector<std::uint8_t> samples(kBlock, 128);
    platform::WAVEHDR header{};
    header.lpData = reinterpret_cast<char*>(samples.data());
    header.dwBufferLength = kBlock;
    g_rewrite = &header;
    // A header must be prepared before it is written. It and the samples are locals the device
    // refers to, so they have to stay in place until the reset below.
    platform::WaveOutPrepareHeader(g_device, &header, sizeof header);
    // This write starts the cycle; from here on RewriteProc queues the block again after each
    // notice, so the next Play finds one waiting.
    platform::WaveOutWrite(g_device, &header, sizeof header);
    for (auto _ : state) {
        va::Play(kBlock);
        platform::DispatchPendingMessages();
        va::ClearPlayed();
    }
    state.SetBytesProcessed(state.iterations() * kBlock);
    // The order matters: the reset takes back the block still queued, without which it could be
    // neither unprepared nor the device closed. No messages are dispatched in between, so
    // RewriteProc does not queue it again. The window goes last because the device sends its
    // notices there.
    platform::WaveOutReset(g_device);
    platform::WaveOutUnprepareHeader(g_device, &header, sizeof header);
    platform::WaveOutClose(g_device);
    platform::DestroyWindow(window);
    va::Uninstall();
}
BENCHMARK(BM_PlatformBlock);

// Keeps each benchmark's time per iteration, in nanoseconds, for the summary: the
// median when repeated (--benchmark_repetitions=N), else the one run.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Called by the library as results come in, possibly several times per benchmark. The base
    // class prints the usual lines, and the loop then stores one figure per name.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // Drops the other aggregates, such as mean and standard deviation, which would
            // otherwise overwrite the time under the same name.
            if (run.run_type != Run::RT_Iteration && !median) continue;
            // The run name carries no aggregate suffix, so single runs and their median share one
            // key.
            const std::string name = run.run_name.str();
            // Once a median is stored, a single run cannot replace it. Without a median, the
            // latest run wins.
            if (!median && medians_.count(name) != 0) continue;
            if (median) medians_.insert(name);
            // The multiplier is units per second: 1e3 for milliseconds gives a factor of 1e6, so
            // 2.5 ms is stored as 2500000 ns.
            const double toNs = 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            ns[name] = run.GetAdjustedRealTime() * toNs;
        }
    }
    // Nanoseconds per iteration by benchmark name, handed to PrintSummary after the run.
    std::map<std::string, double> ns;

private:
    // Names whose entry in ns is a median.
    std::set<std::string> medians_;
};

void PrintSummary(const std::map<std::string, double>& ns) {
    // A benchmark that was filtered out or failed yields 0, which the tests below take as "not
    // run" before they divide.
    const auto get = [&](const std::string& name) {
        const auto it = ns.find(name);
        return it == ns.end() ? 0.0 : it->second;
    };
    std::printf("\nKernel, 8-bit inputs into a %d-byte block, ns per output byte:\n", kBlock);
    std::printf(
        "| inputs | MixRun | with gains | SDL_MixAudioFormat per input | memcpy of the input "
        "bytes | MixRun / memcpy | with gains / memcpy | SDL / MixRun |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (int n : {2, 4, 8}) {
        const std::string arg = "/" + std::to_string(n);
        // Time per iteration over the 4096 output bytes: 409.6 ns would print as 0.100.
        const double mix = get("BM_MixRun" + arg) / kBlock;
        const double gains = get("BM_MixGains" + arg) / kBlock;
        const double sdl = get("BM_SdlMixAudioFormat" + arg) / kBlock;
        const double copy = get("BM_Memcpy" + arg) / kBlock;
        // The first two ratios are costs relative to the copy, so lower is better; in the last, a
        // value above 1 means MixRun is faster than SDL. A ratio without its divisor prints as 0.
        std::printf("| %d | %.3f | %.3f | %.3f | %.3f | %.2f | %.2f | %.1f |\n", n, mix, gains, sdl,
                    copy, copy > 0 ? mix / copy : 0, copy > 0 ? gains / copy : 0,
                    mix > 0 ? sdl / mix : 0);
    }
    std::printf("\nKernel, 16-bit inputs into a %d-byte block (%d samples), ns per output byte:\n",
                kBlock, kBlock / 2);
    std::printf(
        "| inputs | MixRun16 | with gains | memcpy of the input bytes | MixRun16 / memcpy | with "
        "gains / memcpy |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (int n : {2, 4, 8}) {
        const std::string arg = "/" + std::to_string(n);
        // Still divided by bytes, not by the 2048 samples, so these figures can be set beside the
        // 8-bit table.
        const double mix = get("BM_MixRun16" + arg) / kBlock;
        const double gains = get("BM_MixGains16" + arg) / kBlock;
        const double copy = get("BM_Memcpy" + arg) / kBlock;
        std::printf("| %d | %.3f | %.3f | %.3f | %.2f | %.2f |\n", n, mix, gains, copy,
                    copy > 0 ? mix / copy : 0, copy > 0 ? gains / copy : 0);
    }
    const double engine = get("BM_Engine/8/100");
    const double peer = get("BM_SdlMixer/8/100");
    const double engineHalf = get("BM_Engine/8/50");
    const double peerHalf = get("BM_SdlMixer/8/50");
    std::printf("\nWhole block, 8 looping channels, 44100 Hz stereo, %d-byte blocks:\n", kBlock);
    std::printf("| mixer | us per block | MB/s | x real time |\n|---|---|---|---|\n");
    const auto row = [](const char* name, double t) {
        // Keeps a missing result from being divided by below.
        if (t <= 0) {
            std::printf("| %s | (not run) | | |\n", name);
            return;
        }
        // Bytes per nanosecond times 1000 is MB/s. With t = 2000 ns the row reads 2.00 us, 2048
        // MB/s and 23220 times real time.
        std::printf("| %s | %.2f | %.0f | %.0f |\n", name, t / 1e3, kBlock / t * 1e3,
                    kBlockSeconds * 1e9 / t);
    };
    row("engine on the virtual device", engine);
    row("SDL_mixer's mixing callback", peer);
    row("engine, every channel at gain 0.5", engineHalf);
    row("SDL_mixer, Mix_Volume at half", peerHalf);
    // Both times are for a block of the same size, so the peer's time over the engine's is the
    // engine's speed advantage.
    if (engine > 0 && peer > 0) std::printf("engine is %.1fx SDL_mixer's speed\n", peer / engine);
    const double engine16Half = get("BM_Engine16/8/50");
    const double peer16Half = get("BM_SdlMixer16/8/50");
    if (engine16Half > 0 && peer16Half > 0) {
        std::printf(
            "16-bit stereo at half volume: engine %.2f us, SDL_mixer %.2f us per %d-byte block; "
            "engine is %.1fx SDL_mixer's speed\n",
            engine16Half / 1e3, peer16Half / 1e3, kBlock, peer16Half / engine16Half);
    }
    const double engine16 = get("BM_Engine16/8/100");
    if (engine16 > 0) {
        // kBlockSeconds is halved because a 16-bit block holds half the time of an 8-bit one.
        std::printf(
            "16-bit stereo, 8 looping channels: %.2f us per %d-byte block, %.0f x real time\n",
            engine16 / 1e3, kBlock, kBlockSeconds / 2 * 1e9 / engine16);
    }
    const double peer16 = get("BM_SdlMixer16/8/100");
    if (engine16 > 0 && peer16 > 0) {
        std::printf(
            "16-bit stereo at unity: SDL_mixer %.2f us; engine is %.1fx SDL_mixer's speed\n",
            peer16 / 1e3, peer16 / engine16);
    }
    if (engineHalf > 0 && peerHalf > 0)
        std::printf("at half volume, engine is %.1fx SDL_mixer's speed\n", peerHalf / engineHalf);
    const double block = get("BM_PlatformBlock");
    const double copy1 = get("BM_Memcpy/1");
    // No ratio is formed here, so a benchmark that was not run simply prints as 0.
    std::printf(
        "\nPlatform, one block written, played and handed back: %.0f ns (one memcpy of it: %.0f "
        "ns)\n",
        block, copy1);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize takes the flags it knows out of argv; anything left over ends the program with
    // status 1 before a benchmark runs or the INI is written.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Must come after the run, which is what fills reporter.ns.
    PrintSummary(reporter.ns);
    // When a filter left out the engine benchmarks the file was never written; remove then just
    // returns false.
    std::filesystem::remove(BenchIni());
    benchmark::Shutdown();
    return 0;
}
