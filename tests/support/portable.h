// What the tests need of the system that Linux and Windows spell differently: the
// environment (UTF-8 both ways), fresh temporary folders and the process id.
#pragma once

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace test_support {

#ifdef _WIN32
inline std::wstring WideText(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}
#endif

inline void SetEnv(const char* name, const std::string& value) {
#ifdef _WIN32
    ::_wputenv_s(WideText(name).c_str(), WideText(value).c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

inline void UnsetEnv(const char* name) {
#ifdef _WIN32
    ::_wputenv_s(WideText(name).c_str(), L"");
#else
    ::unsetenv(name);
#endif
}

inline int ProcessId() {
#ifdef _WIN32
    return ::_getpid();
#else
    return static_cast<int>(::getpid());
#endif
}

// A new, empty folder under the system's temporary one, named after `prefix`.
inline std::filesystem::path MakeTempFolder(const std::string& prefix) {
    static std::atomic<int> serial{0};
    for (;;) {
        const std::filesystem::path candidate =
            std::filesystem::temp_directory_path() /
            (prefix + std::to_string(ProcessId()) + "-" + std::to_string(++serial));
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error)) return candidate;
        if (error) throw std::filesystem::filesystem_error("temporary folder", candidate, error);
    }
}

}  // namespace test_support
