// Audio files made by libsndfile's own writer, in memory, for tests, seeds and
// benchmarks of the decoded load path: any container and encoding it writes.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace test_support {

namespace detail {

// An in-memory file that libsndfile drives through the callbacks below. `position` is one cursor
// shared by reading and writing, and a seek may leave it past the end: a read there gives 0 bytes,
// and a write first grows `bytes`, filling the gap with zeros.
struct Image {
    std::vector<std::uint8_t> bytes;
    sf_count_t position = 0;
};

inline sf_count_t ImageLength(void* user) {
    return static_cast<sf_count_t>(static_cast<Image*>(user)->bytes.size());
}
// A `whence` that is neither SEEK_SET nor SEEK_CUR counts from the end: with 100 bytes, offset -4
// lands on 96. A target before the start returns -1 and leaves the cursor where it was.
inline sf_count_t ImageSeek(sf_count_t offset, int whence, void* user) {
    auto* image = static_cast<Image*>(user);
    const sf_count_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? image->position
                                                 : ImageLength(user);
    if (base + offset < 0) return -1;
    image->position = base + offset;
    return image->position;
}
inline sf_count_t ImageRead(void* buffer, sf_count_t count, void* user) {
    auto* image = static_cast<Image*>(user);
    const sf_count_t size = ImageLength(user);
    if (image->position >= size || count <= 0) return 0;
    // Cuts the request to what is left: at position 8 of 10 bytes, asking for 4 copies 2.
    const sf_count_t n = std::min(count, size - image->position);
    std::memcpy(buffer, image->bytes.data() + image->position, static_cast<std::size_t>(n));
    image->position += n;
    return n;
}
inline sf_count_t ImageWrite(const void* buffer, sf_count_t count, void* user) {
    auto* image = static_cast<Image*>(user);
    const auto end = static_cast<std::size_t>(image->position + count);
    // Grows but does not shrink, so seeking back to rewrite a header keeps the samples behind it.
    if (image->bytes.size() < end) image->bytes.resize(end);
    std::memcpy(image->bytes.data() + image->position, buffer, static_cast<std::size_t>(count));
    image->position += count;
    return count;
}
inline sf_count_t ImageTell(void* user) { return static_cast<Image*>(user)->position; }

// One table serves any number of images, since it holds just function pointers; the image itself
// travels as the `user` argument.
inline SF_VIRTUAL_IO& ImageIo() {
    static SF_VIRTUAL_IO io = {ImageLength, ImageSeek, ImageRead, ImageWrite, ImageTell};
    return io;
}

// Opens an image for writing, hands the open file to `write`, and returns the bytes.
template <typename Write>
std::vector<std::uint8_t> WriteImage(int format, int channels, int rate, Write write) {
    Image image;
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = rate;
    SNDFILE* file = sf_open_virtual(&ImageIo(), SFM_WRITE, &info, &image);
    // With no handle to ask, sf_strerror(nullptr) gives the error of the failed open.
    if (file == nullptr) throw std::runtime_error(std::string("sf_open: ") + sf_strerror(nullptr));
    write(file);
    // Closing completes the header and flushes what is buffered, so `bytes` is taken after it.
    sf_close(file);
    return image.bytes;
}

}  // namespace detail

// Interleaved frames written with sf_writef_short, sf_writef_int or sf_writef_float.
inline std::vector<std::uint8_t> WriteSoundFile(int format, int channels, int rate,
                                                const std::vector<std::int16_t>& samples) {
    return detail::WriteImage(format, channels, rate, [&](SNDFILE* file) {
        // The call counts frames, not samples: 6 samples in 2 channels are 3 frames. A partial
        // last frame is dropped by the division.
        sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size()) / channels);
    });
}
inline std::vector<std::uint8_t> WriteSoundFile(int format, int channels, int rate,
                                                const std::vector<std::int32_t>& samples) {
    return detail::WriteImage(format, channels, rate, [&](SNDFILE* file) {
        // libsndfile treats these as full-scale 32-bit values and scales them to the width of the
        // target encoding.
        sf_writef_int(file, samples.data(), static_cast<sf_count_t>(samples.size()) / channels);
    });
}
inline std::vector<std::uint8_t> WriteSoundFile(int format, int channels, int rate,
                                                const std::vector<float>& samples) {
    return detail::WriteImage(format, channels, rate, [&](SNDFILE* file) {
        // Floats are taken as normalized, with full scale at 1.0.
        sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()) / channels);
    });
}

// libsndfile's own 16-bit decode of an image: the interleaved frames, and its rate and
// channel count.
struct Decoded {
    std::vector<std::int16_t> samples;
    int channels = 0;
    int rate = 0;
};
inline Decoded DecodeSoundFile(const std::vector<std::uint8_t>& bytes) {
    detail::Image image{bytes, 0};
    // Must be zeroed for reading: libsndfile then detects the format and fills in the rest.
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&detail::ImageIo(), SFM_READ, &info, &image);
    if (file == nullptr) throw std::runtime_error(std::string("sf_open: ") + sf_strerror(nullptr));
    Decoded decoded{{}, info.channels, info.samplerate};
    std::vector<std::int16_t> piece(static_cast<std::size_t>(4096 * info.channels));
    // Reads up to 4096 frames at a time until none come. The last piece is usually short, so `got`
    // decides how much is kept: 5000 stereo frames arrive as 4096 and 904, the second adding 1808
    // samples.
    for (sf_count_t got; (got = sf_readf_short(file, piece.data(), 4096)) > 0;) {
        decoded.samples.insert(decoded.samples.end(), piece.begin(),
                               piece.begin() + got * info.channels);
    }
    sf_close(file);
    return decoded;
}

}  // namespace test_support
