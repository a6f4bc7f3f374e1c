#include "sonvel/platform/module.h"

#include <atomic>
#include <cstring>
#include <string>

#include "sonvel/platform/os.h"
#include "sonvel/platform/test_hooks.h"

namespace platform {
namespace {

constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorInvalidParameter = 87;

thread_local std::uint32_t lastError = 0;
std::atomic<std::uint32_t> moduleNameFailure{0};

}  // namespace

std::uint32_t GetModuleFileName(HINSTANCE /*module*/, char* buffer, std::uint32_t size) {
    // Every resource module lives in this one executable, so all of them name it.
    if (const std::uint32_t code = moduleNameFailure.load()) {
        SetLastError(code);
        return 0;
    }
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (buffer == nullptr) {
        SetLastError(kErrorInvalidParameter);
        return 0;
    }
    const std::string path = os::ExecutablePath();
    if (path.empty()) {
        buffer[0] = '\0';
        SetLastError(kErrorFileNotFound);
        return 0;
    }
    if (path.size() >= size) {
        // Cut to the room given, still terminated; the full room counts as copied.
        std::memcpy(buffer, path.data(), size - 1);
        buffer[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buffer, path.data(), path.size());
    buffer[path.size()] = '\0';
    return static_cast<std::uint32_t>(path.size());
}

std::uint32_t GetLastError() { return lastError; }

void SetLastError(std::uint32_t code) { lastError = code; }

namespace test_hooks {
void FailModuleFileName(std::uint32_t errorCode) { moduleNameFailure.store(errorCode); }
}  // namespace test_hooks

}  // namespace platform
