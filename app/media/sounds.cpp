/*
 * Computes three short sounds as float frames, each built from oscillators or noise under an
 * envelope. A synthesizer starts from a silent buffer, fills it sample by sample, fades its end
 * with Tail and only then calls Normalize, so the peak is measured on the finished signal and
 * intermediate mixes may have any level. Nothing is shared between calls, and the noise starts
 * from a fixed seed, so a sound comes out the same every time.
 */
#include "app/media/sounds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace pelkimo::media {

namespace {

constexpr float kTwoPi = 2 * std::numbers::pi_v<float>;

// Deterministic white noise in -1..1.
class Noise {
public:
    float Next() {
        // The unsigned state wraps modulo 2^32 by design. The top 24 bits, 0 to 16777215, fit a
        // float exactly; dividing by 2^23 gives 0 to just under 2, so the result includes -1 but
        // never reaches 1.
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<float>(state_ >> 8) / 8388608.0f - 1.0f;
    }

private:
    std::uint32_t state_ = 0x5EED1234u;
};

std::vector<std::vector<float>> Silence(std::size_t frames, std::size_t channels) {
    return std::vector<std::vector<float>>(frames, std::vector<float>(channels, 0.0f));
}

// Linear rise over `attack` seconds, then exponential fall with time constant `decay`.
float Envelope(float t, float attack, float decay) {
    // With an attack of zero this branch is not taken for t >= 0, so nothing is divided by zero.
    // One `decay` after the peak the level is about 0.37.
    if (t < attack) return t / attack;
    return std::exp(-(t - attack) / decay);
}

// A fade over the last few milliseconds so that no sound ends on a click.
float Tail(std::size_t i, std::size_t count, float rate) {
    const float fade = 0.006f * rate;
    // `i` must be below `count`, as the subtraction is unsigned. At 22050 Hz the fade spans about
    // 132 samples, and the last one, with 1 left, is scaled by about 0.008.
    const float left = static_cast<float>(count - i);
    return std::min(1.0f, left / fade);
}

// Square and triangle from their odd harmonics, kept below 8 kHz (and the Nyquist
// limit) so that the fanfare sounds round rather than buzzy.
float HarmonicLimit(float rate) { return std::min(rate / 2, 8000.0f); }

// `phase` is in radians and `freq` only decides how many harmonics are summed, so it must match
// the phase's speed and be above zero for the loop to end. At 1046.5 Hz the harmonics 1, 3, 5 and
// 7 are used, since the ninth would be at 9418 Hz.
float Square(float phase, float freq, float rate) {
    float sum = 0;
    for (int k = 1; static_cast<float>(k) * freq < HarmonicLimit(rate); k += 2)
        sum += std::sin(phase * static_cast<float>(k)) / static_cast<float>(k);
    return sum * 4 / std::numbers::pi_v<float>;
}

float Triangle(float phase, float freq, float rate) {
    float sum = 0;
    float sign = 1;
    // Harmonics alternate in sign and shrink with the square of k; the factor 8/π² then brings the
    // peak close to 1.
    for (int k = 1; static_cast<float>(k) * freq < HarmonicLimit(rate); k += 2, sign = -sign)
        sum += sign * std::sin(phase * static_cast<float>(k)) / static_cast<float>(k * k);
    return sum * 8 / (std::numbers::pi_v<float> * std::numbers::pi_v<float>);
}

}  // namespace

void Normalize(std::vector<std::vector<float>>& frames, float peak) {
    float loudest = 0;
    for (const auto& f : frames)
        for (float v : f) loudest = std::max(loudest, std::abs(v));
    // Silent or empty input has no peak to scale from, so it is left alone rather than divided by
    // zero.
    if (loudest <= 0) return;
    const float gain = peak / loudest;
    for (auto& f : frames)
        for (float& v : f) v *= gain;
}

Sound SynthesizeDigThud() {
    Sound s{{1, 22050, 16}, {}};
    // Must equal the rate in the format above: pitch and duration are computed from this one, but
    // playback follows the format.
    const float rate = 22050;
    const std::size_t count = static_cast<std::size_t>(0.25f * rate);
    s.frames = Silence(count, 1);
    Noise noise;
    float low = 0, lower = 0;
    float phase = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const float t = static_cast<float>(i) / rate;
        // Noise through two one-pole low-passes: the crunch of soil, not a hiss.
        const float cutoff = 0.18f * std::exp(-t / 0.08f) + 0.04f;
        low += cutoff * (noise.Next() - low);
        lower += cutoff * (low - lower);
        const float crunch = lower * 3.2f * Envelope(t, 0.002f, 0.035f);
        // The thump slides from 120 Hz down towards 50 Hz as it dies.
        const float freq = 50 + 70 * std::exp(-t / 0.04f);
        // Phase is accumulated because the frequency changes with each sample; sin(2π·freq·t)
        // would bend the pitch wrongly. After 0.04 s the frequency is about 76 Hz.
        phase += kTwoPi * freq / rate;
        const float thump = std::sin(phase) * Envelope(t, 0.003f, 0.06f);
        s.frames[i][0] = (0.55f * crunch + 0.8f * thump) * Tail(i, count, rate);
    }
    Normalize(s.frames, kPeakMinus3dB);
    return s;
}

Sound SynthesizeChime() {
    Sound s{{2, 11025, 8}, {}};
    const float rate = 11025;
    const std::size_t count = static_cast<std::size_t>(0.6f * rate);
    s.frames = Silence(count, 2);
    const float base = 1046.5f;  // C6
    struct Partial {
        float ratio, gain, decay, leftGain;
    };
    // Higher partials start quieter and die sooner, so the tone mellows as it rings. The highest,
    // 4186 Hz, stays below the Nyquist limit of 5512.5 Hz; a ratio of 6 would alias.
    const Partial partials[] = {{1, 1.0f, 0.22f, 0.55f},
                                {2, 0.5f, 0.14f, 0.45f},
                                {3, 0.28f, 0.09f, 0.6f},
                                {4, 0.16f, 0.06f, 0.4f}};
    for (std::size_t i = 0; i < count; ++i) {
        const float t = static_cast<float>(i) / rate;
        float left = 0, right = 0;
        for (const Partial& p : partials) {
            const float v =
                p.gain * std::sin(kTwoPi * base * p.ratio * t) * Envelope(t, 0.004f, p.decay);
            left += v * p.leftGain;
            // The two gains add up to 1, so `leftGain` moves a partial between the sides without
            // changing its total.
            right += v * (1 - p.leftGain);
        }
        const float tail = Tail(i, count, rate);
        s.frames[i][0] = left * tail;
        s.frames[i][1] = right * tail;
    }
    Normalize(s.frames, kPeakMinus3dB);
    return s;
}

Sound SynthesizeFanfare() {
    Sound s{{2, 44100, 16}, {}};
    const float rate = 44100;
    const std::size_t count = static_cast<std::size_t>(1.2f * rate);
    s.frames = Silence(count, 2);
    struct Note {
        float start, length, freq;
    };
    // G4 C5 E5 G5, a quick E5, then a long C6.
    const Note notes[] = {{0.00f, 0.13f, 392.00f}, {0.13f, 0.13f, 523.25f},
                          {0.26f, 0.13f, 659.26f}, {0.39f, 0.22f, 783.99f},
                          {0.61f, 0.11f, 659.26f}, {0.72f, 0.48f, 1046.50f}};
    for (const Note& n : notes) {
        const std::size_t first = static_cast<std::size_t>(n.start * rate);
        const std::size_t last =
            std::min(count, static_cast<std::size_t>((n.start + n.length) * rate));
        float phase = 0;
        for (std::size_t i = first; i < last; ++i) {
            const float t = static_cast<float>(i - first) / rate;
            const float remaining = n.length - t;
            // Quick attack, a little decay to a sustain, and a short release at the end.
            float env = std::min(1.0f, t / 0.008f) * (0.7f + 0.3f * std::exp(-t / 0.05f));
            // The release takes the last 30 ms, so a 0.13 s note starts to fall at 0.10 s. It
            // brings the level near zero before the next note restarts its phase at 0.
            env *= std::min(1.0f, remaining / 0.03f);
            phase += kTwoPi * n.freq / rate;
            const float square = Square(phase, n.freq, rate);
            const float triangle = Triangle(phase, n.freq, rate);
            // Half the phase and half the frequency give a voice one octave below the lead. The
            // lead then leans left and the bass right, with mirrored gains.
            const float bass = Triangle(phase * 0.5f, n.freq * 0.5f, rate);
            const float lead = 0.35f * square + 0.65f * triangle;
            s.frames[i][0] += env * (0.62f * lead + 0.38f * bass);
            s.frames[i][1] += env * (0.38f * lead + 0.62f * bass);
        }
    }
    for (std::size_t i = 0; i < count; ++i)
        for (float& v : s.frames[i]) v *= Tail(i, count, rate);
    Normalize(s.frames, kPeakMinus3dB);
    return s;
}

}  // namespace pelkimo::media
