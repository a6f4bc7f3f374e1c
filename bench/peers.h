// The peers the mixer is measured against: SDL's own mixing routine and SDL_mixer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bench_peers {

// SDL_MixAudioFormat of one 8-bit input into `out` at full volume.
void MixU8(std::uint8_t* out, const std::uint8_t* input, std::size_t length);

// SDL_mixer on SDL's dummy driver, 44100 Hz stereo of `bits` (8 unsigned or 16 signed),
// the device paused, each sound looping on a channel of its own at `volume` (0..1,
// Mix_Volume); Mix runs its mixing callback directly.
class SdlMixer {
public:
    // Null (and the reason) when SDL_mixer is not built in or does not open.
    static std::unique_ptr<SdlMixer> Open(const std::vector<std::vector<std::uint8_t>>& sounds,
                                          int blockBytes, std::string& why, double volume = 1,
                                          int bits = 8);
    virtual ~SdlMixer() = default;
    virtual void Mix(std::uint8_t* out, int length) = 0;
};

}  // namespace bench_peers
