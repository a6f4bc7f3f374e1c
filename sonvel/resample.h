// Exact-ratio sample-rate conversion through libsoxr, for the opt-in rate step
// (ConvertSampleRateExact in engine_state.h). Kept apart so that the rest of the engine
// never sees libsoxr's header.
#pragma once

#include <cstddef>
#include <cstdint>

struct soxr;

namespace sonvel {

// The exact step widens 8-bit samples to full scale ±1 by this factor and feeds the
// resampler pieces of this many frames (small enough to keep the float scratch at
// 64 KiB for stereo, large enough that the per-call cost of libsoxr is lost in the
// work). The streamed conversion of decoded sources feeds it alike, so that both give
// the same bytes.
inline constexpr float kResampleScale = 128.0f;
inline constexpr std::size_t kResamplePieceFrames = 4096;

// 16-bit samples are widened by this factor.
inline constexpr float kResampleScale16 = 32768.0f;

// A resampled sample back to 8 or 16 bits: rounded to the nearest level, clipped, no
// dither.
std::uint8_t ResampledToByte(float sample);
std::int16_t ResampledToSample16(float sample);

// One resampler for interleaved float frames at full scale ±1. It is fed in pieces,
// keeps its filter state between them and is drained by feeding it no input.
class RateResampler {
public:
    RateResampler() = default;
    RateResampler(const RateResampler&) = delete;
    RateResampler& operator=(const RateResampler&) = delete;
    ~RateResampler();

    // False when libsoxr cannot make the resampler; nothing is held then.
    bool Open(double sourceRate, double targetRate, unsigned channels);

    // Takes up to `inFrames` frames from `in` (null: the input has ended, drain the
    // filter) and writes up to `outFrames` frames to `out`. False on failure.
    bool Process(const float* in, std::size_t inFrames, std::size_t& used, float* out,
                 std::size_t outFrames, std::size_t& made);

private:
    soxr* resampler_ = nullptr;
};

namespace test_hooks {
// The n-th call from now (1 = the next one) that opens or runs a resampler fails as
// libsoxr would report a failure; 0 disarms.
void FailNthResamplerCall(int n);
}  // namespace test_hooks

}  // namespace sonvel
