// How fast blocks are mixed: a 4096-byte block with 1, 2 and 8 sounding channels, and
// the saturating kernel on its own. The device must be fed well inside a block's play
// time (4096 bytes at 44100 Hz is 93 ms); mixing should take microseconds.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/memory.h"
#include "platform/virtual_wave_out.h"
#include "sonvel/engine_state.h"

namespace {

using namespace sonvel;

void BM_MixRun(benchmark::State& state) {
    const int inputs = static_cast<int>(state.range(0));
    std::vector<std::vector<std::uint8_t>> data(inputs, std::vector<std::uint8_t>(4096));
    for (int i = 0; i < inputs; ++i) {
        for (int k = 0; k < 4096; ++k) data[i][k] = static_cast<std::uint8_t>(k * (i + 3));
    }
    const std::uint8_t* table[kChannelCount] = {};
    for (int i = 0; i < inputs; ++i) table[i] = data[i].data();
    std::vector<std::uint8_t> out(4096);
    for (auto _ : state) {
        MixRun(out.data(), table, inputs, 4096);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_MixRun)->Arg(1)->Arg(2)->Arg(8);

void BM_FillBlock(benchmark::State& state) {
    platform::virtual_audio::Install({platform::virtual_audio::Device{}});
    const int channels = static_cast<int>(state.range(0));
    MixSession* session = SonvelInit();
    session->blockLength = 4096;
    SonvelOpenChannel(session, 0, OpenAllChannels);
    std::vector<std::uint8_t> samples(1000);
    for (std::size_t k = 0; k < samples.size(); ++k) samples[k] = static_cast<std::uint8_t>(k);
    WaveRecord wave{};
    wave.data = samples.data();
    wave.length = static_cast<std::int32_t>(samples.size());
    for (int ch = 0; ch < channels; ++ch) {
        PlayEntry* entry = TakeEntry();
        entry->params.loops = 0xFFFF;  // loops wrap inside every block
        entry->wave = &wave;
        entry->length = wave.length;
        entry->data = wave.data;
        entry->startPos = ch * 37;
        entry->endPos = kNeverPos;
        session->channels[ch] = entry;
    }
    auto block = std::make_unique<OutputBlock>();
    for (auto _ : state) {
        FillBlock(block.get(), false);
        benchmark::DoNotOptimize(block->samples);
    }
    state.SetBytesProcessed(state.iterations() * 4096);
    for (int ch = 0; ch < channels; ++ch) session->channels[ch] = nullptr;
    SonvelCloseSession(session);
    platform::virtual_audio::Uninstall();
}
BENCHMARK(BM_FillBlock)->Arg(1)->Arg(2)->Arg(8);

}  // namespace

BENCHMARK_MAIN();
