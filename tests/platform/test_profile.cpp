// Integer lookups in INI files: value parsing, matching, malformed files, where the
// file is looked for.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "sonvel/platform/profile.h"
#include "tests/support/portable.h"

using namespace platform;

namespace {

// Tests integer lookups in INI files from the inside out: first the parsing of a value's text,
// then lookups in files written for each case, then the choice of the file from environment
// variables. ProfileFile gives each test its own temporary folder, and ProfileLocation saves and
// restores the variables its tests change. Lookups pass a default that the file does not hold, so
// a missing key can be told from a stored number.
TEST(ProfileValue, ParsesLikeTheProfileService) {
    struct Case {
        const char* text;
        int expected;
    };
    // Overflow keeps the low 32 bits, read as signed: 99999999999 less 23 times 2^32 is
    // 1215752191, and 0x1FFFFFFFF leaves 0xFFFFFFFF, which is -1.
    const Case cases[] = {
        {"42", 42},
        {"  \t 42", 42},  // leading blanks skipped
        {"+5", 5},
        {"-7", -7},
        {"007", 7},  // decimal, not octal
        {"0x1F", 31},
        {"0X1f", 31},
        {"-0x10", -16},
        {"0x", 0},
        {"0xg1", 0},
        {"12abc", 12},  // digits up to the first other character
        {"3 4", 3},
        {"1.5", 1},
        {"", 0},  // no digits
        {"abc", 0},
        {"-", 0},
        {"- 5", 0},  // nothing may stand between sign and digits
        {"+-5", 0},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MIN},  // beyond 32 bits: the low 32 bits are kept
        {"4294967295", -1},
        {"4294967296", 0},
        {"99999999999", 1215752191},
        {"0x1FFFFFFFF", -1},
        {"-2147483648", INT_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseProfileInt(c.text), c.expected) << '"' << c.text << '"';
    // A null text counts as one without digits.
    EXPECT_EQ(ParseProfileInt(nullptr), 0);
}

class ProfileFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test_support::MakeTempFolder("profile").string();
        path_ = dir_ + "/test.ini";
    }
    void TearDown() override {
        // The file goes first, because a folder must be empty to be removed.
        std::remove(path_.c_str());
        std::remove(dir_.c_str());
    }
    // Binary mode keeps line ends and NUL bytes as given. The temporary stream closes at the end
    // of the statement, so the next Get sees the whole content.
    void Write(const std::string& content) { std::ofstream(path_, std::ios::binary) << content; }
    // The default of -99 stands for "not found"; a key that is present without digits gives 0
    // instead.
    int Get(const char* section, const char* key, int fallback = -99) {
        return GetPrivateProfileInt(section, key, fallback, path_.c_str());
    }

    std::string dir_;
    std::string path_;
};

TEST_F(ProfileFile, FindsKeysWithoutRegardToCaseAndFallsBackToTheDefault) {
    Write(
        "; tuning\n"
        "[default]\n"
        "WaveBlocks=4\n"
        "remix = 0x2   ; trailing comment\n"
        "[Not Compatible]\n"
        "  SamplesPerSec=22050\n"  // indented keys are keys, not continuations
        "  GoodWavePos=1\n"
        "Empty=\n"
        "[DEFAULT]\n"
        "WaveBlocks=6\n");  // the first occurrence wins
    struct Case {
        const char* section;
        const char* key;
        int expected;
    };
    // Since section names match without regard to case, [default] and [DEFAULT] both fit, and
    // WaveBlocks must come from the earlier one: 4, not 6.
    const Case cases[] = {
        {"default", "WaveBlocks", 4},
        {"DEFAULT", "waveblocks", 4},
        {"Default", "REMIX", 2},
        {"not compatible", "SamplesPerSec", 22050},
        {"not compatible", "GoodWavePos", 1},
        {"not compatible", "Empty", 0},     // present without digits
        {"default", "SamplesPerSec", -99},  // key of another section
        {"general", "WaveBlocks", -99},     // missing section
        {"default", "WaveBlockLen", -99},   // missing key
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Get(c.section, c.key), c.expected) << "[" << c.section << "] " << c.key;
    }
}

TEST_F(ProfileFile, MissingFileGivesTheDefault) {
    EXPECT_EQ(Get("default", "WaveBlocks", 3), 3);
    // Here the folder is missing as well as the file, and the answer is still the default.
    EXPECT_EQ(GetPrivateProfileInt("default", "WaveBlocks", 5, (dir_ + "/none/SONVEL.INI").c_str()),
              5);
}

TEST_F(ProfileFile, MalformedLinesDoNotHideWellFormedOnes) {
    // The well-formed keys stand right after the broken lines, so a reader that gives up or loses
    // its section at an error would miss them. The doubled bracket must still name the section
    // "other".
    Write(
        "garbage without equals\n"
        "[default\n"  // unclosed section header
        "[general]\n"
        "=7\n"  // no key
        "Remix=1\n" +
        std::string(199, 'x') +
        "Tail=9\n"  // over-long line: cut, not split
        "[other]]\n"
        "Key=3\r\n"  // Windows line ends
        "Last=8");   // no final line end
    EXPECT_EQ(Get("general", "Remix"), 1);
    // The 199 filler bytes put Tail at the start of a second piece for a reader that takes 199
    // bytes at a time; treating that piece as a line would yield 9.
    EXPECT_EQ(Get("general", "Tail"), -99);
    EXPECT_EQ(Get("other", "Key"), 3);
    EXPECT_EQ(Get("other", "Last"), 8);
}

// A NUL byte once made the line look unfinished, so the line after it was skipped.
TEST_F(ProfileFile, NulBytesHideNoKey) {
    using namespace std::string_literals;
    // The s suffix keeps the full length of the joined literal; as a plain C string it would end
    // at the first NUL.
    Write(
        "[default]\n"
        "WaveBlocks=5\0junk\n"s
        "Remix=2\n"
        "\0GoodWavePos=1\n"s
        "Wave\0BlockLen=1024\n"s
        "SamplesPerSec=22\n");
    // The value reads as 5 because its digits end before the junk.
    EXPECT_EQ(Get("default", "WaveBlocks"), 5);
    EXPECT_EQ(Get("default", "Remix"), 2);
    EXPECT_EQ(Get("default", "GoodWavePos"), 1);
    // The key was written with a NUL in its middle and must be found as if that byte were absent.
    EXPECT_EQ(Get("default", "WaveBlockLen"), 1024);
    EXPECT_EQ(Get("default", "SamplesPerSec"), 22);
}

TEST_F(ProfileFile, ArbitraryBytesNeverCrash) {
    // A fixed seed repeats the same 200 files on each run, so a failure can be reproduced.
    std::mt19937 random(1234);
    for (int round = 0; round < 200; ++round) {
        std::string bytes(static_cast<std::size_t>(random() % 600), '\0');
        for (char& c : bytes) {
            // Mostly INI punctuation and letters, so that lines get parsed at all.
            static const char alphabet[] = "[]=;#\n\r \tabcAB0x9-\0\xff";
            // sizeof includes the literal's closing NUL, so the index may reach it; NUL is thus
            // drawn from two places.
            c = alphabet[random() % (sizeof alphabet)];
        }
        Write("[a]\nb=1\n" + bytes);
        // The known key stands ahead of the random bytes, and the first occurrence wins, so a
        // later b in the noise cannot change the answer.
        EXPECT_EQ(Get("a", "b"), 1);
        // The result depends on the noise and is ignored; the call has only to return.
        Get("A", "ab");
    }
}

// The variable naming the folder of the user's configuration, and the one it falls
// back on.
#ifdef _WIN32
constexpr const char* kConfigFolderVariable = "APPDATA";
constexpr const char* kHomeVariable = "USERPROFILE";
#else
constexpr const char* kConfigFolderVariable = "XDG_CONFIG_HOME";
constexpr const char* kHomeVariable = "HOME";
#endif

// Environment variables are process-wide: each case sets them and restores them.
class ProfileLocation : public ::testing::Test {
protected:
    // The values are copied into strings, since the pointer from getenv may not survive a later
    // change of the environment. An unset variable is kept as nullopt, apart from one set to an
    // empty text.
    void SetUp() override {
        for (const char* name : {"SONVEL_INI", kConfigFolderVariable, kHomeVariable}) {
            const char* value = std::getenv(name);
            saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
        }
    }
    // Restoring here also covers tests that stop early at a failed assertion.
    void TearDown() override {
        for (const auto& [name, value] : saved_) Set(name, value);
    }
    static void Set(const char* name, const std::optional<std::string>& value) {
        if (value) {
            test_support::SetEnv(name, *value);
        } else {
            test_support::UnsetEnv(name);
        }
    }
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

#ifndef _WIN32
TEST_F(ProfileLocation, ResolvesBareNamesFromTheEnvironment) {
    struct Case {
        std::optional<std::string> sonvelIni;
        std::optional<std::string> xdgConfigHome;
        std::optional<std::string> home;
        const char* name;
        const char* expected;
    };
    const std::nullopt_t unset = std::nullopt;
    // The rows follow the order of precedence: SONVEL_INI, then an absolute XDG_CONFIG_HOME, then
    // .config under HOME. A name containing a slash skips all three, even when SONVEL_INI is set.
    const Case cases[] = {
        {"/etc/custom.ini", "/xdg", "/home/u", "SONVEL.INI", "/etc/custom.ini"},
        {unset, "/xdg", "/home/u", "SONVEL.INI", "/xdg/SONVEL.INI"},
        {unset, unset, "/home/u", "SONVEL.INI", "/home/u/.config/SONVEL.INI"},
        {"", "", "/home/u", "SONVEL.INI", "/home/u/.config/SONVEL.INI"},  // empty = unset
        {unset, "relative/dir", "/home/u", "SONVEL.INI", "/home/u/.config/SONVEL.INI"},
        {"/etc/custom.ini", "/xdg", "/home/u", "./local.ini", "./local.ini"},  // a path stands
        {unset, "/xdg", "/home/u", "/abs/SONVEL.INI", "/abs/SONVEL.INI"},
    };
    for (const Case& c : cases) {
        Set("SONVEL_INI", c.sonvelIni);
        Set("XDG_CONFIG_HOME", c.xdgConfigHome);
        Set("HOME", c.home);
        EXPECT_EQ(ResolveProfilePath(c.name), c.expected)
            << "SONVEL_INI=" << c.sonvelIni.value_or("(unset)")
            << " XDG_CONFIG_HOME=" << c.xdgConfigHome.value_or("(unset)") << " name=" << c.name;
    }
}
#else
TEST_F(ProfileLocation, ResolvesBareNamesFromTheEnvironment) {
    struct Case {
        std::optional<std::string> sonvelIni;
        std::optional<std::string> appData;
        const char* name;
        const char* expected;
    };
    const std::nullopt_t unset = std::nullopt;
    // A slash, a backslash or a drive prefix makes the name a path, so D:local.ini stands although
    // it has no separator.
    const Case cases[] = {
        {"C:/etc/custom.ini", "C:/Users/u/AppData", "SONVEL.INI", "C:/etc/custom.ini"},
        {unset, "C:/Users/u/AppData", "SONVEL.INI", "C:/Users/u/AppData/SONVEL.INI"},
        {"", "C:/Users/u/AppData", "SONVEL.INI", "C:/Users/u/AppData/SONVEL.INI"},  // empty = unset
        {"C:/etc/custom.ini", "C:/x", "./local.ini", "./local.ini"},  // a path stands
        {"C:/etc/custom.ini", "C:/x", "D:\\dir\\local.ini", "D:\\dir\\local.ini"},
        {"C:/etc/custom.ini", "C:/x", "D:local.ini", "D:local.ini"},
        {"C:/Users/\u00e9/S.ini", "C:/x", "SONVEL.INI", "C:/Users/\u00e9/S.ini"},  // UTF-8 kept
    };
    for (const Case& c : cases) {
        Set("SONVEL_INI", c.sonvelIni);
        Set("APPDATA", c.appData);
        EXPECT_EQ(ResolveProfilePath(c.name), c.expected)
            << "SONVEL_INI=" << c.sonvelIni.value_or("(unset)")
            << " APPDATA=" << c.appData.value_or("(unset)") << " name=" << c.name;
    }
}
#endif

TEST_F(ProfileLocation, LookupReadsTheResolvedFileAnewEachTime) {
    const std::string dir = test_support::MakeTempFolder("config").string();
    const std::string file = dir + "/SONVEL.INI";
    // SONVEL_INI would take precedence over the folder set next, so it must be out of the way.
    test_support::UnsetEnv("SONVEL_INI");
    test_support::SetEnv(kConfigFolderVariable, dir);

    // The file does not exist yet, so the default of 3 comes back; the two writes below must then
    // show as 1 and 2, which a cached first answer would hide.
    EXPECT_EQ(GetPrivateProfileInt("general", "Remix", 3, "SONVEL.INI"), 3);
    std::ofstream(file) << "[general]\nRemix=1\n";
    EXPECT_EQ(GetPrivateProfileInt("general", "Remix", 3, "SONVEL.INI"), 1);
    std::ofstream(file) << "[general]\nRemix=2\n";
    EXPECT_EQ(GetPrivateProfileInt("general", "Remix", 3, "SONVEL.INI"), 2);

    test_support::SetEnv("SONVEL_INI", dir + "/other.ini");
    // The named file is missing, and the lookup gives the default, not the 2 still stored in the
    // configuration folder: SONVEL_INI replaces that file and does not fall back to it.
    EXPECT_EQ(GetPrivateProfileInt("general", "Remix", 3, "SONVEL.INI"), 3);

    std::remove(file.c_str());
    std::remove(dir.c_str());
}

}  // namespace
