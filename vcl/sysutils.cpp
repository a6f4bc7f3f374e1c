/*
 * Stateless helpers: one cuts a path after its last slash, the other formats an integer.
 */
#include "vcl/sysutils.h"

namespace vcl {

std::string ExtractFilePath(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string IntToStr(std::int64_t value) { return std::to_string(value); }

}  // namespace vcl
