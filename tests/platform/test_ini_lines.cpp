// Our reader of INI lines (the Windows build's, where inih is not available) gives the
// entries inih gives: a table of the rules' corners on both systems, and on Linux the
// two readers side by side over the table and over random files.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "sonvel/platform/ini_lines.h"

#ifndef _WIN32
#include <ini.h>
#endif

namespace {

using platform::ini_lines::ParseStream;

// A stream of text handed out as fgets would: up to room - 1 bytes, a line at a time.
struct TextStream {
    std::string text;
    std::size_t at = 0;
};

char* ReadLine(char* line, int room, void* stream) {
    auto* s = static_cast<TextStream*>(stream);
    if (s->at >= s->text.size() || room < 2) return nullptr;
    std::size_t n = 0;
    while (s->at < s->text.size() && n + 1 < static_cast<std::size_t>(room)) {
        const char c = s->text[s->at++];
        line[n++] = c;
        if (c == '\n') break;
    }
    line[n] = '\0';
    return line;
}

struct Parsed {
    std::vector<std::string> entries;  // "section|key|value"
    int firstError = 0;
    bool operator==(const Parsed&) const = default;
};

[[maybe_unused]] void PrintTo(const Parsed& parsed, std::ostream* out) {
    for (const std::string& e : parsed.entries) *out << "[" << e << "] ";
    *out << "first error " << parsed.firstError;
}

int Collect(void* user, const char* section, const char* key, const char* value) {
    static_cast<Parsed*>(user)->entries.push_back(std::string(section) + "|" + key + "|" + value);
    return 1;
}

using Parser = int (*)(platform::ini_lines::Reader, void*, platform::ini_lines::Handler, void*);

Parsed ParseWith(Parser parser, const std::string& text) {
    TextStream stream{text};
    Parsed parsed;
    parsed.firstError = parser(ReadLine, &stream, Collect, &parsed);
    return parsed;
}

struct Case {
    const char* what;
    std::string text;
    Parsed expected;
};

std::vector<Case> Corners() {
    return {
        {"plain", "[s]\nk=1\n", {{"s|k|1"}, 0}},
        {"byte-order mark, blanks, inline comment", "\xEF\xBB\xBF[s]\nk = 2 ; note\n", {{"s|k|2"}, 0}},
        {"a ';' with no blank before it is text", "[s]\nk=;x\nj=a;b\n", {{"s|k|;x", "s|j|a;b"}, 0}},
        {"an indented line continues the value, comment and all", "[s]\nk=a ; x\n  more ; y\n",
         {{"s|k|a", "s|k|more ; y"}, 0}},
        {"':' separates too", "[s]\nk:3\n", {{"s|k|3"}, 0}},
        {"unclosed section", "[s\nk=1\n", {{"|k|1"}, 1}},
        {"a line without a separator", "[s]\nnovalue\nk=3\n", {{"s|k|3"}, 2}},
        {"comments", "# c\n; c\n[s]\n  ; indented\nk=1\n", {{"s|k|1"}, 0}},
        {"CR LF line ends", "[s]\r\nk=4\r\n", {{"s|k|4"}, 0}},
        {"empty value", "[s]\nk=\n", {{"s|k|"}, 0}},
        {"long section names are cut to 49 bytes", "[" + std::string(60, 'a') + "]\nk=1\n",
         {{std::string(49, 'a') + "|k|1"}, 0}},
        {"a long line reads as more lines", "[s]\nk=" + std::string(250, '7') + "\n",
         {{"s|k|" + std::string(197, '7')}, 3}},
        {"a continuation needs a key above it", "  k=1\n[s]\n  j=2\n", {{"|k|1", "s|j|2"}, 0}},
    };
}

TEST(IniLines, ReadsTheRulesCorners) {
    for (const Case& c : Corners()) {
        const Parsed got = ParseWith(ParseStream, c.text);
        EXPECT_EQ(got.entries, c.expected.entries) << c.what;
        EXPECT_EQ(got.firstError, c.expected.firstError) << c.what;
    }
}

#ifndef _WIN32
TEST(IniLines, GivesWhatInihGives) {
    for (const Case& c : Corners())
        EXPECT_EQ(ParseWith(ParseStream, c.text), ParseWith(ini_parse_stream, c.text)) << c.what;

    // Random files from the characters that matter to the rules, with lines long and short.
    std::mt19937 random(21);
    const std::string alphabet = "[]=:;# \t\r\v\fab0x9\xEF\xBB\xBF\n\n\n";
    for (int file = 0; file < 20000; ++file) {
        std::string text;
        const int lines = static_cast<int>(random() % 8);
        for (int l = 0; l < lines; ++l) {
            const std::size_t length = random() % 4 == 0 ? 180 + random() % 60 : random() % 14;
            for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
            text += '\n';
        }
        ASSERT_EQ(ParseWith(ParseStream, text), ParseWith(ini_parse_stream, text)) << '"' << text << '"';
    }
}
#endif

}  // namespace
