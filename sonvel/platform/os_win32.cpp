// The Win32 side of os.h. Text crosses the system boundary as UTF-16 (the wide-character
// calls) and is UTF-8 everywhere else.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cwchar>

#include "sonvel/platform/os.h"
#include "sonvel/platform/os_win32.h"

namespace platform::os {

std::wstring Widen(std::string_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), n);
    return wide;
}

std::string Narrow(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), n, nullptr, nullptr);
    return narrow;
}

std::optional<std::string> Environment(const char* name) {
    const wchar_t* value = ::_wgetenv(Widen(name).c_str());
    if (value == nullptr || value[0] == L'\0') return std::nullopt;
    return Narrow(value);
}

std::string ExecutablePath() {
    std::wstring path(260, L'\0');
    for (;;) {
        const DWORD room = static_cast<DWORD>(path.size());
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), room);
        if (n == 0) return {};
        // A cut name fills the whole room (terminated or not, by system version).
        if (n < room - 1) {
            path.resize(n);
            std::string utf8 = Narrow(path);
            for (char& c : utf8) {
                if (c == '\\') c = '/';
            }
            return utf8;
        }
        path.resize(path.size() * 2);
    }
}

PathStatus Examine(const char* path) {
    PathStatus status;
    const std::wstring wide = Widen(path);
    struct _stat64 info {};
    if (::_wstat64(wide.c_str(), &info) != 0) {
        status.error = errno;
        return status;
    }
    status.exists = true;
    status.folder = (info.st_mode & _S_IFMT) == _S_IFDIR;
    status.regular = (info.st_mode & _S_IFMT) == _S_IFREG;
    status.readable = ::_waccess(wide.c_str(), 4) == 0;
    if (!status.readable) status.error = errno;
    return status;
}

std::vector<std::string> Arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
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
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
}

std::FILE* OpenFile(const char* path, const char* mode) {
    return ::_wfopen(Widen(path).c_str(), Widen(mode).c_str());
}

int CreateForWriting(const char* path) {
    return ::_wopen(Widen(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                    _S_IREAD | _S_IWRITE);
}

bool RemoveFile(const char* path) { return ::_wremove(Widen(path).c_str()) == 0; }

std::int64_t WriteSome(int fd, const void* bytes, std::size_t count) {
    constexpr std::size_t kMostAtOnce = std::size_t{1} << 30;
    return ::_write(fd, bytes, static_cast<unsigned>(count < kMostAtOnce ? count : kMostAtOnce));
}

namespace {

// The volume and the file's index on it, which name one file whatever its path.
bool FileIdentity(const char* path, BY_HANDLE_FILE_INFORMATION& info) {
    HANDLE file = ::CreateFileW(Widen(path).c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool got = ::GetFileInformationByHandle(file, &info) != 0;
    ::CloseHandle(file);
    return got;
}

}  // namespace

bool SameFile(const char* a, const char* b) {
    BY_HANDLE_FILE_INFORMATION first{}, second{};
    return FileIdentity(a, first) && FileIdentity(b, second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

bool HasFolder(std::string_view path) {
    return path.find_first_of("/\\:") != std::string_view::npos;
}

std::string ConfigDirectory() {
    if (auto appData = Environment("APPDATA")) return *appData;
    if (auto profile = Environment("USERPROFILE")) return *profile;
    return ".";
}

Signal OpenSignal() {
    // Manual reset: it stays signalled until the queue is found empty.
    HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event == nullptr ? kNoSignal : reinterpret_cast<Signal>(event);
}

bool RaiseSignal(Signal signal) { return ::SetEvent(reinterpret_cast<HANDLE>(signal)) != 0; }

bool LowerSignal(Signal signal) { return ::ResetEvent(reinterpret_cast<HANDLE>(signal)) != 0; }

void CloseSignal(Signal signal) { ::CloseHandle(reinterpret_cast<HANDLE>(signal)); }

}  // namespace platform::os
