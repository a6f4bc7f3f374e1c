// Text crosses the system boundary as UTF-16 (the wide-character calls) and is UTF-8
// everywhere else.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "player/host.h"

namespace sonvel_play::host {
namespace {

// Empty text returns early because MultiByteToWideChar takes a length of 0 as an error. The first
// call has no buffer and only counts, the second fills. As the length is given, no terminator is
// counted: "é" is 2 bytes in and 1 unit out. A failed conversion yields an empty string.
std::wstring Widen(std::string_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), n);
    return wide;
}

// The reverse of Widen, by the same count-then-fill pair of calls: one unit of "é" becomes 2
// bytes.
std::string Narrow(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int n =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), n, nullptr, nullptr);
    return narrow;
}

// The most one call moves: the C runtime counts in an unsigned int.
constexpr std::size_t kMostAtOnce = std::size_t{1} << 30;

// A count of 3 GiB becomes 1 GiB, so ReadSome and WriteSome may move less than they were asked to;
// the caller goes by the count returned and calls again for the rest.
unsigned Piece(std::size_t count) {
    return static_cast<unsigned>(count < kMostAtOnce ? count : kMostAtOnce);
}

// The volume and the file's index on it, which name one file whatever its path.
bool FileIdentity(const char* path, BY_HANDLE_FILE_INFORMATION& info) {
    // Access 0 asks for the file's attributes only, not its data. FILE_FLAG_BACKUP_SEMANTICS is
    // what lets CreateFileW open a folder as well.
    HANDLE file = ::CreateFileW(Widen(path).c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool got = ::GetFileInformationByHandle(file, &info) != 0;
    ::CloseHandle(file);
    return got;
}

}  // namespace

std::vector<std::string> Arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    // The wide arguments are used only when they match argv in number; otherwise the program gets
    // argv as it came. The array and its strings are one block, so a single LocalFree releases
    // them on either path.
    if (wide == nullptr || count != argc) {
        if (wide != nullptr) ::LocalFree(wide);
        return {argv, argv + argc};
    }
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(Narrow(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

void BinaryStandardStreams() {
    ::_setmode(::_fileno(stdin), _O_BINARY);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
}

int OpenForReading(const char* path) {
    // Kept in a variable because the folder check below needs the same wide path again.
    const std::wstring wide = Widen(path);
    const int fd = ::_wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    // The C runtime refuses a folder as access denied; say what it is, as Linux does.
    struct _stat64 info {};
    if (fd < 0 && errno == EACCES && ::_wstat64(wide.c_str(), &info) == 0 &&
        (info.st_mode & _S_IFMT) == _S_IFDIR)
        errno = EISDIR;
    return fd;
}

int CreateForWriting(const char* path) {
    // _S_IWRITE keeps a newly made file from being marked read-only.
    return ::_wopen(Widen(path).c_str(),
                    _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                    _S_IREAD | _S_IWRITE);
}

std::int64_t ReadSome(int fd, void* bytes, std::size_t count) {
    return ::_read(fd, bytes, Piece(count));
}

std::int64_t WriteSome(int fd, const void* bytes, std::size_t count) {
    return ::_write(fd, bytes, Piece(count));
}

bool SeekToStart(int fd) { return ::_lseeki64(fd, 0, SEEK_SET) == 0; }

int Close(int fd) { return ::_close(fd); }

bool RemoveFile(const char* path) { return ::_wremove(Widen(path).c_str()) == 0; }

bool Describe(int fd, FileFacts& facts) {
    struct _stat64 info {};
    if (::_fstat64(fd, &info) != 0) return false;
    facts.folder = (info.st_mode & _S_IFMT) == _S_IFDIR;
    facts.regular = (info.st_mode & _S_IFMT) == _S_IFREG;
    facts.size = facts.regular ? static_cast<std::uint64_t>(info.st_size) : 0;
    return true;
}

bool IsRegularFile(const char* path) {
    struct _stat64 info {};
    return ::_wstat64(Widen(path).c_str(), &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG;
}

bool SameFile(const char* a, const char* b) {
    BY_HANDLE_FILE_INFORMATION first{}, second{};
    // An index is unique only within its volume, so the serial number is compared along with both
    // 32-bit halves of the index. If either path cannot be opened, the answer is false.
    return FileIdentity(a, first) && FileIdentity(b, second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

bool IsTerminal(int fd) { return ::_isatty(fd) != 0; }

int TerminalColumns(int fd) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    // The console calls want the system's handle, not the C runtime's descriptor. When the
    // descriptor leads to a file or a pipe, GetConsoleScreenBufferInfo fails and the width is
    // reported as 0, not known.
    const HANDLE console = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (console == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(console, &info))
        return 0;
    // The visible window counts, not the screen buffer, which may be wider. Both edges are
    // inclusive: Left 0 and Right 119 make 120 columns.
    return info.srWindow.Right - info.srWindow.Left + 1;
}

}  // namespace sonvel_play::host
