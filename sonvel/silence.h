// The silence of 8-bit unsigned samples: the midpoint that the mixer sums around and
// every conversion to 8 bits centres on.
#pragma once

namespace sonvel {

inline constexpr int kSilence = 128;

}  // namespace sonvel
