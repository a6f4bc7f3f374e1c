// The simple sound service: only "stop whatever it plays" is used.
#pragma once

#include <cstdint>

namespace platform {

constexpr std::uint32_t SND_SYNC = 0;

// With a null name, stops any sound of the simple service. Nothing here plays such
// sounds, so there is never anything to stop; returns true.
bool SndPlaySound(const char* name, std::uint32_t flags);

}  // namespace platform
