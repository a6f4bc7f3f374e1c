/*
 * Builds a complete WAVE file in memory: it checks the format, works out the sizes, then writes
 * the header and the samples interleaved by channel. The sizes come first because the header
 * stores them ahead of the data. A bad format or a frame of the wrong width throws, and no partial
 * result is returned.
 */
#include "app/media/wav_writer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "app/media/byte_sink.h"

namespace pelkimo::media {

namespace {

void WriteSample(ByteSink& sink, std::uint16_t bits, float value) {
    const float v = std::clamp(value, -1.0f, 1.0f);
    if (bits == 8)
        sink.U8(static_cast<std::uint8_t>(128 + std::lround(v * 127.0f)));
    else
        sink.I16(static_cast<std::int16_t>(std::lround(v * 32767.0f)));
}

}  // namespace

std::vector<std::uint8_t> EncodeWav(const WavFormat& format,
                                    const std::vector<std::vector<float>>& frames) {
    if (format.channels != 1 && format.channels != 2)
        throw std::invalid_argument("EncodeWav: 1 or 2 channels");
    if (format.bitsPerSample != 8 && format.bitsPerSample != 16)
        throw std::invalid_argument("EncodeWav: 8 or 16 bits per sample");

    const std::uint16_t blockAlign =
        static_cast<std::uint16_t>(format.channels * format.bitsPerSample / 8);
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(frames.size()) * blockAlign;
    const std::uint32_t pad = dataBytes & 1u;  // chunks are word-aligned
    // Counts everything after the first 8 bytes of the file. Three mono 8-bit frames give 3 data
    // bytes and 1 pad byte, so 4 + 24 + 12 = 40 here and 48 bytes in all.
    const std::uint32_t riffSize = 4 + (8 + 16) + (8 + dataBytes + pad);

    std::vector<std::uint8_t> out;
    out.reserve(8 + riffSize);
    ByteSink sink(out);

    sink.Tag("RIFF");
    sink.U32(riffSize);
    sink.Tag("WAVE");

    sink.Tag("fmt ");
    sink.U32(16);
    sink.U16(1);  // PCM
    sink.U16(format.channels);
    sink.U32(format.samplesPerSec);
    sink.U32(format.samplesPerSec * blockAlign);
    sink.U16(blockAlign);
    sink.U16(format.bitsPerSample);

    sink.Tag("data");
    // The chunk size leaves out the pad byte, although the RIFF size includes it.
    sink.U32(dataBytes);
    for (const auto& frame : frames) {
        if (frame.size() != format.channels)
            throw std::invalid_argument("EncodeWav: frame width does not match the channels");
        for (float v : frame) WriteSample(sink, format.bitsPerSample, v);
    }
    if (pad) sink.U8(0);
    return out;
}

}  // namespace pelkimo::media
