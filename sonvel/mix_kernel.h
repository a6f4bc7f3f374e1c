// The block mixing kernel: the sum of 8-bit unsigned inputs around their midpoint 128,
// clamped once to 0..255, with no scaling. MixRun (engine_state.h) uses the fastest
// kind this processor runs; each kind is reachable here so that tests can hold every
// one to the plain loop byte for byte.
#pragma once

#include <cstdint>

namespace sonvel::mix_kernel {

// inputs[0..count-1], count 2..8, each `length` bytes; none may overlap `destination`.
using Kernel = void (*)(std::uint8_t* destination, const std::uint8_t* const* inputs, int count,
                        std::uint32_t length);

void MixScalar(std::uint8_t* destination, const std::uint8_t* const* inputs, int count,
               std::uint32_t length);
// SSE2 (the x86-64 baseline) and AVX2; null where the build or the processor lacks them.
Kernel Sse2Kernel();
Kernel Avx2Kernel();
// What MixRun uses: AVX2 where the processor has it, else SSE2, else the plain loop.
Kernel BestKernel();

}  // namespace sonvel::mix_kernel
