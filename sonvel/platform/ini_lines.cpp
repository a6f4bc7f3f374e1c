/*
 * Reads INI text line by line through the caller's reader and passes each key and value to the
 * handler with the current section. Lines are cut up in place in one buffer, so section and last
 * key are copied out to outlive them. A malformed line or a handler returning 0 does not stop the
 * parse; the first such line's number is returned, or 0.
 */
#include "sonvel/platform/ini_lines.h"

#include <cstddef>
#include <cstring>

namespace platform::ini_lines {
namespace {

constexpr int kLineRoom = 200;
constexpr std::size_t kNameRoom = 50;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char* TrimEnd(char* s) {
    char* end = s + std::strlen(s);
    while (end > s && IsSpace(end[-1])) *--end = '\0';
    return s;
}

char* SkipSpace(char* s) {
    while (*s != '\0' && IsSpace(*s)) ++s;
    return s;
}

// The first of `stops` (none when null), or the ';' of an inline comment (one that
// follows a blank), or the end of the text.
char* FindStopOrComment(char* s, const char* stops) {
    // Starts false, so a ';' in the very first place counts as text: "a=;b" gives ";b", while "a=
    // ;b" gives an empty value.
    bool afterSpace = false;
    while (*s != '\0' && (stops == nullptr || std::strchr(stops, *s) == nullptr) &&
           !(afterSpace && *s == ';')) {
        afterSpace = IsSpace(*s);
        ++s;
    }
    return s;
}

void CopyName(char (&to)[kNameRoom], const char* from) {
    // strncpy writes no terminator when the name fills the room, so the last byte is set by hand
    // and at most 49 characters are kept.
    std::strncpy(to, from, kNameRoom - 1);
    to[kNameRoom - 1] = '\0';
}

}  // namespace

int ParseStream(Reader reader, void* stream, Handler handler, void* user) {
    char line[kLineRoom];
    char section[kNameRoom] = "";
    char previousKey[kNameRoom] = "";
    int lineNumber = 0;
    int firstError = 0;
    const auto fail = [&] {
        if (firstError == 0) firstError = lineNumber;
    };

    while (reader(line, kLineRoom, stream) != nullptr) {
        ++lineNumber;
        char* start = line;
        if (lineNumber == 1 && static_cast<unsigned char>(start[0]) == 0xEF &&
            static_cast<unsigned char>(start[1]) == 0xBB &&
            static_cast<unsigned char>(start[2]) == 0xBF) {
            start += 3;
        }
        start = SkipSpace(TrimEnd(start));

        if (*start == ';' || *start == '#') continue;
        // Blank and comment lines leave the key in place: "a=1", an empty line, then "  2" calls
        // the handler for a with "1" and again with "2".
        if (previousKey[0] != '\0' && *start != '\0' && start > line) {
            // An indented line continues the value above it, comment and all.
            if (handler(user, section, previousKey, start) == 0) fail();
        } else if (*start == '[') {
            char* end = FindStopOrComment(start + 1, "]");
            if (*end == ']') {
                *end = '\0';
                CopyName(section, start + 1);
                // Without this, an indented line below the header would continue the last key of
                // the section before.
                previousKey[0] = '\0';
            } else {
                fail();
            }
        } else if (*start != '\0') {
            char* end = FindStopOrComment(start, "=:");
            if (*end == '=' || *end == ':') {
                *end = '\0';
                char* key = TrimEnd(start);
                char* value = end + 1;
                end = FindStopOrComment(value, nullptr);
                if (*end != '\0') *end = '\0';
                value = SkipSpace(value);
                TrimEnd(value);
                CopyName(previousKey, key);
                if (handler(user, section, key, value) == 0) fail();
            } else {
                fail();
            }
        }
    }
    return firstError;
}

}  // namespace platform::ini_lines
