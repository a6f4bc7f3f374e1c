// Internal to the Win32 side: UTF-8 and the wide-character calls' UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace platform::os {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

}  // namespace platform::os
