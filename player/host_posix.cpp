/*
 * Each service here is a thin call to its POSIX counterpart: paths are byte strings handed on as
 * they come, and descriptors know no text mode. A failed call leaves its reason in errno, so a
 * caller has to read it before making another call. Nothing is kept between calls.
 */
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "player/host.h"

namespace sonvel_play::host {

std::vector<std::string> Arguments(int argc, char** argv) { return {argv, argv + argc}; }

void BinaryStandardStreams() {}

int OpenForReading(const char* path) { return ::open(path, O_RDONLY | O_CLOEXEC); }

int CreateForWriting(const char* path) {
    // O_TRUNC empties an existing file as it opens. The umask cuts 0666: 022 leaves 0644.
    return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

std::int64_t ReadSome(int fd, void* bytes, std::size_t count) { return ::read(fd, bytes, count); }

std::int64_t WriteSome(int fd, const void* bytes, std::size_t count) {
    return ::write(fd, bytes, count);
}

bool SeekToStart(int fd) { return ::lseek(fd, 0, SEEK_SET) == 0; }

int Close(int fd) { return ::close(fd); }

bool RemoveFile(const char* path) { return std::remove(path) == 0; }

bool Describe(int fd, FileFacts& facts) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return false;
    facts.folder = S_ISDIR(info.st_mode);
    facts.regular = S_ISREG(info.st_mode);
    facts.size = facts.regular ? static_cast<std::uint64_t>(info.st_size) : 0;
    return true;
}

bool IsRegularFile(const char* path) {
    struct stat info {};
    return ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

bool SameFile(const char* a, const char* b) {
    struct stat first {}, second {};
    // Inode numbers repeat across file systems, so the device must match too. stat follows
    // symbolic links; a path it cannot find makes the answer false.
    return ::stat(a, &first) == 0 && ::stat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool IsTerminal(int fd) { return ::isatty(fd) != 0; }

int TerminalColumns(int fd) {
    winsize size{};
    return ::ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

}  // namespace sonvel_play::host
