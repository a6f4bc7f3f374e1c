// Exact-rate conversion: pitch, duration and level kept at every rate, no aliasing, no
// clipping. Its failure sweeps run with the loader's (test_wave_loader.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "sonvel/engine_state.h"
#include "sonvel/messages.h"
#include "sonvel/platform/memory.h"
#include "sonvel/platform/test_hooks.h"
#include "sonvel/resample.h"

namespace {

using platform::PCMWAVEFORMAT;
using sonvel::RateConversion;
using Bytes = std::vector<std::uint8_t>;
namespace hooks = platform::test_hooks;

constexpr double kPi = std::numbers::pi;
constexpr double kAmplitude = 0.9;  // of full scale: room for the filter's ringing

PCMWAVEFORMAT Format(int bits, int channels, std::uint32_t rate) {
    const auto blockAlign = static_cast<std::uint16_t>(channels * bits / 8);
    return PCMWAVEFORMAT{1,          static_cast<std::uint16_t>(channels), rate, rate * blockAlign,
                         blockAlign, static_cast<std::uint16_t>(bits)};
}

// 16-bit interleaved frames with a sine of its own frequency in each channel, as a
// recording would hold them.
Bytes SinePcm16(std::uint32_t rate, std::size_t frames, const std::vector<double>& hertz) {
    Bytes bytes;
    bytes.reserve(frames * hertz.size() * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        for (double f : hertz) {
            const long s = std::lround(kAmplitude * 32767 *
                                       std::sin(2 * kPi * f * static_cast<double>(i) / rate));
            const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(s));
            bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(u >> 8));
        }
    }
    return bytes;
}

std::uint8_t* GlobalCopy(const Bytes& bytes) {
    auto* block = static_cast<std::uint8_t*>(
        platform::GlobalAllocLock(platform::GMEM_MOVEABLE | platform::GMEM_SHARE, bytes.size()));
    std::copy(bytes.begin(), bytes.end(), block);
    return block;
}

// Converts a copy of `bytes` and hands back the result (the chain's buffers released).
Bytes Convert(const PCMWAVEFORMAT& source, const PCMWAVEFORMAT& target, const Bytes& bytes,
              RateConversion rate = RateConversion::Exact) {
    std::int32_t length = static_cast<std::int32_t>(bytes.size());
    std::uint8_t* output =
        sonvel::ConvertWaveFormat(target, source, GlobalCopy(bytes), length, rate);
    Bytes result(output, output + length);
    platform::GlobalUnlockFree(output);
    return result;
}

// One channel of interleaved bytes, as levels around silence.
std::vector<double> Channel(const Bytes& bytes, int channels, int channel, std::size_t skip,
                            std::size_t count) {
    const auto width = static_cast<std::size_t>(channels), at = static_cast<std::size_t>(channel);
    std::vector<double> levels;
    for (std::size_t i = skip; i < skip + count && (i * width + at) < bytes.size(); ++i) {
        levels.push_back(bytes[i * width + at] - 128.0);
    }
    return levels;
}

// Frequency from the rising zero crossings, each placed by linear interpolation; an
// offset from silence moves every rising crossing alike and so cancels.
double MeasuredHertz(const std::vector<double>& x, double rate) {
    double first = -1, last = -1;
    int crossings = 0;
    for (std::size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double at = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0) first = at;
            last = at;
            ++crossings;
        }
    }
    return crossings < 2 ? 0 : (crossings - 1) * rate / (last - first);
}

// Amplitude of one frequency through a Blackman-Harris window (Goertzel): the window's
// side lobes lie below -90 dB, so a strong tone does not hide a weak one nearby.
class Spectrum {
public:
    Spectrum(std::vector<double> x, double rate) : x_(std::move(x)), rate_(rate) {
        const double n = static_cast<double>(x_.size() - 1);
        for (std::size_t i = 0; i < x_.size(); ++i) {
            const double t = 2 * kPi * static_cast<double>(i) / n;
            x_[i] *= 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) -
                     0.01168 * std::cos(3 * t);
        }
    }
    double Amplitude(double hertz) const {
        const double w = 2 * kPi * hertz / rate_;
        const double coefficient = 2 * std::cos(w);
        double s1 = 0, s2 = 0;
        for (double v : x_) {
            const double s0 = v + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        return std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coefficient * s1 * s2));
    }
    double Decibels(double hertz, double reference) const {
        return 20 * std::log10(std::max(Amplitude(hertz), 1e-30) / reference);
    }

private:
    std::vector<double> x_;
    double rate_;
};

// --- Pitch, duration and level -----------------------------------------------------

TEST(ExactRate, OneKilohertzKeepsPitchDurationAndLevelAtEveryRate) {
    constexpr double kSeconds = 0.5;
    // Half-way through a 16-bit sample the high byte changes: the width step cuts, so
    // the 8-bit source peaks at 128 + 115 and 128 - 116.
    const double sourcePeak = std::floor(kAmplitude * 32767 / 256);
    for (std::uint32_t sourceRate : {8000u, 16000u, 32000u, 48000u, 96000u}) {
        for (std::uint32_t sessionRate : {11025u, 22050u, 44100u}) {
            SCOPED_TRACE(std::to_string(sourceRate) + " Hz to " + std::to_string(sessionRate) +
                         " Hz");
            const auto frames = static_cast<std::size_t>(kSeconds * sourceRate);
            const Bytes out = Convert(Format(16, 1, sourceRate), Format(8, 1, sessionRate),
                                      SinePcm16(sourceRate, frames, {1000}));

            EXPECT_LE(std::abs(static_cast<double>(out.size()) - kSeconds * sessionRate), 1.0);
            // Away from the filter's ramps at both ends.
            const auto edge = static_cast<std::size_t>(0.05 * sessionRate);
            const std::vector<double> steady = Channel(out, 1, 0, edge, out.size() - 2 * edge);
            EXPECT_NEAR(MeasuredHertz(steady, sessionRate), 1000.0, 1.0);
            const auto [low, high] = std::minmax_element(out.begin(), out.end());
            EXPECT_GT(*low, 0) << "clipped";
            EXPECT_LT(*high, 255) << "clipped";
            const auto [quietest, loudest] = std::minmax_element(steady.begin(), steady.end());
            EXPECT_NEAR(*loudest, sourcePeak, 1.5);
            EXPECT_NEAR(*quietest, -sourcePeak - 1, 1.5);
        }
    }
}

TEST(ExactRate, StereoChannelsKeepTheirOwnTones) {
    const Bytes out =
        Convert(Format(16, 2, 48000), Format(8, 2, 44100), SinePcm16(48000, 24000, {1000, 1500}));
    ASSERT_EQ(out.size(), 2u * 22050);
    EXPECT_NEAR(MeasuredHertz(Channel(out, 2, 0, 2205, 17640), 44100), 1000.0, 1.0);
    EXPECT_NEAR(MeasuredHertz(Channel(out, 2, 1, 2205, 17640), 44100), 1500.0, 1.5);
}

TEST(ExactRate, SixteenBitOutputKeepsEachChannelsToneAndFullPrecision) {
    const Bytes out =
        Convert(Format(16, 2, 48000), Format(16, 2, 44100), SinePcm16(48000, 24000, {1000, 1500}));
    ASSERT_EQ(out.size(), 4u * 22050);
    for (int channel : {0, 1}) {
        std::vector<double> steady;
        for (std::size_t i = 2205; i < 2205 + 17640; ++i) {
            const std::size_t at = 4 * i + 2 * static_cast<std::size_t>(channel);
            steady.push_back(static_cast<std::int16_t>(
                static_cast<std::uint16_t>(out[at] | (out[at + 1] << 8))));
        }
        EXPECT_NEAR(MeasuredHertz(steady, 44100), channel == 0 ? 1000.0 : 1500.0, 1.0);
        // Within a few steps of 16 bits, where 8 bits would be 128 steps off.
        const auto [quietest, loudest] = std::minmax_element(steady.begin(), steady.end());
        EXPECT_NEAR(*loudest, kAmplitude * 32767, 40);
        EXPECT_NEAR(*quietest, -kAmplitude * 32767, 40);
    }
}

TEST(ExactRate, SourcesAtWholeRatiosAreFilteredNotAveraged) {
    // 8 kHz at 22050 Hz lies above the 5512 Hz that 11025 Hz can hold: averaging pairs
    // folds it down to 3025 Hz at 41 % of its level; the resampler removes it.
    const Bytes source = SinePcm16(22050, 22050, {8000});
    const PCMWAVEFORMAT from = Format(16, 1, 22050);
    const PCMWAVEFORMAT to = Format(8, 1, 11025);
    const Bytes averaged = Convert(from, to, source, RateConversion::WholeRatios);
    const Bytes filtered = Convert(from, to, source, RateConversion::Exact);
    ASSERT_EQ(filtered.size(), averaged.size());
    const auto swing = [](const Bytes& b) {
        const auto [low, high] = std::minmax_element(b.begin() + 500, b.end() - 500);
        return *high - *low;
    };
    EXPECT_GT(swing(averaged), 80);
    EXPECT_LE(swing(filtered), 2) << "only rounding may remain";
}

// --- Aliasing ----------------------------------------------------------------------

// Where a resampler from 48000 to 22050 Hz can put products of a 10 kHz tone: the two
// rates share a period of 1/150 s, so every product lies 150 Hz apart from the tone or
// from its mirror, i.e. at 50 or 100 modulo 150 Hz.
std::vector<double> AliasFrequencies() {
    std::vector<double> list;
    for (int f = 50; f < 11025; f += 50) {
        if ((f % 150 == 50 || f % 150 == 100) && f != 10000) list.push_back(f);
    }
    return list;
}

constexpr std::size_t kWindow = 65536;  // 3 s at 22050 Hz: bins of 0.34 Hz

TEST(ExactRate, TenKilohertzAt48kIntoSessionRate22050HasNoAliasing) {
    constexpr std::size_t kSourceFrames = 4 * 48000;
    constexpr std::size_t kSkip = 4096;  // the filter's ramp at the start
    const std::vector<double> aliases = AliasFrequencies();

    // The resampler alone, in float, without any rounding to 8 bits: what it can do.
    {
        std::vector<float> in(kSourceFrames);
        for (std::size_t i = 0; i < in.size(); ++i) {
            in[i] = static_cast<float>(
                kAmplitude * std::sin(2 * kPi * 10000.0 * static_cast<double>(i) / 48000));
        }
        std::vector<float> out(kSkip + kWindow);
        sonvel::RateResampler resampler;
        ASSERT_TRUE(resampler.Open(48000, 22050, 1));
        // Fed whole; the filter's delay holds some output back until the input ends.
        std::size_t used = 0, made = 0, moreMade = 0;
        ASSERT_TRUE(resampler.Process(in.data(), in.size(), used, out.data(), out.size(), made));
        ASSERT_TRUE(
            resampler.Process(nullptr, 0, used, out.data() + made, out.size() - made, moreMade));
        ASSERT_EQ(made + moreMade, out.size());
        const Spectrum spectrum(std::vector<double>(out.begin() + kSkip, out.end()), 22050);
        const double tone = spectrum.Amplitude(10000);
        double worst = -300;
        for (double f : aliases) worst = std::max(worst, spectrum.Decibels(f, tone));
        RecordProperty("float_worst_alias_db", std::to_string(worst));
        EXPECT_LT(worst, -90.0) << "the resampler leaves room below the 8-bit floor";
    }

    // Through the load path, 8 bits in and out. 8-bit rounding noise spread over a
    // 65536-point window lies near -95 dB a bin, but a tone that repeats exactly puts
    // its rounding error on lines: the 8-bit source repeats every 24 frames (lines on
    // 2 kHz multiples, which are part of the input and must pass), the output every 441
    // frames (lines on 50 Hz multiples, the alias grid itself). What is measured is
    // thus aliasing plus the output's own rounding, on every grid point that the input
    // leaves empty.
    {
        const Bytes out = Convert(Format(16, 1, 48000), Format(8, 1, 22050),
                                  SinePcm16(48000, kSourceFrames, {10000}));
        ASSERT_GE(out.size(), kSkip + kWindow);
        const Spectrum spectrum(Channel(out, 1, 0, kSkip, kWindow), 22050);
        const double tone = spectrum.Amplitude(10000);
        // The window's coherent gain is 0.35875: a kept tone reads A·N·0.35875/2.
        const double expected = kAmplitude * 128 * kWindow * 0.35875 / 2;
        EXPECT_NEAR(20 * std::log10(tone / expected), 0.0, 0.5) << "10 kHz lies in the passband";
        double worst = -300;
        for (double f : aliases) {
            if (static_cast<int>(f) % 2000 != 0)
                worst = std::max(worst, spectrum.Decibels(f, tone));
        }
        RecordProperty("eight_bit_worst_alias_db", std::to_string(worst));
        EXPECT_LT(worst, -60.0);
    }
}

// --- Failures ------------------------------------------------------------------------

TEST(ExactRate, RefusesWhatTheRateStepRefusesAndPassesEqualRatesThrough) {
    const long live = hooks::LiveAllocations();
    std::uint8_t* buffer = GlobalCopy({1, 2, 3, 4});
    std::int32_t length = 4;
    const long calls = hooks::AllocationCalls();
    EXPECT_EQ(sonvel::ConvertSampleRateExact(buffer, 22050, 22050, length, 2, 1), buffer);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(hooks::AllocationCalls(), calls);
    struct Refusal {
        std::uint32_t sourceRate;
        std::int32_t length;
        const char* message;
    } refusals[] = {
        {0, 4, sonvel::msg::FormatNotSupported},
        {999, 4, sonvel::msg::FormatNotSupported},     // below the lowest rate taken
        {768001, 4, sonvel::msg::FormatNotSupported},  // above the highest
        {0xFFFFFFFF, 4, sonvel::msg::FormatNotSupported},
        {48000, 2, sonvel::msg::OutOfMemory},  // two frames last less than half a frame at 11025
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.sourceRate);
        std::uint8_t* input = GlobalCopy(Bytes(static_cast<std::size_t>(r.length), 128));
        std::int32_t n = r.length;
        try {
            sonvel::ConvertSampleRateExact(input, r.sourceRate, 11025, n, 1, 1);
            ADD_FAILURE() << "no failure raised";
        } catch (const sonvel::ESonvelError& e) {
            EXPECT_EQ(std::string(e.what()), r.message);
        }
    }
    // The highest rate taken converts, to as many frames as its duration holds.
    std::int32_t n = 6966;  // 6966 frames at 768000 Hz last 100 frames at 11025
    std::uint8_t* highest = sonvel::ConvertSampleRateExact(
        GlobalCopy(Bytes(static_cast<std::size_t>(n), 128)), 768000, 11025, n, 1, 1);
    EXPECT_EQ(n, 100);
    platform::GlobalUnlockFree(highest);
    platform::GlobalUnlockFree(buffer);
    EXPECT_EQ(hooks::LiveAllocations(), live);
}

}  // namespace
