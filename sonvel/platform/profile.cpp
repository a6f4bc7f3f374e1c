#include "sonvel/platform/profile.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "sonvel/platform/ini_lines.h"
#include "sonvel/platform/os.h"
#include "sonvel/platform/text_compare.h"

#ifdef _WIN32
// inih is not built for mingw: our own reader of the same rules takes its place.
#define SONVEL_INI_PARSE ini_lines::ParseStream
#else
#include <ini.h>
#define SONVEL_INI_PARSE ini_parse_stream
#endif

namespace platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Feeds the parser one line at a time with its leading blanks removed: an indented key
// is an ordinary key here, not the continuation of the key above it. A line longer than
// the parser's room is cut rather than split, so its tail never reads as a line. Lines
// end at their line end only: NUL bytes are not text and are dropped, so neither the
// rest of their line nor the line after it is lost.
char* ReadLineForParser(char* line, int room, void* stream) {
    auto* file = static_cast<std::FILE*>(stream);
    if (room < 2) return nullptr;
    int c = std::getc(file);
    if (c == EOF) return nullptr;
    int length = 0;
    for (; c != EOF; c = std::getc(file)) {
        if (c == '\0') continue;
        if (length < room - 1) line[length++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    line[length] = '\0';
    int start = 0;
    while (IsBlank(line[start])) ++start;
    if (start > 0) std::memmove(line, line + start, static_cast<std::size_t>(length - start) + 1);
    return line;
}

struct Lookup {
    std::string_view section;
    std::string_view key;
    std::optional<std::string> value;  // the first match in the file wins
};

int OnEntry(void* user, const char* section, const char* key, const char* value) {
    auto* lookup = static_cast<Lookup*>(user);
    if (!lookup->value && EqualsIgnoringCase(section, lookup->section) &&
        EqualsIgnoringCase(key, lookup->key)) {
        lookup->value = value;
    }
    return 1;  // keep going: a malformed line further on must not hide this one
}

}  // namespace

std::string ResolveProfilePath(const char* fileName) {
    const std::string name = fileName != nullptr ? fileName : "";
    if (os::HasFolder(name)) return name;
    if (auto outright = os::Environment("SONVEL_INI")) return *outright;
    return os::ConfigDirectory() + "/" + name;
}

int GetPrivateProfileInt(const char* section, const char* key, int defaultValue,
                         const char* fileName) {
    if (section == nullptr || key == nullptr || fileName == nullptr) return defaultValue;
    // The file is read anew at each lookup: lookups are few (one session creation
    // makes a handful), and an edit takes effect at the next session.
    std::FILE* file = os::OpenFile(ResolveProfilePath(fileName).c_str(), "rb");
    if (file == nullptr) return defaultValue;
    Lookup lookup{section, key, std::nullopt};
    // The parser reports the first malformed line but reads on; what it could read
    // counts, so its result is not examined.
    SONVEL_INI_PARSE(ReadLineForParser, file, OnEntry, &lookup);
    std::fclose(file);
    return lookup.value ? ParseProfileInt(lookup.value->c_str()) : defaultValue;
}

int ParseProfileInt(const char* text) {
    if (text == nullptr) return 0;
    const char* p = text;
    while (IsBlank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Accumulated modulo 2^32, as the unsigned conversion of the service it stands in
    // for does: a value too large for 32 bits keeps its low 32 bits.
    std::uint32_t value = 0;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        for (p += 2;; ++p) {
            const char c = AsciiLower(*p);
            std::uint32_t digit;
            if (c >= '0' && c <= '9') {
                digit = static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<std::uint32_t>(c - 'a' + 10);
            } else {
                break;
            }
            value = value * 16u + digit;
        }
    } else {
        for (; *p >= '0' && *p <= '9'; ++p)
            value = value * 10u + static_cast<std::uint32_t>(*p - '0');
    }
    if (negative) value = 0u - value;
    return static_cast<int>(value);
}

}  // namespace platform
