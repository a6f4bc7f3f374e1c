#include "sonvel/platform/os.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform::os {
namespace {

std::string HomeDirectory() {
    if (auto home = Environment("HOME")) return *home;
    if (const passwd* entry = ::getpwuid(::getuid());
        entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return ".";
}

}  // namespace

std::optional<std::string> Environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] == '\0') return std::nullopt;
    return std::string(value);
}

std::string ExecutablePath() {
    std::string path(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0) return {};
        // readlink does not say whether it cut the name: a full buffer may mean it did.
        if (static_cast<std::size_t>(n) < path.size()) {
            path.resize(static_cast<std::size_t>(n));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

PathStatus Examine(const char* path) {
    PathStatus status;
    struct stat info {};
    if (::stat(path, &info) != 0) {
        status.error = errno;
        return status;
    }
    status.exists = true;
    status.folder = S_ISDIR(info.st_mode);
    status.regular = S_ISREG(info.st_mode);
    status.readable = ::access(path, R_OK) == 0;
    if (!status.readable) status.error = errno;
    return status;
}

std::vector<std::string> Arguments(int argc, char** argv) { return {argv, argv + argc}; }

void BinaryStandardStreams() {}

std::FILE* OpenFile(const char* path, const char* mode) { return std::fopen(path, mode); }

int CreateForWriting(const char* path) {
    return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

bool RemoveFile(const char* path) { return std::remove(path) == 0; }

std::int64_t WriteSome(int fd, const void* bytes, std::size_t count) {
    return ::write(fd, bytes, count);
}

bool SameFile(const char* a, const char* b) {
    struct stat first {}, second {};
    return ::stat(a, &first) == 0 && ::stat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool HasFolder(std::string_view path) { return path.find('/') != std::string_view::npos; }

std::string ConfigDirectory() {
    // A relative XDG_CONFIG_HOME is invalid and is ignored, as the base-directory rules say.
    if (auto xdg = Environment("XDG_CONFIG_HOME"); xdg && (*xdg)[0] == '/') return *xdg;
    return HomeDirectory() + "/.config";
}

Signal OpenSignal() {
    const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return fd < 0 ? kNoSignal : fd;
}

bool RaiseSignal(Signal signal) {
    const std::uint64_t one = 1;
    return ::write(static_cast<int>(signal), &one, sizeof one) == sizeof one;
}

bool LowerSignal(Signal signal) {
    std::uint64_t count = 0;
    return ::read(static_cast<int>(signal), &count, sizeof count) == sizeof count;
}

void CloseSignal(Signal signal) { ::close(static_cast<int>(signal)); }

}  // namespace platform::os
