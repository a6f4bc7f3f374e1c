#include "player/input.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "player/host.h"

namespace sonvel_play {
namespace {

// "RIFF", the size of what follows, "WAVE" (or another form).
constexpr std::size_t kRiffHead = 12;
// A memory image's size is a 32-bit signed count.
constexpr std::uint64_t kLargestImage = 0x7FFFFFFF;
constexpr std::size_t kChunk = 1 << 16;
constexpr const char* kTooLarge = "the file is larger than the mixer takes (2 GiB)";

std::uint64_t RiffEnd(const std::vector<std::uint8_t>& head) {
    if (head.size() < kRiffHead || std::memcmp(head.data(), "RIFF", 4) != 0) return 0;
    const std::uint32_t size =
        static_cast<std::uint32_t>(head[4]) | static_cast<std::uint32_t>(head[5]) << 8 |
        static_cast<std::uint32_t>(head[6]) << 16 | static_cast<std::uint32_t>(head[7]) << 24;
    return std::uint64_t{size} + 8;
}

// Reads until `limit` bytes are there or the file ends; false with errno set on an error
// (EINTR too: a stop signal ends a read that waits on a pipe).
bool ReadUpTo(int fd, std::vector<std::uint8_t>& bytes, std::uint64_t limit) {
    while (bytes.size() < limit) {
        std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, limit - bytes.size()));
        // The room reserved is filled first: a file read into a block of its size is then
        // never moved to a larger one, which would hold it twice for the copy.
        const std::size_t room = bytes.capacity() - bytes.size();
        if (room > 0) want = std::min(want, room);
        const std::size_t at = bytes.size();
        bytes.resize(at + want);
        const std::int64_t got = host::ReadSome(fd, bytes.data() + at, want);
        bytes.resize(at + static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
        if (got < 0) return false;
        if (got == 0) break;
    }
    return true;
}

}  // namespace

std::string InputName(const std::string& path) {
    return path == kStandardInput ? "standard input" : path;
}

bool ReadInput(const std::string& path, Input& input, std::string& reason) {
    input.name = InputName(path);
    input.bytes.clear();
    const bool standardInput = path == kStandardInput;
    const int fd = standardInput ? STDIN_FILENO : host::OpenForReading(path.c_str());
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    host::FileFacts facts;
    bool read = host::Describe(fd, facts);
    if (read && facts.folder) {
        errno = EISDIR;
        read = false;
    }
    // One byte past the largest image shows that an input is too large.
    const std::uint64_t tooLarge = kLargestImage + 1;
    if (read && facts.regular) {
        if (facts.size >= tooLarge) {
            reason = kTooLarge;
            if (!standardInput) host::Close(fd);
            return false;
        }
        // One byte more, for the read that finds the end.
        input.bytes.reserve(static_cast<std::size_t>(facts.size) + 1);
        read = ReadUpTo(fd, input.bytes, tooLarge);
    } else if (read) {
        // A stream (a pipe, a device): a RIFF file ends where its head says, even when
        // the writer sends more; anything else is read to its end.
        read = ReadUpTo(fd, input.bytes, kRiffHead);
        const std::uint64_t end = RiffEnd(input.bytes);
        if (read && input.bytes.size() == kRiffHead)
            read = ReadUpTo(fd, input.bytes, end > 0 ? std::min(end, tooLarge) : tooLarge);
    }
    const int error = errno;
    if (!standardInput) host::Close(fd);
    if (!read) {
        reason = std::strerror(error);
        return false;
    }
    if (input.bytes.empty()) {
        reason = "the file is empty";
        return false;
    }
    if (input.bytes.size() > kLargestImage) {
        reason = kTooLarge;
        input.bytes.clear();
        return false;
    }
    return true;
}

}  // namespace sonvel_play
