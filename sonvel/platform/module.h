// The program module's file name and the thread's last-error code.
#pragma once

#include <cstdint>

#include "sonvel/platform/types.h"

namespace platform {

// Copies the running executable's full path into `buffer` (at most `size` characters,
// including the NUL; a longer path is cut). Returns the number of characters copied,
// or 0 on failure with the reason in GetLastError().
std::uint32_t GetModuleFileName(HINSTANCE module, char* buffer, std::uint32_t size);

std::uint32_t GetLastError();
void SetLastError(std::uint32_t code);

// Windows' code for "class already exists".
constexpr std::uint32_t ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr std::uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
constexpr std::uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr std::uint32_t ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr std::uint32_t ERROR_CANNOT_FIND_WND_CLASS = 1407;

}  // namespace platform
