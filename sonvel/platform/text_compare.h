// Case-insensitive comparison of ASCII names (window classes, INI sections and keys,
// resource names and types), as the services these stand in for compare them.
#pragma once

#include <string_view>

namespace platform {

inline char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

struct CaseInsensitiveLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
        const std::size_t n = a.size() < b.size() ? a.size() : b.size();
        for (std::size_t i = 0; i < n; ++i) {
            const auto x = static_cast<unsigned char>(AsciiLower(a[i]));
            const auto y = static_cast<unsigned char>(AsciiLower(b[i]));
            if (x != y) return x < y;
        }
        return a.size() < b.size();
    }
};

}  // namespace platform
