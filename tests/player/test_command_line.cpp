// What a user sees from each kind of bad input, and from the tuning options: the
// message (one line, naming what was wrong) and the exit status.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstring>
#include <fstream>

#include "player_support.h"

namespace sonvel_play::testing {
namespace {

// One run of the tool and what must come of it. The fields are filled by position in kCases, so a
// new one belongs at the end with a default, or the existing rows shift.
struct CommandCase {
    const char* what;
    // {good}, {c48k}, {c8k}, {missing}, {dir}, {text}, {empty}, {huge}, {out} are replaced
    std::vector<std::string> args;
    // In the table, 2 stands for a command line that is refused, 1 for a file that could not be
    // read or made, and 0 for a finished run, with or without warnings.
    int status;
    // Compared to the last character, so it must include the line end, and an empty string demands
    // silence.
    std::string err;                    // the whole of standard error, after the same replacement
    // Used by the verbose rows, whose output also holds lines that a row does not spell out.
    bool errIsPart = false;             // err need only appear in it
    // Also catches a refused run that leaves a file behind, and a run with exit status 1 that
    // should still have rendered, as with --keep-going.
    bool outputWritten = false;         // whether {out} exists afterwards
    std::vector<std::string> env = {};  // NAME=VALUE, after the same replacement
};

// What the decoder says of a file no reader knows.
#ifdef _WIN32
const std::string kNoReader = "this build reads PCM WAV files only (no libsndfile)";
#else
const std::string kNoReader = "Format not recognised.";
#endif

// A std::string and not a bare literal, so that the rows can join it on with +. It and kNoReader
// must stay above kCases: objects of one source file are initialised from top to bottom, and the
// rows read both while the table is built.
const std::string kRates = " (11, 22, 44, 11025, 22050 or 44100)\n";

// clang-format off
const CommandCase kCases[] = {
    {"unknown long option", {"--foo", "{good}"}, 2, "sonvel-play: unknown option '--foo'\n"},
    {"unknown long option with a value", {"--foo=3", "{good}"}, 2, "sonvel-play: unknown option '--foo'\n"},
    {"unknown short option", {"-x", "{good}"}, 2, "sonvel-play: unknown option '-x'\n"},
    {"ambiguous abbreviation", {"--r", "{good}"}, 2,
     "sonvel-play: option '--r' is ambiguous; possibilities: '--rate' '--resample'\n"},
    {"ambiguous abbreviation with a value", {"--bl=3", "{good}"}, 2,
     "sonvel-play: option '--bl' is ambiguous; possibilities: '--blocks' '--block-bytes'\n"},
    {"rate 33", {"--rate", "33", "{good}"}, 2, "sonvel-play: --rate: bad value '33'" + kRates},
    {"rate abc", {"--rate=abc", "{good}"}, 2, "sonvel-play: --rate: bad value 'abc'" + kRates},
    {"rate without a value", {"{good}", "--rate"}, 2, "sonvel-play: --rate needs a value\n"},
    {"output without a value", {"{good}", "-o"}, 2, "sonvel-play: --output needs a value\n"},
    {"negative loops", {"--loops", "-1", "{good}"}, 2,
     "sonvel-play: --loops: bad value '-1' (a count 0..65534 or forever)\n"},
    {"loops past 16 bits", {"--loops", "65535", "{good}"}, 2,
     "sonvel-play: --loops: bad value '65535' (a count 0..65534 or forever)\n"},
    {"blocks not a number", {"--blocks", "three", "{good}"}, 2,
     "sonvel-play: --blocks: bad value 'three' (a whole number, 2..6)\n"},
    {"block bytes not whole", {"--block-bytes", "1.5", "{good}"}, 2,
     "sonvel-play: --block-bytes: bad value '1.5' (a whole number, 512..4096 or 0)\n"},
    {"duration zero", {"--duration", "0", "{good}"}, 2, "sonvel-play: --duration: bad value '0' (seconds above 0)\n"},
    {"duration abc", {"--duration", "abc", "{good}"}, 2,
     "sonvel-play: --duration: bad value 'abc' (seconds above 0)\n"},
    {"volume above 1", {"--volume", "1.5", "{good}"}, 2, "sonvel-play: --volume: bad value '1.5' (0..1)\n"},
    {"volume not a number", {"--volume=loud", "{good}"}, 2, "sonvel-play: --volume: bad value 'loud' (0..1)\n"},
    {"pan beyond the left", {"--pan", "-1.01", "{good}"}, 2, "sonvel-play: --pan: bad value '-1.01' (-1..1)\n"},
    {"negative fade", {"--fade-in", "-5", "{good}"}, 2,
     "sonvel-play: --fade-in: bad value '-5' (milliseconds, 0..3600000)\n"},
    {"fade longer than an hour", {"--fade-out", "3600001", "{good}"}, 2,
     "sonvel-play: --fade-out: bad value '3600001' (milliseconds, 0..3600000)\n"},
    {"fade-out of endless loops", {"--loops", "forever", "--duration", "0.1", "--fade-out", "10", "-o", "{out}", "{good}"},
     0, "", false, true},
    {"no files", {"-v"}, 2, "sonvel-play: no files given (see --help)\n"},
    {"nine files together",
     {"{good}", "{good}", "{good}", "{good}", "{good}", "{good}", "{good}", "{good}", "{good}"}, 2,
     "sonvel-play: 9 files given, but at most 8 play together (--queue plays them one after another)\n"},
    {"endless render without a duration", {"--loops", "forever", "-o", "{out}", "{good}"}, 2,
     "sonvel-play: --loops forever never ends: give --duration SECONDS to render it\n"},
    {"missing file", {"-o", "{out}", "{missing}"}, 1,
     "sonvel-play: {missing}: No such file or directory\n"},
    {"a directory", {"-o", "{out}", "{dir}"}, 1, "sonvel-play: {dir}: Is a directory\n"},
    {"not a WAVE file", {"-o", "{out}", "{text}"}, 1, "sonvel-play: {text}: This is not a WAVE file: " + kNoReader + "\n"},
    {"an empty file", {"-o", "{out}", "{empty}"}, 1, "sonvel-play: {empty}: the file is empty\n"},
    {"/dev/null", {"-o", "{out}", "/dev/null"}, 1, "sonvel-play: /dev/null: the file is empty\n"},
    {"empty standard input", {"-o", "{out}", "-"}, 1, "sonvel-play: standard input: the file is empty\n"},
    {"a file beyond what a memory image holds", {"-o", "{out}", "{huge}"}, 1,
     "sonvel-play: {huge}: the file is larger than the mixer takes (2 GiB)\n"},
    {"standard input twice", {"-o", "{out}", "-", "{good}", "-"}, 2,
     "sonvel-play: standard input (\"-\") can be read only once\n"},
    {"every file is tried, nothing is rendered", {"-o", "{out}", "{missing}", "{good}", "{text}"}, 1,
     "sonvel-play: {missing}: No such file or directory\n"
     "sonvel-play: {text}: This is not a WAVE file: " + kNoReader + "\n"},
    {"--keep-going renders what loaded, and still fails", {"-k", "-o", "{out}", "{missing}", "{good}"}, 1,
     "sonvel-play: {missing}: No such file or directory\n", false, true},
    {"output that cannot be made", {"-o", "{dir}/no/such/out.wav", "{good}"}, 1,
     "sonvel-play: {dir}/no/such/out.wav: No such file or directory\n"},
    {"blocks brought into range", {"--blocks", "9", "-o", "{out}", "{good}"}, 0,
     "sonvel-play: --blocks 9 is out of range (2..6); using 6\n", false, true},
    {"block bytes brought into range", {"--block-bytes", "100", "-o", "{out}", "{good}"}, 0,
     "sonvel-play: --block-bytes 100 is out of range (512..4096); using 512\n", false, true},
    {"in-range tuning says nothing", {"--blocks", "2", "--block-bytes", "601", "-o", "{out}", "{good}"}, 0, "", false,
     true},
    {"quiet says nothing but errors", {"-q", "--blocks", "1", "-o", "{out}", "{c48k}", "{missing}"}, 1,
     "sonvel-play: {missing}: No such file or directory\n"},
    {"a rate that is not a whole ratio", {"--rate", "44", "-o", "{out}", "{c48k}"}, 0,
     "sonvel-play: {c48k}: 48000 Hz is not a whole ratio of 44100 Hz; it plays 8.1 % slow "
     "(--resample converts it exactly)\n",
     false, true},
    {"a slow file plays fast", {"-o", "{out}", "{c8k}"}, 0,
     "sonvel-play: {c8k}: 8000 Hz is not a whole ratio of 11025 Hz; it plays 37.8 % fast "
     "(--resample converts it exactly)\n",
     false, true},
#if !SONVEL_HAVE_SOXR
    // No libsoxr in this build: asking for exact rates fails the file, and says why.
    {"--resample is not in this build", {"--resample", "--rate", "44", "-o", "{out}", "{c48k}"}, 1,
     "sonvel-play: {c48k}: Exact-rate conversion is not available in this build (no libsoxr)\n"},
    {"nor is Resample=1 in the INI file", {"--rate", "44", "-o", "{out}", "{c48k}"}, 1,
     "sonvel-play: {c48k}: Exact-rate conversion is not available in this build (no libsoxr)\n",
     false, false, {"SONVEL_INI={dir}/resample.ini"}},
#else
    {"--resample warns of nothing", {"--resample", "--rate", "44", "-o", "{out}", "{c48k}"}, 0, "", false, true},
    {"nor does Resample=1 in the INI file", {"--rate", "44", "-o", "{out}", "{c48k}"}, 0, "", false, true,
     {"SONVEL_INI={dir}/resample.ini"}},
#endif
    {"bits 12", {"--bits", "12", "{good}"}, 2, "sonvel-play: --bits: bad value '12' (8 or 16)\n"},
    {"bits without a value", {"{good}", "--bits"}, 2, "sonvel-play: --bits needs a value\n"},
    {"verbose shows 16 bits", {"-v", "--bits", "16", "--stereo", "-o", "{out}", "{good}"}, 0,
     "format     11025 Hz, stereo, 16-bit signed\n"
     "blocks     3 \u00d7 2048 bytes, latency 139 ms\n", true, true},
    {"BitsPerSample=16 in the INI file gives 16 bits", {"-v", "-o", "{out}", "{good}"}, 0,
     "format     11025 Hz, mono, 16-bit signed\n", true, true, {"SONVEL_INI={dir}/sixteen.ini"}},
    {"--bits 8 cannot undo the INI file's 16 and says so", {"--bits", "8", "-o", "{out}", "{good}"}, 0,
     "sonvel-play: --bits 8: SONVEL.INI asks for BitsPerSample=16; playing 16-bit\n", false, true,
     {"SONVEL_INI={dir}/sixteen.ini"}},
    {"verbose shows the session", {"-v", "--rate", "22", "--blocks", "4", "-o", "{out}", "{good}"}, 0,
     "device     Default Output (virtual, rendering)\n"
     "format     22050 Hz, mono, 8-bit unsigned\n"
     "blocks     4 \u00d7 4096 bytes, latency 743 ms\n"
     "re-mix     rewrite (mixed output is mixed again from the play position)\n"
     "clock      the system clock\n",
     true, true},
};
// clang-format on

class CommandLineTest : public ::testing::Test {
protected:
    // Runs before each test, in a folder of its own, so a test may change or lock these files
    // without touching another's. No missing.wav is made here, because the rows for a missing file
    // count on its absence.
    void SetUp() override {
        // 500 samples at 11025 Hz last about 45 ms, which keeps the many renders short. The value
        // 140 lies off the 8-bit midpoint of 128, so the file is not silence.
        WriteWav(dir_ / "good.wav", 11025, 1, 8, std::vector<int>(500, 140));
        // For the ratio warning: samples meant for 48000 Hz played at 44100 Hz run at 44100 /
        // 48000 = 0.919 of their speed, the 8.1 % slow in the expected message.
        WriteWav(dir_ / "c48k.wav", 48000, 1, 16, std::vector<int>(4800, 1000));
        // The opposite case: 8000 Hz samples played at 11025 Hz run at 11025 / 8000 = 1.378 times
        // their speed, hence 37.8 % fast.
        WriteWav(dir_ / "c8k.wav", 8000, 1, 8, std::vector<int>(800, 100));
        std::ofstream(dir_ / "text.wav") << "not a sound\n";
        // Opening the stream is what creates the file; nothing is written, so its size stays 0.
        std::ofstream(dir_ / "empty.wav").flush();
        // Sparse: refused by its size, before a byte is read.
        std::ofstream(dir_ / "huge.wav").flush();
        // Exactly 2 GiB, 2147483648 bytes, one more than a signed 32-bit size can hold. The shift
        // is done in uintmax_t because it would not fit an int.
        std::filesystem::resize_file(dir_ / "huge.wav", std::uintmax_t{1} << 31);
        // Stands for {dir} in three roles: a directory given as an input, the parent of an output
        // path that does not exist, and the home of the two INI files.
        std::filesystem::create_directory(dir_ / "sub");
        // The INI files take effect just for the rows that name them through SONVEL_INI in their
        // environment.
        std::ofstream(dir_ / "sub" / "resample.ini") << "[default]\nResample=1\n";
        std::ofstream(dir_ / "sub" / "sixteen.ini") << "[default]\nBitsPerSample=16\n";
    }

    // Turns the placeholders into this test's real paths. The same function serves arguments,
    // settings and expected messages, so a message names a file exactly as the command line did.
    std::string Fill(std::string text) const {
        const std::pair<const char*, std::string> names[] = {
            {"{good}", (dir_ / "good.wav").string()},
            {"{c48k}", (dir_ / "c48k.wav").string()},
            {"{c8k}", (dir_ / "c8k.wav").string()},
            {"{missing}", (dir_ / "missing.wav").string()},
            {"{dir}", (dir_ / "sub").string()},
            {"{text}", (dir_ / "text.wav").string()},
            {"{empty}", (dir_ / "empty.wav").string()},
            {"{huge}", (dir_ / "huge.wav").string()},
            {"{out}", (dir_ / "out.wav").string()}};
        for (const auto& [name, value] : names) {
            // Searches from the start again after each replacement, so a name that occurs twice is
            // replaced twice. It ends because a path does not contain its own placeholder; a value
            // that did would loop forever.
            for (std::size_t at; (at = text.find(name)) != std::string::npos;)
                text.replace(at, std::strlen(name), value);
        }
        return text;
    }

    // Built with the fixture and destroyed after the test, which removes the folder and the files
    // in it.
    TempDir dir_;
};

// Runs the whole table in one test. The checks are EXPECT and not ASSERT, so a failing row does
// not hide the rows after it.
TEST_F(CommandLineTest, EachInputGivesItsMessageAndStatus) {
    for (const CommandCase& c : kCases) {
        // Adds the row's description to a failure message, since the checks below are the same
        // lines for every row.
        SCOPED_TRACE(c.what);
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(Fill(a));
        std::vector<std::string> env;
        for (const std::string& e : c.env) env.push_back(Fill(e));
        const Outcome run = RunPlayer(args, env);
        EXPECT_EQ(run.status, c.status);
        // Messages, warnings and the verbose report belong on standard error; standard output
        // stays empty in these rows, even when a render succeeds.
        EXPECT_EQ(run.out, "");
        if (c.errIsPart) {
            // The output is printed on failure here, because find alone would report no more than
            // a position.
            EXPECT_NE(run.err.find(Fill(c.err)), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err, Fill(c.err));
        }
        EXPECT_EQ(std::filesystem::exists(dir_ / "out.wav"), c.outputWritten);
        // Without this, a file left by one row would count as the output of the next. Removing a
        // file that does not exist is no error.
        std::filesystem::remove(dir_ / "out.wav");
    }
}

TEST_F(CommandLineTest, UnreadableFileSaysPermissionDenied) {
#ifdef _WIN32
    GTEST_SKIP() << "file permissions are Linux's";
#else
    // Root reads every file, so as root the tool runs as nobody.
    std::vector<std::string> launcher;
    if (::geteuid() == 0) {
        // Without a way to give up root, the file would open and the test would prove nothing.
        if (!std::filesystem::exists("/usr/bin/setpriv")) GTEST_SKIP() << "root reads every file";
        launcher = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        // The switched user needs search permission on the folder to get as far as the file;
        // otherwise the refusal would come from the folder and not from the file's own mode. The
        // owner keeps full access for writing and cleaning up.
        std::filesystem::permissions(
            dir_.path(), std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
    }
    const auto locked = dir_ / "locked.wav";
    WriteWav(locked, 11025, 1, 8, {128, 128});
    // Done after the file is written, since an ordinary user could not open it for writing
    // afterwards.
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    // The output goes to /dev/null because the switched user may not create files in the test
    // folder. The refusal can then be blamed on the input alone.
    const Outcome run = RunPlayer({"-o", "/dev/null", locked.string()}, {}, launcher);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "sonvel-play: " + locked.string() + ": Permission denied\n");
#endif
}

TEST_F(CommandLineTest, HelpAndVersionGoToStandardOutput) {
    for (const char* help : {"-h", "--help"}) {
        // The unknown option behind the help option would give status 2 on its own, so status 0
        // shows that help is answered first.
        const Outcome run = RunPlayer({help, "--no-such-option"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        // rfind with position 0 can match at the very start or not at all, so this asks whether
        // the text begins with the usage line.
        EXPECT_EQ(run.out.rfind("usage: sonvel-play [OPTIONS] FILE...\n", 0), 0u) << run.out;
        for (const char* option :
             {"--queue", "--loops", "--stereo", "--rate", "--blocks", "--block-bytes", "--resample",
              "--bits", "--output", "--duration", "--keep-going", "--quiet", "--verbose",
              "--version"}) {
            // The name has to appear somewhere in the help text; its place and description are
            // left open.
            EXPECT_NE(run.out.find(option), std::string::npos) << option;
        }
    }
    const Outcome version = RunPlayer({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("sonvel-play ", 0), 0u);
    // The first line end is also the last character, so the version is a single line. Empty output
    // would pass here, as both sides would be npos, but it fails the check before.
    EXPECT_EQ(version.out.find('\n'), version.out.size() - 1);
}

// However the output names one of the inputs, the render is refused before the input is
// touched.
TEST_F(CommandLineTest, OutputThatIsAnInputIsRefused) {
    const auto good = dir_ / "good.wav";
    // The content is kept for comparison after each attempt: an output opened for writing would
    // have truncated the file.
    const std::string before = ReadFile(good);
    // A hard link is a second name for the same file, and neither comparing path text nor
    // resolving links would reveal that.
    std::filesystem::create_hard_link(good, dir_ / "hard.wav");
    // Leads through `sub` and back, so the text differs from the plain path although the file is
    // the same. `sub` exists from SetUp.
    const std::string spelledOtherwise = (dir_.path() / "sub" / ".." / "good.wav").string();
    std::vector<std::string> names = {good.string(), spelledOtherwise, (dir_ / "hard.wav").string()};
#ifndef _WIN32  // Wine makes no symbolic links
    // A symbolic link differs from the file in name and is a file system entry of its own; it has
    // to be followed to find the match.
    std::filesystem::create_symlink(good, dir_ / "soft.wav");
    names.push_back((dir_ / "soft.wav").string());
#endif
    for (const std::string& output : names) {
        SCOPED_TRACE(output);
        // The clashing file is the second input, so a check against the first one alone would let
        // it through.
        const Outcome run =
            RunPlayer({"-o", output, (dir_ / "c8k.wav").string(), good.string()});
        EXPECT_EQ(run.status, 2);
        // The message repeats the output as the user typed it, not the input it turned out to be.
        EXPECT_EQ(run.err, "sonvel-play: " + output + ": is also an input\n");
        EXPECT_EQ(ReadFile(good), before);
    }
}

// The command line takes the place of the INI file's values for the device.
TEST_F(CommandLineTest, TuningOptionsBeatTheIniFile) {
    const auto ini = dir_ / "SONVEL.INI";
    // The section carries the name of the device, the one the verbose report shows, where the
    // files in SetUp use [default]. All four values differ from what the tool reports without
    // them.
    std::ofstream(ini)
        << "[Default Output]\nWaveBlocks=5\nWaveBlockLen=1000\nRemix=2\nGoodWavePos=1\n";
    const std::string env = "SONVEL_INI=" + ini.string();
    const std::string out = (dir_ / "out.wav").string();
    // A first run without tuning options proves that the file is found and obeyed; otherwise the
    // second run could pass with the file ignored.
    const Outcome fromIni = RunPlayer({"-v", "-o", out, (dir_ / "good.wav").string()}, {env});
    EXPECT_EQ(fromIni.status, 0);
    EXPECT_NE(fromIni.err.find("INI file   " + ini.string() + "\n"), std::string::npos)
        << fromIni.err;
    // 5 blocks of 1000 bytes are 5000 bytes, and at 11025 bytes a second (mono, 8 bits) that is
    // 454 ms.
    EXPECT_NE(fromIni.err.find("blocks     5 \u00d7 1000 bytes, latency 454 ms\n"),
              std::string::npos);
    // Without this INI file the verbose row in kCases shows rewrite and the system clock, so this
    // line and the next can come only from Remix and GoodWavePos.
    EXPECT_NE(fromIni.err.find("re-mix     shift"), std::string::npos);
    EXPECT_NE(fromIni.err.find("clock      the device's play position\n"), std::string::npos);
    // The environment is the same as before, so a changed result is due to the two options.
    const Outcome fromOptions = RunPlayer(
        {"-v", "--blocks", "2", "--block-bytes", "512", "-o", out, (dir_ / "good.wav").string()},
        {env});
    // Both options must win: 2 blocks of 512 bytes are 1024 bytes, or 93 ms. Had the file's block
    // length of 1000 stayed, the line would show 2000 bytes' worth, about 181 ms.
    EXPECT_NE(fromOptions.err.find("blocks     2 \u00d7 512 bytes, latency 93 ms\n"),
              std::string::npos)
        << fromOptions.err;
}

}  // namespace
}  // namespace sonvel_play::testing
