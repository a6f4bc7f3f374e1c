// Encodes sounds as PCM RIFF WAVE files.
#pragma once

#include <cstdint>
#include <vector>

namespace pelkimo::media {

struct WavFormat {
    std::uint16_t channels = 1;  // 1 or 2
    std::uint32_t samplesPerSec = 22050;
    std::uint16_t bitsPerSample = 16;  // 8 (unsigned) or 16 (signed)
};

// `frames[i]` holds one sample per channel in -1..1; values outside are clamped.
// Writes "RIFF" <size> "WAVE", a 16-byte "fmt " chunk (format tag 1) and "data".
std::vector<std::uint8_t> EncodeWav(const WavFormat& format,
                                    const std::vector<std::vector<float>>& frames);

}  // namespace pelkimo::media
