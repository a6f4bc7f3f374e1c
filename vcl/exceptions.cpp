#include "vcl/exceptions.h"

#include <cstdio>
#include <utility>

namespace vcl {

EReadError::EReadError(const std::string& origin, int line, const std::string& message)
    : Exception(origin + ":" + std::to_string(line) + ": " + message),
      origin_(origin),
      line_(line),
      reason_(message) {}

namespace {
ExceptionHandler& InstalledHandler() {
    static ExceptionHandler handler;
    return handler;
}
}  // namespace

ExceptionHandler SetExceptionHandler(ExceptionHandler handler) {
    return std::exchange(InstalledHandler(), std::move(handler));
}

void HandleException(const std::exception& error) {
    // A handler that fails itself must not take the program down from a destructor or
    // an event loop; the message then still reaches standard error.
    try {
        if (const auto& handler = InstalledHandler()) {
            handler(error);
            return;
        }
    } catch (...) {}
    std::fprintf(stderr, "%s\n", error.what());
}

}  // namespace vcl
