/*
 * Sends a header and PCM bytes straight to a descriptor, then settles the sizes at the end. Open
 * writes the header with the announced size, Write appends and counts, and Finish pads, rewrites
 * the header if the count differs and closes; Abandon and Drop are the ways out without finishing.
 * All output passes through WriteAll, which carries on after short writes, and ownsFd_ keeps
 * standard output from being closed here.
 */
#include "player/wav_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "player/host.h"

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
    // The RIFF size leaves out its own first 8 bytes but counts the pad, while the data size below
    // does not: 5 bytes give 42 and 5.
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
    if (ownsFd_ && fd_ >= 0) host::Close(fd_);
}

bool WavOutput::Fail(std::string& error) {
    // Reads errno, so nothing may run between the failed call and this; zero becomes EIO rather
    // than a success text.
    error = std::strerror(errno != 0 ? errno : EIO);
    return false;
}

bool WavOutput::WriteAll(const std::uint8_t* bytes, std::size_t count, std::string& error) {
    // Regular files ignore the stop, so that Finish can still pad and correct the header after
    // one.
    const auto stopped = [this] { return !regular_ && stop_ != nullptr && stop_->load() != 0; };
    while (count > 0) {
        if (stopped()) {
            errno = EINTR;
            return Fail(error);
        }
        const std::int64_t n = host::WriteSome(fd_, bytes, count);
        if (n < 0) {
            if (errno == EINTR) continue;  // a signal that asks for no stop, or one checked above
            return Fail(error);
        }
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WavOutput::Open(const std::string& path, std::uint16_t channels, std::uint32_t rate,
                     std::uint16_t bits, std::uint32_t dataBytes, std::string& error) {
    channels_ = channels;
    rate_ = rate;
    bits_ = bits;
    announced_ = dataBytes;
    written_ = 0;
    path_ = path;
    errno = 0;
    if (path == "-") {
        fd_ = STDOUT_FILENO;
    } else {
        fd_ = host::CreateForWriting(path.c_str());
        if (fd_ < 0) return Fail(error);
        ownsFd_ = true;
    }
    host::FileFacts facts;
    // Must be known before the header goes out, since WriteAll consults it; a failed Describe
    // counts as not regular.
    regular_ = host::Describe(fd_, facts) && facts.regular;
    const auto header = WavHeader(channels, rate, bits, dataBytes);
    return WriteAll(header.data(), header.size(), error);
}

bool WavOutput::Write(const std::uint8_t* bytes, std::size_t count, std::string& error) {
    if (!WriteAll(bytes, count, error)) return false;
    written_ += count;
    return true;
}

bool WavOutput::Finish(std::string& error) {
    const auto data = static_cast<std::uint32_t>(written_);
    const std::uint8_t pad = 0;
    // The pad goes first, because the rewrite below moves the position to the start.
    if ((data & 1) != 0 && !WriteAll(&pad, 1, error)) return false;
    if (data != announced_ && host::SeekToStart(fd_)) {
        const auto header = WavHeader(channels_, rate_, bits_, data);
        if (!WriteAll(header.data(), header.size(), error)) return false;
    }
    if (ownsFd_) {
        // Ownership is given up before closing, so the destructor cannot close the descriptor
        // again even if this fails.
        ownsFd_ = false;
        errno = 0;
        if (host::Close(std::exchange(fd_, -1)) != 0) return Fail(error);
    }
    return true;
}

std::string WavOutput::Abandon() {
    // Taken before Drop, which clears ownsFd_.
    const bool made = ownsFd_ && regular_;
    Drop();
    if (!made) return "";
    if (!host::RemoveFile(path_.c_str()))
        return std::string("the partial render could not be removed: ") + std::strerror(errno);
    return "the partial render was removed";
}

void WavOutput::Drop() {
    if (ownsFd_ && fd_ >= 0) host::Close(fd_);
    ownsFd_ = false;
    fd_ = -1;
}

}  // namespace sonvel_play
