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

}  // namespace sonvel::mix_kernel
