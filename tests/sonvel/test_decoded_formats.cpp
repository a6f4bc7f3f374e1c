// Files that the RIFF path does not read, made by libsndfile's own writer: each loads
// into every session format with the bytes its samples call for (lossless ones from
// the samples written, lossy ones from libsndfile's own 16-bit decode), through the
// same conversion rules as a PCM WAV; crafted hostile files fail with their text,
// cost no more than they hold and leak nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine_fixture.h"
#include "sonvel/platform/memory.h"
#include "sonvel/platform/resources.h"
#include "sonvel/platform/riff_reader.h"
#include "sonvel/decode.h"
#include "sonvel/messages.h"
#include "tests/support/riff.h"
#include "tests/support/sound_files.h"

namespace sonvel::testing {
namespace {

namespace hooks = platform::test_hooks;
using test_support::Bytes;

// --- Sources ----------------------------------------------------------------------

// A tone per channel (each its own pitch) with a little noise, at 60 % of full scale.
double Signal(std::size_t frame, int channel, int rate) {
    // The frame's time in seconds.
    const double t = static_cast<double>(frame) / rate;
    // The sine of a large, fast-growing argument looks like noise but depends only on frame and
    // channel, so every run and every call gives the same samples.
    const double noise = std::sin(static_cast<double>(frame * 7919 + static_cast<std::size_t>(channel) * 104729));
    // Channel 0 sounds at 220 Hz, channel 1 at 440 Hz and channel 5 at 1320 Hz, so swapped or
    // mixed channels change the data. The sum stays within 0.62 of full scale.
    return 0.6 * std::sin(2 * std::numbers::pi * (220.0 * (channel + 1)) * t) + 0.02 * noise;
}

// Produces interleaved frames, one sample per channel in turn. The scale argument turns the signal
// into the sample type that the writer is to be given.
template <typename T, typename Scale>
std::vector<T> Samples(int channels, int rate, std::size_t frames, Scale scale) {
    std::vector<T> out;
    for (std::size_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) out.push_back(scale(Signal(f, c, rate)));
    }
    return out;
}

// The signal peaks at 0.62, so the result stays near 20316 at most and the cast cannot overflow.
std::int16_t ToShort(double x) { return static_cast<std::int16_t>(std::lrint(x * 32767)); }

// The sample type handed to libsndfile's writer, which also decides how the expected 16-bit frames
// are derived.
enum class Kind { Short, Int, Float };

// One file format to write and load. The lossless flag decides where the expected samples come
// from: the ones written, or a decode of the finished file.
struct FormatCase {
    const char* name;
    int format;
    int channels;
    int rate;
    Kind kind;
    bool lossless;
};

// The file, and the 16-bit frames a load must start from.
struct Made {
    Bytes bytes;
    std::vector<std::int16_t> expected;
    // Kept apart from expected, because for a lossy format that vector is replaced by the decoded
    // samples and may differ in length.
    std::size_t writtenFrames;
};

// Writes the signal in the case's format and works out, independently of the engine, the 16-bit
// frames that loading must start from.
Made Make(const FormatCase& c) {
    // A quarter of a second in whole frames plus three: 22050 Hz gives 5512 + 3 = 5515.
    const std::size_t frames = static_cast<std::size_t>(c.rate) / 4 + 3;
    Made made;
    made.writtenFrames = frames;
    if (c.kind == Kind::Short) {
        const auto s = Samples<std::int16_t>(c.channels, c.rate, frames, ToShort);
        made.bytes = test_support::WriteSoundFile(c.format, c.channels, c.rate, s);
        made.expected = s;
    } else if (c.kind == Kind::Int) {
        // Full 32-bit values: a 24-bit file keeps the top 24 bits, the 16-bit read the top 16.
        const auto s = Samples<std::int32_t>(c.channels, c.rate, frames, [](double x) {
            return static_cast<std::int32_t>(std::lrint(x * 2147483647.0));
        });
        made.bytes = test_support::WriteSoundFile(c.format, c.channels, c.rate, s);
        // The shift drops the low bits without rounding: 0x1234FFFF gives 0x1234. The 24-bit file
        // has already lost the lowest 8 bits, which are among those dropped here, so the same rule
        // fits 24-bit and 32-bit files.
        for (std::int32_t v : s) made.expected.push_back(static_cast<std::int16_t>(v >> 16));
    } else {
        // Louder than full scale, so that clipping shows: scaled by 32767, rounded, clipped.
        auto s = Samples<float>(c.channels, c.rate, frames,
                                [](double x) { return static_cast<float>(x * 2.0); });
        made.bytes = test_support::WriteSoundFile(c.format, c.channels, c.rate, s);
        for (float v : s) {
            // The clamp has to come before the cast. A peak of 1.24 scales to about 40631, which
            // cut to 16 bits would wrap to -24905 instead of stopping at 32767.
            made.expected.push_back(static_cast<std::int16_t>(
                std::lrint(std::clamp(v * 32767.0f, -32768.0f, 32767.0f))));
        }
    }
    // A lossy codec does not return the samples it was given, so the reference becomes
    // libsndfile's own decode of the very bytes that the engine will load.
    if (!c.lossless) made.expected = test_support::DecodeSoundFile(made.bytes).samples;
    return made;
}

// What the conversion rules make of 16-bit frames: more than two channels averaged to
// mono, then the whole-buffer chain of a PCM WAV.
Bytes Converted(std::vector<std::int16_t> samples, int channels, std::uint32_t rate,
                const PCMWAVEFORMAT& target, RateConversion conversion) {
    // The fold is done here because the whole-buffer chain takes one or two channels only.
    if (channels > 2) {
        std::vector<std::int16_t> mono;
        // The condition admits whole frames only, so a partial frame at the end is left out.
        for (std::size_t f = 0; f + static_cast<std::size_t>(channels) <= samples.size();
             f += static_cast<std::size_t>(channels)) {
            std::int64_t sum = 0;
            for (int c = 0; c < channels; ++c) sum += samples[f + static_cast<std::size_t>(c)];
            // Cuts toward zero, so a sum of -9 over six channels gives -1. The chain's own stereo
            // to mono step rounds down instead, which is why stereo is left to the chain and not
            // averaged here.
            mono.push_back(static_cast<std::int16_t>(sum / channels));
        }
        samples = mono;
        channels = 1;
    }
    // In bytes on the way in; the conversion replaces it with the length of its result.
    auto length = static_cast<std::int32_t>(samples.size() * 2);
    auto* buffer = static_cast<std::uint8_t*>(
        platform::GlobalAllocLock(platform::GMEM_MOVEABLE, static_cast<std::size_t>(length)));
    std::memcpy(buffer, samples.data(), static_cast<std::size_t>(length));
    const auto align = static_cast<std::uint16_t>(channels * 2);
    // Uses the channel count after the fold, so a 5.1 source is described to the chain as 16-bit
    // mono at its own rate.
    const PCMWAVEFORMAT source{1, static_cast<std::uint16_t>(channels), rate, rate * align, align, 16};
    // Takes over the buffer; only the returned block is freed below.
    std::uint8_t* out = ConvertWaveFormat(target, source, buffer, length, conversion);
    Bytes bytes(out, out + length);
    platform::GlobalUnlockFree(out);
    return bytes;
}

// Describes the image as an in-memory file without copying it. The vector must therefore outlive
// the descriptor and must not be resized while the descriptor is in use.
platform::MMIOINFO MemoryOf(Bytes& image) {
    platform::MMIOINFO info{};
    info.fccIOProc = platform::FOURCC_MEM;
    info.pchBuffer = reinterpret_cast<char*>(image.data());
    info.cchBuffer = static_cast<std::int32_t>(image.size());
    return info;
}

// One output format of the engine, as the settings that a caller would pass to open it.
struct SessionCase {
    const char* name;
    bool stereo;
    std::uint16_t rateCode;
    bool exact;
    bool sixteen = false;
};
// Other tests pick rows by index: 0 for mono at 11025 Hz and 1 for stereo at 22050 Hz. Their
// expected lengths and bytes depend on that, so new rows belong at the end.
constexpr SessionCase kSessions[] = {{"mono 11025", false, 11, false},
                                     {"stereo 22050", true, 22, false},
                                     {"stereo 44100", true, 44, false},
                                     {"stereo 44100 exact", true, 44, true},
                                     {"16-bit stereo 22050", true, 22, false, true},
                                     {"16-bit mono 44100 exact", false, 44, true, true}};

// Turns a row into configuration flags: "16-bit stereo 22050" sets the sample rate, stereo and
// sixteen-bit flags and leaves the exact rate flag out.
MixSession* OpenSession(const SessionCase& s) {
    const SessionConfig config{sizeof(SessionConfig),
                               ConfigSampleRate | (s.stereo ? ConfigStereo : 0u) |
                                   (s.exact ? ConfigExactRate : 0u) |
                                   (s.sixteen ? ConfigSixteenBit : 0u),
                               2, s.rateCode};
    return SonvelConfigureInit(&config);
}

// The member initialisers read the counters, so merely constructing one takes a snapshot. A test
// keeps one from before the load and compares it with a fresh Counts{} afterwards.
struct Counts {
    long allocations = hooks::LiveAllocations();
    int files = hooks::OpenMmioFiles();
    int resources = hooks::LoadedResources();
    int decoders = test_hooks::OpenDecoders();
    bool operator==(const Counts&) const = default;
};
// Lets GoogleTest print the counters by name when two snapshots differ.
std::ostream& operator<<(std::ostream& os, const Counts& c) {
    return os << "{allocations " << c.allocations << ", files " << c.files << ", resources "
              << c.resources << ", decoders " << c.decoders << "}";
}

// --- Real files ---------------------------------------------------------------------

const FormatCase kFormats[] = {
    {"Flac16Stereo44100", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, Kind::Short, true},
    {"Flac24Mono22050", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, 22050, Kind::Int, true},
    {"OggVorbisStereo44100", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, Kind::Float, false},
    {"OpusStereo48000", SF_FORMAT_OGG | SF_FORMAT_OPUS, 2, 48000, Kind::Float, false},
    {"Mp3Stereo44100", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100, Kind::Short, false},
    {"Aiff16Stereo22050", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 22050, Kind::Short, true},
    {"WavExtensible16Mono44100", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 1, 44100, Kind::Short, true},
    {"Wav24Stereo44100", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 44100, Kind::Int, true},
    {"Wav32Mono11025", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 1, 11025, Kind::Int, true},
    {"WavFloatStereo44100", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, Kind::Float, true},
    {"WavDoubleMono22050", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 1, 22050, Kind::Float, true},
    {"Wav16FivePointOne48000", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 6, 48000, Kind::Short, true},
    {"Flac16FivePointOne44100", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 6, 44100, Kind::Short, true},
};

// Runs once for each file format; the loop over session formats is inside the test, so the file is
// written only once per format.
class DecodedFormats : public EngineTest, public ::testing::WithParamInterface<FormatCase> {};

// Loads one file into each session format and compares the result with the same samples sent
// through the whole-buffer chain. The file's bytes and their descriptor are reused for all the
// sessions.
TEST_P(DecodedFormats, LoadIntoEverySessionFormatByTheConversionRules) {
    const FormatCase& c = GetParam();
    Made made = Make(c);
    // The written length, to a frame (lossy codecs decode what they were given).
    ASSERT_NEAR(static_cast<double>(made.expected.size() / static_cast<std::size_t>(c.channels)),
                static_cast<double>(made.writtenFrames), 1.0);
    platform::MMIOINFO info = MemoryOf(made.bytes);
    for (const SessionCase& s : kSessions) {
        SCOPED_TRACE(s.name);
        MixSession* session = OpenSession(s);
        // Taken after the session is open, so that the session's own allocations are part of the
        // baseline and only the load is measured.
        const Counts before;
        WaveRecord* wave = SonvelOpenWave(session, &info, nullptr, WaveFromMemory);
        const auto rate = static_cast<std::uint32_t>(c.rate);
        // The engine's decoded frames are 16-bit, hence two bytes per channel whatever width the
        // file has.
        const auto align = static_cast<std::uint16_t>(c.channels * 2);
        // The record's format describes the decoded source, not the session: a 5.1 file at 48000
        // Hz shows 6 channels, a block align of 12 and 576000 bytes per second, although the data
        // itself is already in the session's format.
        EXPECT_EQ(wave->format.wFormatTag, 1);
        EXPECT_EQ(wave->format.nChannels, c.channels);
        EXPECT_EQ(wave->format.nSamplesPerSec, rate);
        EXPECT_EQ(wave->format.nBlockAlign, align);
        EXPECT_EQ(wave->format.nAvgBytesPerSec, rate * align);
        EXPECT_EQ(wave->format.wBitsPerSample, 16);
        EXPECT_STREQ(wave->name, "memory");
        const Bytes expected =
            Converted(made.expected, c.channels, rate, session->format,
                      s.exact ? RateConversion::Exact : RateConversion::WholeRatios);
        // Comparing whole vectors checks the length along with the bytes.
        EXPECT_EQ(Bytes(wave->data, wave->data + wave->length), expected);
        SonvelFreeWave(session, wave);
        // With the wave freed, the allocations, files, resources and decoders must all be back at
        // the snapshot.
        EXPECT_EQ(Counts{}, before);
        SonvelCloseSession(session);
    }
}

// The names end up in the test names, where GoogleTest accepts only letters, digits and
// underscores. That is why the rows above are named without spaces or dashes.
INSTANTIATE_TEST_SUITE_P(WrittenByLibsndfile, DecodedFormats, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<FormatCase>& p) { return std::string(p.param.name); });

// Holds the resource module and the temporary file that some of its tests create, so that both are
// cleaned up in one place.
class DecodedSources : public EngineTest {
protected:
    // Runs after a fatal assertion too. Tests that made no module leave the pointer null, and
    // removing a file that was never written is no error.
    void TearDown() override {
        if (module_ != nullptr) platform::DestroyResourceModule(module_);
        std::filesystem::remove(path_);
        EngineTest::TearDown();
    }
    platform::HMODULE module_ = nullptr;
    // The process id keeps test processes running at the same time from writing to each other's
    // file.
    std::string path_ = (std::filesystem::temp_directory_path() /
                         ("sonvel-decoded-" + std::to_string(::getpid()) + ".flac"))
                            .string();
};

// The same FLAC image is loaded by path, from memory, and from a resource by name and by number.
// All four records must agree in format, length and data, and differ only in name.
TEST_F(DecodedSources, FileMemoryAndResourceLoadAlikeAndNameAsToday) {
    MixSession* session = OpenSession(kSessions[1]);
    Bytes image = Make(kFormats[0]).bytes;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is loaded below.
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    platform::MMIOINFO info = MemoryOf(image);
    // A copy from before the load, compared below to show that loading from memory leaves the
    // caller's descriptor as it was.
    const platform::MMIOINFO callers = info;
    module_ = platform::CreateResourceModule();
    platform::AddResource(module_, "TUNE", "WAVE", image);
    platform::AddResource(module_, platform::MakeIntResource(7), "WAVE", image);

    WaveRecord* fromFile = SonvelOpenWave(session, path_.c_str(), nullptr, WaveFromFile);
    WaveRecord* fromMemory = SonvelOpenWave(session, &info, nullptr, WaveFromMemory);
    WaveRecord* fromResource = SonvelOpenWave(session, "TUNE", module_, WaveFromResource);
    WaveRecord* byId =
        SonvelOpenWave(session, platform::MakeIntResource(7), module_, WaveFromResource);
    // The record keeps the first 15 characters of the path as given, directories included.
    EXPECT_EQ(std::string(fromFile->name), path_.substr(0, 15));
    EXPECT_STREQ(fromMemory->name, "memory");
    EXPECT_STREQ(fromResource->name, "TUNE");
    EXPECT_STREQ(byId->name, "res#7");
    EXPECT_EQ(std::memcmp(&info, &callers, sizeof info), 0);
    for (WaveRecord* other : {fromMemory, fromResource, byId}) {
        EXPECT_EQ(std::memcmp(&other->format, &fromFile->format, sizeof(PCMWAVEFORMAT)), 0);
        // Fatal, because the comparison below reads the full length from both records.
        ASSERT_EQ(other->length, fromFile->length);
        EXPECT_EQ(std::memcmp(other->data, fromFile->data, static_cast<std::size_t>(other->length)), 0);
        SonvelFreeWave(session, other);
    }
    // Freed last, since it was the reference for the other three.
    SonvelFreeWave(session, fromFile);
    // Compared with zero rather than a snapshot: no file, resource or decoder may stay open, even
    // with the session still running.
    EXPECT_EQ(hooks::OpenMmioFiles(), 0);
    EXPECT_EQ(hooks::LoadedResources(), 0);
    EXPECT_EQ(test_hooks::OpenDecoders(), 0);
}

TEST_F(DecodedSources, APcmWavOfTheRiffPathIsNeverHandedOn) {
    // A 16-bit WAV the RIFF path refuses stays refused with its text, whatever
    // libsndfile would make of it.
    MixSession* session = OpenSession(kSessions[0]);
    // 1000 samples make 2000 bytes of data; cutting 10 bytes below leaves 1990 behind a header
    // that still says 2000.
    Bytes image = test_support::WriteSoundFile(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 11025,
                                               std::vector<std::int16_t>(1000, 5));
    image.resize(image.size() - 10);  // the data chunk now claims more than there is
    platform::MMIOINFO info = MemoryOf(image);
    EXPECT_EQ(Raised([&] { SonvelOpenWave(session, &info, nullptr, WaveFromMemory); }),
              msg::ReadData);
    // An empty reason shows that the refusal came from the RIFF path and that no decoder had
    // anything to say about the file.
    EXPECT_STREQ(SonvelDecoderReason(), "");
}

// --- Hostile files -----------------------------------------------------------------

Bytes Cut(Bytes bytes, std::size_t keep) {
    // The image is passed by value, so one original can be cut in several ways for different rows.
    bytes.resize(keep);
    return bytes;
}

// Overwrites bytes in place, so sizes and offsets elsewhere in the image stay valid. The patched
// range must lie within the image.
Bytes Patched(Bytes bytes, std::size_t at, std::initializer_list<std::uint8_t> with) {
    std::copy(with.begin(), with.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return bytes;
}

// Gives the image's size when the text is not found, so a caller that cannot be sure of a match
// has to check the result before using it.
std::size_t Find(const Bytes& bytes, const char* what) {
    const auto it = std::search(bytes.begin(), bytes.end(), what, what + std::strlen(what));
    return static_cast<std::size_t>(it - bytes.begin());
}

Bytes Flac(int channels = 2) {
    return test_support::WriteSoundFile(
        SF_FORMAT_FLAC | SF_FORMAT_PCM_16, channels, 44100,
        Samples<std::int16_t>(channels, 44100, 20000, ToShort));
}
// Opus does not accept 44100 Hz, so it is written at 48000 Hz. The tone is still computed for
// 44100 Hz and only sounds a little higher, which does not matter to rows that test for a refusal.
Bytes Ogg(int subtype) {
    return test_support::WriteSoundFile(SF_FORMAT_OGG | subtype, 2, subtype == SF_FORMAT_OPUS ? 48000 : 44100,
                                        Samples<float>(2, 44100, 30000, [](double x) {
                                            return static_cast<float>(x);
                                        }));
}
// A PCM WAV whose "fmt " says what the case needs, and whose data chunk claims `claimed`.
Bytes Wav(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::size_t dataBytes,
          std::int64_t claimed = -1) {
    Bytes data(dataBytes);
    // The cast keeps the product modulo 256, which gives a repeatable pattern that is not
    // constant.
    for (std::size_t i = 0; i < dataBytes; ++i) data[i] = static_cast<std::uint8_t>(i * 37);
    return test_support::Riff("WAVE", {test_support::FmtChunk({1, channels, rate, bits}),
                                       test_support::Chunk("data", data, claimed)});
}

// Each row owns its image, because the descriptor made from it points straight into these bytes.
struct HostileCase {
    std::string what;
    Bytes image;
    std::string message;           // empty: it loads
    std::int32_t loadedLength;     // when it loads, into a stereo 22050 session
};

std::vector<HostileCase> HostileCases() {
    const Bytes flac = Flac();
    const Bytes vorbis = Ogg(SF_FORMAT_VORBIS);
    const Bytes opus = Ogg(SF_FORMAT_OPUS);
    // STREAMINFO's total samples: the low nibble of its byte 13 (the high one is the
    // sample width's) and bytes 14 to 17.
    const std::size_t streamInfo = Find(flac, "fLaC") + 8;
    // The two rows that load are at the session's own rate, so only frames count. The 400 bytes of
    // 24-bit mono hold 133 whole frames, or 266 bytes of 8-bit stereo; ten frames of 64 channels
    // fold to 20 bytes.
    std::vector<HostileCase> cases = {
        {"truncated FLAC", Cut(flac, flac.size() / 2), msg::ReadData, 0},
        {"FLAC short of its last frame", Cut(flac, flac.size() - 100), msg::ReadData, 0},
        {"FLAC claiming 2^36 - 1 frames",
         Patched(flac, streamInfo + 13, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), msg::ReadData, 0},
        {"Ogg Vorbis cut mid-page", Cut(vorbis, vorbis.size() - 100), msg::ReadData, 0},
        {"Ogg Vorbis cut to half", Cut(vorbis, vorbis.size() / 2), msg::NotWave, 0},
        {"Opus cut mid-page", Cut(opus, opus.size() - 100), msg::ReadData, 0},
        {"FLAC header alone", Cut(flac, 4), msg::NotWave, 0},
        // The RIFF path's own: 16-bit claiming 2^31 frames.
        {"16-bit WAV claiming 2^31 frames", Wav(1, 22050, 16, 400, 0xFFFFFFFF), msg::ReadData, 0},
        // libsndfile takes a 24-bit claim no further than the bytes: 400 / 3 frames.
        {"24-bit WAV claiming 2^31 frames", Wav(1, 22050, 24, 400, 0xFFFFFFFD), "", 133 * 2},
        {"24-bit WAV of zero channels", Wav(0, 22050, 24, 400), msg::FormatNotSupported, 0},
        {"24-bit WAV at 0 Hz", Wav(1, 0, 24, 400), msg::FormatNotSupported, 0},
        {"24-bit WAV at 999 Hz", Wav(1, 999, 24, 400), msg::FormatNotSupported, 0},
        {"24-bit WAV with no frames", Wav(1, 22050, 24, 2), msg::EmptyData, 0},
        {"16-bit WAV of 64 channels", Wav(64, 22050, 16, 64 * 2 * 10), "", 10 * 2},
        {"40-bit WAV", Wav(1, 22050, 40, 400), msg::FormatNotSupported, 0},
        // libsndfile's header parser spins on widths like this: never handed to it.
        {"WAV of 63215-bit samples", Wav(2, 11025, 63215, 400), msg::FormatNotSupported, 0},
        {"text", Bytes(100, 'x'), msg::NotWave, 0},
    };
    // libsndfile's header parser spins on chunks that run past the end: never handed on.
    const Bytes frames(400, 0x11);
    // A LIST body with one IART part whose little-endian size reads 0x7FFFFFF0, though only two
    // bytes follow it.
    Bytes badPart = {'I', 'N', 'F', 'O', 'I', 'A', 'R', 'T', 0xF0, 0xFF, 0xFF, 0x7F, 'x', 0};
    // Here the outer chunk itself lies about its size, so the search for chunks cannot get past it
    // to the data chunk.
    cases.push_back({"24-bit WAV with a LIST chunk past its end",
                     test_support::Riff("WAVE", {test_support::FmtChunk({1, 2, 11025, 24}),
                                                 test_support::Chunk("LIST", badPart, 0x7FFFFFF0),
                                                 test_support::Chunk("data", frames)}),
                     msg::NoDataChunk, 0});
    // Here the outer chunk's size is true and only the part inside it lies, so the data chunk can
    // be found and the refusal has a different text.
    cases.push_back({"24-bit WAV with a LIST part past its end",
                     test_support::Riff("WAVE", {test_support::FmtChunk({1, 2, 11025, 24}),
                                                 test_support::Chunk("LIST", badPart),
                                                 test_support::Chunk("data", frames)}),
                     msg::FormatNotSupported, 0});
    return cases;
}

// Loads every crafted image and checks four things: the text raised or the length loaded, the peak
// of memory used, whether the decoder left a reason, and that nothing stays open or allocated.
TEST_F(DecodedSources, HostileFilesGiveTheirTextCostWhatTheyHoldAndLeakNothing) {
    MixSession* session = OpenSession(kSessions[1]);
    for (HostileCase& c : HostileCases()) {
        SCOPED_TRACE(c.what);
        platform::MMIOINFO info = MemoryOf(c.image);
        const Counts before;
        hooks::ResetPeakBytes();
        // Read straight after the reset, so the difference below is only what the load adds. The
        // FLAC claiming 2^36 - 1 frames would need about 64 GiB in this session, yet has to stay
        // within roughly 1 MiB.
        const std::size_t startBytes = hooks::PeakBytes();
        WaveRecord* wave = nullptr;
        // The lambda stores the record through a reference, so it is still at hand for the checks
        // and the release below.
        const std::string raised =
            Raised([&] { wave = SonvelOpenWave(session, &info, nullptr, WaveFromMemory); });
        // Output, 1 MiB of scratch and the record at most, whatever the claim.
        EXPECT_LE(hooks::PeakBytes() - startBytes,
                  static_cast<std::size_t>(c.loadedLength) + (1u << 20) + sizeof(WaveRecord));
        if (c.message.empty()) {
            // Fatal, because the record is still null if the load was refused.
            ASSERT_EQ(raised, "(nothing raised)");
            EXPECT_EQ(wave->length, c.loadedLength);
            SonvelFreeWave(session, wave);
        } else {
            EXPECT_EQ(raised, c.message);
            // What the decoder said, for a player to show: nothing when the RIFF path
            // decided alone or the rate step refused what the decoder read.
            const bool engineAlone =
                c.what == "16-bit WAV claiming 2^31 frames" || c.what == "24-bit WAV at 999 Hz" ||
                c.what == "40-bit WAV" || c.what == "WAV of 63215-bit samples";
            // Checked in both directions: the listed rows must leave the reason empty, and every
            // other refusal must give one. The rows are recognised by their description, so
            // rewording one of those means changing the list above as well.
            EXPECT_EQ(std::string(SonvelDecoderReason()).empty(), engineAlone)
                << SonvelDecoderReason();
        }
        // Applies to refused files and loaded ones alike.
        EXPECT_EQ(Counts{}, before);
    }
}

// Without the header that gives its length, libsndfile estimates an MP3's from its size
// and bit rate (here far beyond what it holds): it loads what decodes, by the rules.
TEST_F(DecodedSources, AnMp3WithoutItsLengthHeaderLoadsWhatItHolds) {
    MixSession* session = OpenSession(kSessions[1]);
    Bytes image = test_support::WriteSoundFile(
        SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100,
        Samples<std::int16_t>(2, 44100, 44100, ToShort));
    const std::size_t xing = Find(image, "Xing");
    // Find returns the image's size when the marker is missing, so this also stops the test before
    // it patches past the end.
    ASSERT_LT(xing, 2000u);
    // Only the four marker bytes are blanked, so the header is no longer recognised while every
    // MP3 frame stays at its offset.
    image = Patched(image, xing, {0, 0, 0, 0});
    // Decoded from the patched image, not the original, so the reference is what libsndfile finds
    // without the length header.
    const test_support::Decoded reference = test_support::DecodeSoundFile(image);
    platform::MMIOINFO info = MemoryOf(image);
    const Counts before;
    WaveRecord* wave = SonvelOpenWave(session, &info, nullptr, WaveFromMemory);
    // The comparison includes the length, so the record must end with the audio that was decoded
    // and not at the estimated length.
    EXPECT_EQ(Bytes(wave->data, wave->data + wave->length),
              Converted(reference.samples, 2, 44100, session->format, RateConversion::WholeRatios));
    SonvelFreeWave(session, wave);
    EXPECT_EQ(Counts{}, before);
}

// A 64-channel frame folds to the average of all 64 samples.
TEST_F(DecodedSources, SixtyFourChannelsFoldToTheirAverage) {
    MixSession* session = OpenSession(kSessions[0]);  // mono 11025
    std::vector<std::int16_t> samples;
    // First frame: 32 channels at 12800 and 32 at 0 average to 6400. Taking only the first two
    // channels would give 12800 instead.
    for (int c = 0; c < 64; ++c) samples.push_back(static_cast<std::int16_t>(c < 32 ? 12800 : 0));
    // Second frame: the factors 0 to 63 add up to 2016, and 2016 / 64 = 31.5. The lowest sample is
    // -16128, well inside 16 bits.
    for (int c = 0; c < 64; ++c) samples.push_back(static_cast<std::int16_t>(-256 * c));
    Bytes image = test_support::WriteSoundFile(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 64, 11025, samples);
    platform::MMIOINFO info = MemoryOf(image);
    // The file's rate is the session's own, so each of the two frames becomes exactly one byte of
    // 8-bit mono.
    WaveRecord* wave = SonvelOpenWave(session, &info, nullptr, WaveFromMemory);
    // 6400 -> high byte 25; -256 * 31.5 = -8064 -> -32 (arithmetic shift) -> 96.
    EXPECT_EQ(Bytes(wave->data, wave->data + wave->length), (Bytes{153, 96}));
    SonvelFreeWave(session, wave);
}

}  // namespace
}  // namespace sonvel::testing
