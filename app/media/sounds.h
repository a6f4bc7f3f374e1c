// The game's sounds, synthesised by code. Each returns frames of one sample per
// channel in -1..1, peaking near -3 dBFS.
#pragma once

#include <vector>

#include "app/media/wav_writer.h"

namespace pelkimo::media {

struct Sound {
    WavFormat format;
    std::vector<std::vector<float>> frames;
};

// The dig thud: a noise burst over a falling low thump (mono, 16-bit, 22050 Hz).
Sound SynthesizeDigThud();
// A bright chime: decaying harmonic partials, slightly wider on the right (stereo,
// 8-bit, 11025 Hz).
Sound SynthesizeChime();
// A little rising fanfare of six notes (stereo, 16-bit, 44100 Hz).
Sound SynthesizeFanfare();

// Scales every sample so that the loudest reaches `peak` (linear, 0..1).
void Normalize(std::vector<std::vector<float>>& frames, float peak);

constexpr float kPeakMinus3dB = 0.7079458f;

}  // namespace pelkimo::media
