// Small string and path helpers.
#pragma once

#include <cstdint>
#include <string>

namespace vcl {

// The path up to and including its last '/' ("" when it has none).
std::string ExtractFilePath(const std::string& path);
// Decimal, with a '-' for negative numbers.
std::string IntToStr(std::int64_t value);

}  // namespace vcl
