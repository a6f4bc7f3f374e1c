// Encodes pictures as 24-bit uncompressed Windows bitmaps.
#pragma once

#include <cstdint>
#include <vector>

namespace pelkimo::media {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// `pixels` holds width * height colours, row by row from the top. The file stores the
// rows bottom-up in blue-green-red order, each padded to a multiple of four bytes.
std::vector<std::uint8_t> EncodeBmp24(int width, int height, const std::vector<Rgb>& pixels);

}  // namespace pelkimo::media
