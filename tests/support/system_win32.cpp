/*
 * Answers the tests' questions about events, handles and the running program through Win32 calls,
 * taking handles as void* so that callers need no Windows types.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <filesystem>

#include "tests/support/system_win32.h"

namespace test_support {

bool EventSignalled(void* event, int timeoutMs) {
    // A timeout and a failed wait both count as not signalled.
    return ::WaitForSingleObject(static_cast<HANDLE>(event), static_cast<DWORD>(timeoutMs)) ==
           WAIT_OBJECT_0;
}

bool HandleOpen(void* handle) {
    DWORD flags = 0;
    return ::GetHandleInformation(static_cast<HANDLE>(handle), &flags) != 0;
}

std::string ProcessImagePath() {
    wchar_t path[4096];
    DWORD size = sizeof path / sizeof path[0];
    // `size` goes in as the capacity in characters, not bytes.
    if (!::QueryFullProcessImageNameW(::GetCurrentProcess(), 0, path, &size)) return {};
    const std::u8string utf8 = std::filesystem::path(path).generic_u8string();
    return std::string(utf8.begin(), utf8.end());
}

}  // namespace test_support
