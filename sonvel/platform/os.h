// Internal: the few services that differ between Linux and Windows, behind one
// interface whose text is UTF-8 on both. os_posix.cpp and os_win32.cpp implement it.
// This header includes no system header and names none of our Windows-style names, so
// the Win32 side can include <windows.h>, whose macros would clash with them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace platform::os {

// An environment variable's value; an empty value counts as unset.
std::optional<std::string> Environment(const char* name);

// The running executable's full path, or empty when it cannot be had.
std::string ExecutablePath();

// std::fopen for a UTF-8 path (the wide-character call on Windows).
std::FILE* OpenFile(const char* path, const char* mode);

// Whether a path names a file outright rather than a bare file name.
bool HasFolder(std::string_view path);

// Where the user's SONVEL.INI lives when $SONVEL_INI is unset: $XDG_CONFIG_HOME
// (absolute only) or ~/.config on Linux, %APPDATA% on Windows. No trailing separator.
std::string ConfigDirectory();

// The thread queue's wake-up: an eventfd descriptor on Linux, a manual-reset event
// on Windows. Not thread-safe: the queue's lock guards every call.
using Signal = std::intptr_t;
constexpr Signal kNoSignal = -1;
Signal OpenSignal();  // kNoSignal on failure
bool RaiseSignal(Signal signal);  // true when it is raised now
bool LowerSignal(Signal signal);  // true when it is lowered now
void CloseSignal(Signal signal);

}  // namespace platform::os
