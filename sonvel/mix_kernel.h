// The block mixing kernels: the sum of 8-bit unsigned inputs around their midpoint 128,
// clamped once to 0..255, and the sum of 16-bit signed little-endian inputs, clamped once
// to -32768..32767; neither scales. MixRun and MixRun16 (engine_state.h) use the fastest
// kind this processor runs; each kind is reachable here so that tests can hold every
// one to the plain loop byte for byte.
#pragma once

#include <cstdint>

namespace sonvel::mix_kernel {

// inputs[0..count-1], count 2..8, each `length` bytes; none may overlap `destination`.
// The 16-bit kinds take an even `length` (whole samples).
using Kernel = void (*)(std::uint8_t* destination, const std::uint8_t* const* inputs, int count,
                        std::uint32_t length);

void MixScalar(std::uint8_t* destination, const std::uint8_t* const* inputs, int count,
               std::uint32_t length);
// SSE2 (the x86-64 baseline) and AVX2; null where the build or the processor lacks them.
Kernel Sse2Kernel();
Kernel Avx2Kernel();
// What MixRun uses: AVX2 where the processor has it, else SSE2, else the plain loop.
Kernel BestKernel();

void MixScalar16(std::uint8_t* destination, const std::uint8_t* const* inputs, int count,
                 std::uint32_t length);
Kernel Sse2Kernel16();
Kernel Avx2Kernel16();
Kernel BestKernel16();

// The mix with gains: each input's offset from 128 scaled by its gain G (units of
// 1/16384, 0..16384), rounded to nearest (halves up), summed, and clamped once to 0..255:
// out = clamp(128 + sum of floor(((x - 128) * G + 8192) / 16384)). A gain of 16384 leaves
// the input as it is, so all-unity inputs give exactly what the kernels above give.
struct GainInput {
    const std::uint8_t* samples;
    const std::int16_t* ramp;  // a gain for every sample of the run, or null: `gains`
    std::int16_t gains[2];     // the gains of the run's even and odd samples
};

// inputs[0..count-1], count 1..8, each `length` bytes (and `length` ramp gains).
using GainKernel = void (*)(std::uint8_t* destination, const GainInput* inputs, int count,
                            std::uint32_t length);

void MixGainsScalar(std::uint8_t* destination, const GainInput* inputs, int count,
                    std::uint32_t length);
GainKernel Sse2GainKernel();
GainKernel Avx2GainKernel();
GainKernel BestGainKernel();

// The same for 16-bit signed little-endian samples: out = clamp(sum of floor((s * G +
// 8192) / 16384)) to -32768..32767. `length` is in bytes (even); ramps hold a gain per
// sample, and `gains` are those of the run's even and odd samples.
void MixGainsScalar16(std::uint8_t* destination, const GainInput* inputs, int count,
                      std::uint32_t length);
GainKernel Sse2GainKernel16();
GainKernel Avx2GainKernel16();
GainKernel BestGainKernel16();

}  // namespace sonvel::mix_kernel
