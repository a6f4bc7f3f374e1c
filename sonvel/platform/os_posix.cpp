/*
 * Supplies the Linux side of the platform services. Text passes through byte for byte, and an
 * empty environment variable is treated like a missing one, so both fall to the next choice of
 * folder. A signal is an eventfd counter that is opened, raised by writing, lowered by reading and
 * finally closed.
 */
#include "sonvel/platform/os.h"

#include <pwd.h>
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
        // A 255-byte path fits the first buffer of 256; one of exactly 256 bytes fills it and is
        // read again into 512.
        path.resize(path.size() * 2);
    }
}

std::FILE* OpenFile(const char* path, const char* mode) { return std::fopen(path, mode); }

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
    // Each raise adds 1 to the counter, so repeated raises add up rather than fail.
    return ::write(static_cast<int>(signal), &one, sizeof one) == sizeof one;
}

bool LowerSignal(Signal signal) {
    std::uint64_t count = 0;
    // One read takes the whole count: after three raises it yields 3 and leaves 0. At 0 the
    // non-blocking read fails at once, giving false.
    return ::read(static_cast<int>(signal), &count, sizeof count) == sizeof count;
}

void CloseSignal(Signal signal) { ::close(static_cast<int>(signal)); }

}  // namespace platform::os
