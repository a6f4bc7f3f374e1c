// The Win32 side of os.h. Text crosses the system boundary as UTF-16 (the wide-character
// calls) and is UTF-8 everywhere else.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>


#include <cstdlib>
#include <cwchar>

#include "sonvel/platform/os.h"
#include "sonvel/platform/os_win32.h"

namespace platform::os {

// Converts in two passes: the first call only measures, the second fills a string of exactly that
// length. The length is passed explicitly, so no terminating NUL is counted in the result. A
// failed measurement gives an empty string, the same as empty input.
std::wstring Widen(std::string_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), n);
    return wide;
}

// The reverse of Widen, with the same measuring pass and the same empty result on failure.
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
            // With room for 260, up to 258 characters are accepted here; 259 already counts as
            // possibly cut and is retried with 520.
            path.resize(n);
            std::string utf8 = Narrow(path);
            for (char& c : utf8) {
                // Replacing single bytes is sound in UTF-8, because every byte of a multi-byte
                // character is 0x80 or above and cannot equal a backslash.
                if (c == '\\') c = '/';
            }
            return utf8;
        }
        path.resize(path.size() * 2);
    }
}

std::FILE* OpenFile(const char* path, const char* mode) {
    return ::_wfopen(Widen(path).c_str(), Widen(mode).c_str());
}

bool HasFolder(std::string_view path) {
    // The colon makes a drive-relative name such as "C:my.ini" count as having a folder.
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
    // CreateEventW reports failure as null, while the shared interface uses -1, so the one is
    // mapped to the other.
    return event == nullptr ? kNoSignal : reinterpret_cast<Signal>(event);
}

// An event holds no count: raising it twice is undone by a single ResetEvent.
bool RaiseSignal(Signal signal) { return ::SetEvent(reinterpret_cast<HANDLE>(signal)) != 0; }

bool LowerSignal(Signal signal) { return ::ResetEvent(reinterpret_cast<HANDLE>(signal)) != 0; }

void CloseSignal(Signal signal) { ::CloseHandle(reinterpret_cast<HANDLE>(signal)); }

}  // namespace platform::os
