// sonvel-play with files other than PCM WAV: each renders exactly as the PCM WAV of
// the samples it decodes to, "-" reads one from standard input, and a file no reader
// knows fails with the engine's text and libsndfile's reason.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/player/player_support.h"
#include "tests/support/sound_files.h"

namespace sonvel_play::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The stream is a temporary, so it closes at the end of the statement and the bytes are on disk
// before a player opens the path. A file already there is replaced.
void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Interleaved sawtooth samples between -25000 and 24999. Channels sit 3001 apart, so swapped or
// dropped channels change the result: stereo frame 0 is -25000, -21999.
std::vector<std::int16_t> Tone(int channels, std::size_t frames) {
    std::vector<std::int16_t> samples;
    for (std::size_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            samples.push_back(static_cast<std::int16_t>(((f * 997 + static_cast<std::size_t>(c) * 3001) % 50000) - 25000));
        }
    }
    return samples;
}

class PlayerFormats : public ::testing::Test {
protected:
    // Renders with these files, to the returned file's bytes; the run must succeed.
    std::string Render(const std::vector<std::string>& files,
                       const std::vector<std::string>& launcher = {}) {
        // Each call overwrites the same out.wav, but its bytes are returned before the next call
        // starts, so two renders can be compared in one expression.
        const auto out = dir_ / "out.wav";
        // One fixed output form for both sides of a comparison: channel count and rate are
        // converted alike, and only the reading of the input can differ.
        std::vector<std::string> args = {"--stereo", "--rate", "22", "-o", out.string()};
        args.insert(args.end(), files.begin(), files.end());
        const Outcome run = RunPlayer(args, {}, launcher);
        EXPECT_EQ(run.status, 0) << run.err;
        return ReadFile(out);
    }
    TempDir dir_;
};

TEST_F(PlayerFormats, EachRendersAsThePcmWavOfItsSamples) {
    const std::vector<std::int16_t> stereo = Tone(2, 30000);
    const std::vector<std::int16_t> surround = Tone(6, 30000);
    // 5.1 folds to the average of its six channels: the mono WAV of those averages.
    std::vector<int> folded;
    // The step is one six-channel frame, since size() counts samples and not frames.
    for (std::size_t f = 0; f < surround.size(); f += 6) {
        int sum = 0;
        for (std::size_t c = 0; c < 6; ++c) sum += surround[f + c];
        // Integer division cuts toward zero, and the reader's fold must round the same way. Frame
        // 0 sums to -104985, a sixth of which is -17497.5, so the mono sample is -17497.
        folded.push_back(sum / 6);
    }
    const std::vector<int> stereoInts(stereo.begin(), stereo.end());
    WriteWav(dir_ / "stereo.wav", 44100, 2, 16, stereoInts);
    WriteWav(dir_ / "folded.wav", 48000, 1, 16, folded);
    // The channel count and rate of a row must match the WAV named in `same`, except that six
    // channels stand against the mono fold. Otherwise the two renders would go through different
    // conversions.
    const struct {
        const char* file;
        int format;
        int channels;
        int rate;
        const char* same;
    } cases[] = {
        {"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, "stereo.wav"},
        {"a.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 44100, "stereo.wav"},
        {"a-extensible.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 2, 44100, "stereo.wav"},
        {"surround.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 6, 48000, "folded.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        WriteBytes(dir_ / c.file, test_support::WriteSoundFile(c.format, c.channels, c.rate,
                                                               c.channels == 2 ? stereo : surround));
        EXPECT_EQ(Render({(dir_ / c.file).string()}), Render({(dir_ / c.same).string()}));
    }
}

TEST_F(PlayerFormats, DashReadsOneFileFromStandardInput) {
    const std::vector<std::int16_t> stereo = Tone(2, 20000);
    WriteBytes(dir_ / "in.flac",
               test_support::WriteSoundFile(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 22050, stereo));
    WriteWav(dir_ / "in.wav", 22050, 2, 16, std::vector<int>(stereo.begin(), stereo.end()));
    for (const char* name : {"in.flac", "in.wav"}) {
        SCOPED_TRACE(name);
        const std::string file = (dir_ / name).string();
        // With sh -c the first word after the script is $0, here the player, and the rest are
        // "$@". exec puts the player in the shell's place, so the status is the player's own, and
        // the redirection gives it the file as standard input.
        const std::vector<std::string> fromFile = {"/bin/sh", "-c", "exec \"$0\" \"$@\" < '" + file + "'"};
        EXPECT_EQ(Render({"-"}, fromFile), Render({file}));
    }
    // Together with another file, and rendered to standard output as well.
    const std::string flac = (dir_ / "in.flac").string();
    // The first "-" belongs to -o and means standard output; the second is the input file.
    const Outcome both = RunPlayer({"-o", "-", "-", (dir_ / "in.wav").string()}, {},
                                   {"/bin/sh", "-c", "exec \"$0\" \"$@\" < '" + flac + "'"});
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(both.out.substr(0, 4), "RIFF");
    // Standard input is read once.
    const Outcome twice = RunPlayer({"-", "-"});
    // A second "-" is refused as a usage error with status 2, unlike the status 1 of a file that
    // cannot be read.
    EXPECT_EQ(twice.status, 2);
    EXPECT_NE(twice.err.find("standard input"), std::string::npos) << twice.err;
}

TEST_F(PlayerFormats, AFileNoReaderKnowsGivesTheEngineTextAndLibsndfilesReason) {
    WriteBytes(dir_ / "notes.txt", Bytes(200, 'x'));
    Bytes flac = test_support::WriteSoundFile(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100,
                                              Tone(2, 40000));
    // The first half keeps the FLAC header, so the format is still recognised and the failure
    // comes later, while the samples are read.
    flac.resize(flac.size() / 2);
    WriteBytes(dir_ / "cut.flac", flac);
    const struct {
        std::string file;
        std::string text;
    } cases[] = {
        {(dir_ / "notes.txt").string(), "This is not a WAVE file: "},
        {(dir_ / "cut.flac").string(), "Failed to read data chunk: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Outcome run = RunPlayer({"-o", (dir_ / "x.wav").string(), c.file});
        EXPECT_EQ(run.status, 1);
        const std::string head = "sonvel-play: " + c.file + ": " + c.text;
        // An assertion, because the size comparison below means something only when the text
        // starts with this head.
        ASSERT_EQ(run.err.substr(0, head.size()), head) << run.err;
        // The head already ends in ": ", so more than two further characters are needed; a bare
        // line end does not pass for a reason.
        EXPECT_GT(run.err.size(), head.size() + 2) << "libsndfile's reason follows";
    }
    // From standard input the same, named as such.
    const std::string txt = (dir_ / "notes.txt").string();
    const Outcome piped = RunPlayer({"-o", (dir_ / "x.wav").string(), "-"}, {},
                                    {"/bin/sh", "-c", "exec \"$0\" \"$@\" < '" + txt + "'"});
    EXPECT_EQ(piped.status, 1);
    // rfind from position 0 can match only at the very start, which makes this a test of the
    // prefix.
    EXPECT_EQ(piped.err.rfind("sonvel-play: standard input: This is not a WAVE file: ", 0), 0u)
        << piped.err;
}

}  // namespace
}  // namespace sonvel_play::testing
