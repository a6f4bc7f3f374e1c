/*
 * Builds a complete bitmap in memory: it checks the pixel count, works out the padded row size,
 * then appends the file header, the info header and the rows in that order through one ByteSink.
 * The sizes in both headers are computed before the first byte is written, so nothing is patched
 * afterwards.
 */
#include "app/media/bmp_writer.h"

#include <stdexcept>

#include "app/media/byte_sink.h"

namespace pelkimo::media {

namespace {
constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::int32_t kPixelsPerMetre = 2835;  // 72 dpi
}  // namespace

std::vector<std::uint8_t> EncodeBmp24(int width, int height, const std::vector<Rgb>& pixels) {
    // The sign test comes first, so a negative size never reaches the unsigned product.
    if (width <= 0 || height <= 0 ||
        pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        throw std::invalid_argument("EncodeBmp24: pixel count does not match the size");

    // Rounds up to a multiple of four: width 5 gives 15 + 3 = 18, masked to 16, so one padding
    // byte; width 200 gives 600 and none.
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
    const std::uint32_t imageBytes = rowBytes * static_cast<std::uint32_t>(height);
    const std::uint32_t dataOffset = kFileHeaderSize + kInfoHeaderSize;

    std::vector<std::uint8_t> out;
    out.reserve(dataOffset + imageBytes);
    ByteSink sink(out);

    sink.Tag("BM");
    sink.U32(dataOffset + imageBytes);
    sink.U16(0);
    sink.U16(0);
    sink.U32(dataOffset);

    sink.U32(kInfoHeaderSize);
    sink.I32(width);
    sink.I32(height);  // positive: rows stored bottom-up
    sink.U16(1);       // planes
    sink.U16(24);      // bits per pixel
    sink.U32(0);       // no compression
    sink.U32(imageBytes);
    sink.I32(kPixelsPerMetre);
    sink.I32(kPixelsPerMetre);
    sink.U32(0);  // no palette
    sink.U32(0);

    for (int y = height - 1; y >= 0; --y) {
        const Rgb* row = &pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width)];
        for (int x = 0; x < width; ++x) {
            sink.U8(row[x].b);
            sink.U8(row[x].g);
            sink.U8(row[x].r);
        }
        for (std::uint32_t pad = static_cast<std::uint32_t>(width) * 3; pad < rowBytes; ++pad)
            sink.U8(0);
    }
    return out;
}

}  // namespace pelkimo::media
