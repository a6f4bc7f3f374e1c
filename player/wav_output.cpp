#include "player/wav_output.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace sonvel_play {
namespace {

void Put16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::uint8_t* at, std::uint32_t value) {
    Put16(at, value);
    Put16(at + 2, value >> 16);
}

}  // namespace

std::array<std::uint8_t, kWavHeaderBytes> WavHeader(std::uint16_t channels, std::uint32_t rate,
                                                    std::uint16_t bits, std::uint32_t dataBytes) {
    const auto frameBytes = static_cast<std::uint16_t>(channels * (bits / 8));
    std::array<std::uint8_t, kWavHeaderBytes> h{};
    const std::uint32_t pad = dataBytes & 1;  // chunks are padded to an even size
    std::memcpy(&h[0], "RIFF", 4);
    Put32(&h[4], static_cast<std::uint32_t>(kWavHeaderBytes - 8) + dataBytes + pad);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    Put32(&h[16], 16);
    Put16(&h[20], 1);  // PCM
    Put16(&h[22], channels);
    Put32(&h[24], rate);
    Put32(&h[28], rate * frameBytes);
    Put16(&h[32], frameBytes);
    Put16(&h[34], bits);
    std::memcpy(&h[36], "data", 4);
    Put32(&h[40], dataBytes);
    return h;
}

WavOutput::~WavOutput() {
    if (ownsFile_ && file_ != nullptr) std::fclose(file_);
}

bool WavOutput::Fail(std::string& error) {
    error = std::strerror(errno != 0 ? errno : EIO);
    return false;
}

bool WavOutput::Open(const std::string& path, std::uint16_t channels, std::uint32_t rate,
                     std::uint16_t bits, std::uint32_t dataBytes, std::string& error) {
    channels_ = channels;
    rate_ = rate;
    bits_ = bits;
    announced_ = dataBytes;
    written_ = 0;
    errno = 0;
    if (path == "-") {
        file_ = stdout;
    } else {
        file_ = std::fopen(path.c_str(), "wb");
        if (file_ == nullptr) return Fail(error);
        ownsFile_ = true;
    }
    const auto header = WavHeader(channels, rate, bits, dataBytes);
    if (std::fwrite(header.data(), 1, header.size(), file_) != header.size()) return Fail(error);
    return true;
}

bool WavOutput::Write(const std::uint8_t* bytes, std::size_t count, std::string& error) {
    errno = 0;
    if (count > 0 && std::fwrite(bytes, 1, count, file_) != count) return Fail(error);
    written_ += count;
    return true;
}

bool WavOutput::Finish(std::string& error) {
    errno = 0;
    const auto data = static_cast<std::uint32_t>(written_);
    if ((data & 1) != 0 && std::fputc(0, file_) == EOF) return Fail(error);
    if (data != announced_ && std::fseek(file_, 0, SEEK_SET) == 0) {
        const auto header = WavHeader(channels_, rate_, bits_, data);
        if (std::fwrite(header.data(), 1, header.size(), file_) != header.size())
            return Fail(error);
    }
    errno = 0;
    if (std::fflush(file_) != 0) return Fail(error);
    if (ownsFile_) {
        ownsFile_ = false;
        const int closed = std::fclose(std::exchange(file_, nullptr));
        if (closed != 0) return Fail(error);
    }
    return true;
}

}  // namespace sonvel_play
