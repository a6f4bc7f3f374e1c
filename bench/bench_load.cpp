// Load time of a 10 s recording at 48 kHz, 16-bit stereo, into a 44100 Hz stereo
// session: whole-number ratios (the default; 48000/44100 rounds to 1, so frames are
// copied) against exact-rate conversion. Loading happens once per wave, never while
// mixing, so milliseconds are fine; it should stay well below the sound's own length.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "load_support.h"

namespace {

using namespace sonvel;

void Put(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A RIFF WAVE image of a two-tone stereo recording.
std::vector<std::uint8_t> Recording(std::uint32_t rate, std::uint32_t frames) {
    const std::uint32_t dataBytes = frames * 4;
    std::vector<std::uint8_t> image;
    image.reserve(44 + dataBytes);
    image.insert(image.end(), {'R', 'I', 'F', 'F'});
    Put(image, 36 + dataBytes, 4);
    image.insert(image.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put(image, 16, 4);
    Put(image, 1, 2);
    Put(image, 2, 2);
    Put(image, rate, 4);
    Put(image, rate * 4, 4);
    Put(image, 4, 2);
    Put(image, 16, 2);
    image.insert(image.end(), {'d', 'a', 't', 'a'});
    Put(image, dataBytes, 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = 2 * std::numbers::pi * i / rate;
        Put(image, static_cast<std::uint16_t>(static_cast<std::int16_t>(20000 * std::sin(440 * t))),
            2);
        Put(image, static_cast<std::uint16_t>(static_cast<std::int16_t>(20000 * std::sin(660 * t))),
            2);
    }
    return image;
}

void BM_LoadTenSeconds48kStereoTo44100(benchmark::State& state) {
    const bool exact = state.range(0) != 0;
    const bench::StereoSession session(exact);
    std::vector<std::uint8_t> image = Recording(48000, 480000);
    bench::LoadImageEachIteration(state, session.get(), image);
    state.SetLabel(exact ? "exact rate" : "whole ratios");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.size()));
}
BENCHMARK(BM_LoadTenSeconds48kStereoTo44100)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
