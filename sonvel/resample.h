// Exact-ratio sample-rate conversion through libsoxr, for the opt-in rate step
// (ConvertSampleRateExact in engine_state.h). Kept apart so that the rest of the engine
// never sees libsoxr's header.
#pragma once

#include <cstddef>

struct soxr;

namespace sonvel {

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
