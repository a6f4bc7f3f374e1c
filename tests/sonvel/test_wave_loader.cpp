// SonvelOpenWave: the three sources, the name rule, every failure with its message,
// and that a failed load leaves no record, block, open file or loaded resource.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine_fixture.h"
#include "sonvel/messages.h"
#include "sonvel/platform/memory.h"
#include "sonvel/platform/resources.h"
#include "sonvel/platform/riff_reader.h"
#include "sonvel/platform/test_hooks.h"
#include "sonvel/platform/wave_out.h"
#include "sonvel/resample.h"
#include "tests/support/riff.h"

namespace sonvel::testing {
namespace {

namespace hooks = platform::test_hooks;
using platform::MMIOINFO;
using test_support::Bytes;
using test_support::Chunk;
using test_support::Fmt;
using test_support::FmtChunk;
using test_support::PutU16;
using test_support::Riff;
using test_support::WaveImage;

// --- Fixture -------------------------------------------------------------------

struct Counts {
    // The member initialisers run at construction, so declaring a Counts takes a snapshot of the
    // three live totals at that moment. `const Counts before;` fixes the state before a load, and
    // a later `Counts{}` reads the totals again, which makes `EXPECT_EQ(Counts{}, before)` a leak
    // check. Where the snapshot is declared therefore matters: whatever is set up after it counts
    // as a leak.
    long allocations = hooks::LiveAllocations();
    int files = hooks::OpenMmioFiles();
    int resources = hooks::LoadedResources();
    bool operator==(const Counts&) const = default;
};
// Lets a failed comparison of two snapshots print the totals by name, so the log shows which kind
// of thing was left behind.
std::ostream& operator<<(std::ostream& os, const Counts& c) {
    return os << "{allocations " << c.allocations << ", files " << c.files << ", resources "
              << c.resources << "}";
}

// The description points into the image and copies nothing, so the image must outlive it and must
// not be resized meanwhile. The parameter is a non-const reference because the buffer pointer is a
// plain char*, which is why tests copy a const image before calling this.
MMIOINFO MemoryFile(Bytes& image) {
    MMIOINFO info{};
    info.fccIOProc = platform::FOURCC_MEM;
    info.pchBuffer = reinterpret_cast<char*>(image.data());
    info.cchBuffer = static_cast<std::int32_t>(image.size());
    return info;
}

// Adds to the engine fixture a scratch directory, a resource module and a list of records to free.
// Records that a test must see released before it ends are freed in the test itself and don't go
// through this list.
class WaveLoaderTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test name make the directory distinct, so test processes running
        // side by side don't overwrite each other's files.
        dir_ = std::filesystem::temp_directory_path() /
               ("sonvel-waves-" + std::to_string(::getpid()) + "-" + info->name());
        std::filesystem::create_directories(dir_);
        module_ = platform::CreateResourceModule();
    }
    void TearDown() override {
        // Records go back before the base class tears the engine down, because freeing one needs a
        // session. CurrentSession stands in for the session each was loaded with, as the list
        // doesn't record it.
        for (WaveRecord* wave : loaded_) SonvelFreeWave(CurrentSession, wave);
        loaded_.clear();
        // A test that stops between arming a resource failure and disarming it would otherwise
        // hand the failure on to the next test in the process.
        hooks::FailResourceStep(hooks::ResourceStep::None);
        platform::DestroyResourceModule(module_);
        std::filesystem::remove_all(dir_);
        EngineTest::TearDown();
    }

    // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
    // closed before its path is returned to be loaded. Opening it for output truncates an older
    // file, so loops can reuse one name for image after image.
    std::string WriteFile(const std::string& name, const Bytes& bytes) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // Loads and keeps the record for release at tear-down.
    WaveRecord* Load(MixSession* session, const void* source, platform::HMODULE module,
                     std::uint32_t flags) {
        // If the load throws, the push below is skipped, so the list holds just what a load
        // returned.
        WaveRecord* wave = SonvelOpenWave(session, source, module, flags);
        loaded_.push_back(wave);
        return wave;
    }

    std::filesystem::path dir_;
    platform::HMODULE module_ = nullptr;
    std::vector<WaveRecord*> loaded_;
};

std::string NameOf(const WaveRecord* wave) {
    // The length is capped at 16 so that a name field without a terminator is not read past that
    // many characters.
    return std::string(wave->name, strnlen(wave->name, 16));
}

// --- Sources and names -----------------------------------------------------------

struct Source {
    // What this points to depends on the flags: a path for a file, an MMIOINFO for memory, and a
    // name or an integer id made by MakeIntResource for a resource.
    const void* source;
    platform::HMODULE module;
    std::uint32_t flags;
    // The record name the first test expects; the other tests use it merely as a trace label.
    std::string name;
};

TEST_F(WaveLoaderTest, EachSourceGivesTheChunkBytesAndItsName) {
    MixSession* session = SonvelInit();  // mono 11025: an 8-bit mono 11025 wave needs no change
    const Bytes samples = {0, 1, 2, 128, 254, 255, 7};
    Bytes image = WaveImage(Fmt{}, samples);
    // The name comes from the start of the whole path, not from the file's own name. With /tmp as
    // the temporary directory, the 15 characters kept are "/tmp/sonvel-wav".
    const std::string path = WriteFile("a-rather-long-file-name.wav", image);
    MMIOINFO memory = MemoryFile(image);
    platform::AddResource(module_, "DIG", "WAVE", image);
    platform::AddResource(module_, platform::MakeIntResource(101), "WAVE", image);
    // The type is registered in lower case here and looked up like the others, which checks that
    // case doesn't matter for resource types.
    platform::AddResource(module_, "AVERYLONGRESOURCENAME", "wave", image);
    // A null module stands for the program's own table, so these two are found by the sources
    // below that pass no module.
    platform::AddResource(nullptr, "OWNTABLE", "WAVE", image);
    // 65535 is the largest id that fits in 16 bits.
    platform::AddResource(nullptr, platform::MakeIntResource(65535), "WAVE", image);

    // Flags of 0 are expected to mean a file, and the resource flag is expected to win when the
    // memory flag is set too. "dig" finds the resource "DIG", yet the record keeps the caller's
    // spelling. Names are cut to 15 characters, so "AVERYLONGRESOURCENAME" becomes
    // "AVERYLONGRESOUR".
    const Source sources[] = {
        {path.c_str(), nullptr, WaveFromFile, path.substr(0, 15)},
        {path.c_str(), nullptr, 0, path.substr(0, 15)},
        {&memory, nullptr, WaveFromMemory, "memory"},
        {"DIG", module_, WaveFromResource, "DIG"},
        {"dig", module_, WaveFromResource | WaveFromMemory, "dig"},
        {platform::MakeIntResource(101), module_, WaveFromResource, "res#101"},
        {"AVERYLONGRESOURCENAME", module_, WaveFromResource, "AVERYLONGRESOUR"},
        {"OWNTABLE", nullptr, WaveFromResource, "OWNTABLE"},
        {platform::MakeIntResource(65535), nullptr, WaveFromResource, "res#65535"},
    };
    for (const Source& s : sources) {
        SCOPED_TRACE(s.name);
        // Cleared so that the check after the load proves that the load itself made the session
        // current; SonvelInit could have left it set.
        CurrentSession = nullptr;
        // Taken anew on each pass, because the records of earlier passes stay loaded until
        // tear-down.
        const Counts before;
        WaveRecord* wave = Load(session, s.source, s.module, s.flags);

        EXPECT_EQ(CurrentSession, session);
        EXPECT_EQ(NameOf(wave), s.name);
        // An assertion, not an expectation, because the next line reads as many bytes as this
        // length says.
        ASSERT_EQ(wave->length, static_cast<std::int32_t>(samples.size()));
        EXPECT_EQ(Bytes(wave->data, wave->data + wave->length), samples);
        // These match because the wave already has the session's format. The record describes its
        // source, as the 48k recording test shows, so they would differ after a conversion.
        EXPECT_EQ(wave->format.nChannels, session->format.nChannels);
        EXPECT_EQ(wave->format.nSamplesPerSec, session->format.nSamplesPerSec);
        EXPECT_EQ(wave->format.wBitsPerSample, session->format.wBitsPerSample);
        // The four fields are ORed together, so the result is zero just when each of them is zero.
        EXPECT_EQ(wave->bytesRecorded | wave->user | wave->flags | wave->loops, 0u);
        EXPECT_EQ(wave->next, nullptr);
        // Only the record and its data block remain; the source is closed and freed.
        const Counts after;
        EXPECT_EQ(after.allocations, before.allocations + 2);
        EXPECT_EQ(after.files, before.files);
        EXPECT_EQ(after.resources, before.resources);
    }
}

// RIFF chunks start on even offsets, and the pad byte after an odd-sized chunk is not counted in
// its size. The odd sizes here (a 19-byte fmt, a 3-byte LIST, a 5-byte fact) make a reader that
// forgets the pad byte look for the next chunk one byte too early and miss the data.
TEST_F(WaveLoaderTest, AcceptsExtendedFormatChunksAndSkipsOtherChunks) {
    MixSession* session = SonvelInit();
    const Bytes samples = {10, 20, 30};
    struct Case {
        const char* what;
        Bytes image;
    } cases[] = {
        {"18-byte fmt chunk",
         Riff("WAVE", {FmtChunk(Fmt{}, {0xFF, 0xFF}), Chunk("data", samples)})},
        {"odd fmt extension and padding",
         Riff("WAVE", {FmtChunk(Fmt{}, {0x01, 0x00, 0x77}), Chunk("data", samples)})},
        {"chunks before, between and after",
         Riff("WAVE", {Chunk("LIST", {1, 2, 3}), FmtChunk(Fmt{}), Chunk("fact", {4, 0, 0, 0, 9}),
                       Chunk("data", samples), Chunk("cue ", {0})})},
    };
    // The reference is non-const because MemoryFile needs a buffer it may point to as writable.
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        MMIOINFO memory = MemoryFile(c.image);
        WaveRecord* wave = Load(session, &memory, nullptr, WaveFromMemory);
        EXPECT_EQ(wave->format.wFormatTag, 1);
        EXPECT_EQ(wave->format.wBitsPerSample, 8);
        EXPECT_EQ(Bytes(wave->data, wave->data + wave->length), samples);
    }
}

TEST_F(WaveLoaderTest, MemoryLoadsLeaveTheCallersRecordUnchangedAndRepeat) {
    MixSession* session = SonvelInit();
    Bytes image = WaveImage(Fmt{}, {1, 2, 3, 4});
    Bytes broken = Riff("WAVE", {FmtChunk(Fmt{})});
    MMIOINFO good = MemoryFile(image);
    MMIOINFO bad = MemoryFile(broken);
    MMIOINFO unopenable = MemoryFile(image);
    // Valid bytes behind an I/O procedure code that is not the memory one, so that the open itself
    // fails and not the parsing.
    unopenable.fccIOProc = platform::MakeFourCC('D', 'O', 'S', ' ');
    // The platform reports open errors through wErrorRet. A value set beforehand shows that the
    // loader neither stored an error there nor cleared it, even when the open fails.
    for (MMIOINFO* info : {&good, &bad, &unopenable}) info->wErrorRet = 0xABCD;  // a sentinel
    const MMIOINFO goodBefore = good, badBefore = bad, unopenableBefore = unopenable;

    WaveRecord* first = Load(session, &good, nullptr, WaveFromMemory);
    WaveRecord* second = Load(session, &good, nullptr, WaveFromMemory);
    EXPECT_NE(first, second);
    // Separate data blocks matter because each record is freed on its own; a shared block would be
    // released twice at tear-down.
    EXPECT_NE(first->data, second->data);
    EXPECT_EQ(Bytes(second->data, second->data + second->length), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(Raised([&] { SonvelOpenWave(session, &bad, nullptr, WaveFromMemory); }),
              msg::NoDataChunk);
    // A search with rfind from position 0 can match just at the start, so this is a "begins with"
    // test. The error code that follows in the message is left to the test of sources that can't
    // be opened.
    EXPECT_NE(Raised([&] {
                  SonvelOpenWave(session, &unopenable, nullptr, WaveFromMemory);
              }).rfind(msg::OpenMemoryMmio1, 0),
              std::string::npos);

    // The whole structure is compared, not chosen fields, so a moved buffer pointer or a changed
    // size would show up too.
    EXPECT_EQ(std::memcmp(&good, &goodBefore, sizeof(MMIOINFO)), 0);
    EXPECT_EQ(std::memcmp(&bad, &badBefore, sizeof(MMIOINFO)), 0);
    EXPECT_EQ(std::memcmp(&unopenable, &unopenableBefore, sizeof(MMIOINFO)), 0);
}

// --- Failures --------------------------------------------------------------------

struct FailureCase {
    const char* what;
    Bytes image;
    std::string message;
};

// The six default bytes are shared by several widths: they hold two 24-bit samples, two frames of
// three 8-bit channels, or one 40-bit sample with a byte over. The decoder test's expected values
// depend on them, so change both together.
Bytes WithFormat(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                 const Bytes& samples = {1, 2, 3, 4, 5, 6}) {
    return WaveImage(Fmt{tag, channels, rate, bits}, samples);
}

// Each image fails the same way from every source.
const std::vector<FailureCase>& ImageFailures() {
    // Two cases give the out-of-memory text although memory is plentiful, since their output would
    // be empty: one byte holds no whole 16-bit sample, and three frames at 44100 reduced by 44100
    // / 11025 = 4 leave 3 / 4 = 0 frames. The latter depends on the session being mono 11025. The
    // third argument of Chunk is the size the header claims in place of the real one.
    static const std::vector<FailureCase> cases = {
        {"not RIFF at all", Bytes(40, 'x'), msg::NotWave},
        {"RIFF form of another type", Riff("AVI ", {FmtChunk(Fmt{}), Chunk("data", {1})}),
         msg::NotWave},
        {"WAVE without fmt", Riff("WAVE", {Chunk("data", {1, 2})}), msg::Corrupted},
        {"fmt shorter than 16 bytes at the end", Riff("WAVE", {Chunk("fmt ", Bytes(10, 1))}),
         msg::ReadFormat},
        // Tags, widths and channel counts that no reader knows keep the RIFF path's text.
        {"format tag 0x1234", WithFormat(0x1234, 1, 11025, 16), msg::NotPcm},
        {"data before fmt", Riff("WAVE", {Chunk("data", {1, 2}), FmtChunk(Fmt{})}),
         msg::NoDataChunk},
        {"no data chunk", Riff("WAVE", {FmtChunk(Fmt{}), Chunk("LIST", {1, 2})}), msg::NoDataChunk},
        {"empty data chunk", WithFormat(1, 1, 11025, 8, {}), msg::EmptyData},
        {"data claims more than there is",
         Riff("WAVE", {FmtChunk(Fmt{}), Chunk("data", {1, 2, 3, 4}, 100)}), msg::ReadData},
        {"data claims 4 GB", Riff("WAVE", {FmtChunk(Fmt{}), Chunk("data", {1, 2}, 0xFFFFFFFF)}),
         msg::ReadData},
        {"40-bit samples", WithFormat(1, 1, 11025, 40), msg::FormatNotSupported},
        {"three channels of 40-bit samples", WithFormat(1, 3, 11025, 40),
         msg::FormatNotSupported},
        {"zero channels", WithFormat(1, 0, 11025, 8), msg::FormatNotSupported},
        {"rate zero", WithFormat(1, 1, 0, 8), msg::FormatNotSupported},
        {"rate 1", WithFormat(1, 1, 1, 8), msg::FormatNotSupported},
        {"rate 999", WithFormat(1, 1, 999, 8), msg::FormatNotSupported},
        {"16-bit rate zero fails after the width step", WithFormat(1, 1, 0, 16),
         msg::FormatNotSupported},
        {"one byte of 16-bit data", WithFormat(1, 1, 11025, 16, {7}), msg::OutOfMemory},
        {"fewer frames than the rate factor", WithFormat(1, 1, 44100, 8, {1, 2, 3}),
         msg::OutOfMemory},
    };
    return cases;
}

TEST_F(WaveLoaderTest, BadImagesFailWithTheirMessageFromEverySource) {
    MixSession* session = SonvelInit();
    for (const FailureCase& c : ImageFailures()) {
        SCOPED_TRACE(c.what);
        // A private copy, because the shared list is const and MemoryFile wants a writable buffer.
        Bytes image = c.image;
        const std::string path = WriteFile("bad.wav", image);
        MMIOINFO memory = MemoryFile(image);
        // A fresh module for each image, so that the name "BAD" refers to this image and not to
        // one from an earlier pass.
        platform::HMODULE module = platform::CreateResourceModule();
        platform::AddResource(module, "BAD", "WAVE", image);
        // Taken after the file, the module and the resource are set up, so that the comparison
        // below covers the three loads alone.
        const Counts before;

        EXPECT_EQ(Raised([&] { SonvelOpenWave(session, path.c_str(), nullptr, WaveFromFile); }),
                  c.message);
        EXPECT_EQ(Raised([&] { SonvelOpenWave(session, &memory, nullptr, WaveFromMemory); }),
                  c.message);
        EXPECT_EQ(Raised([&] { SonvelOpenWave(session, "BAD", module, WaveFromResource); }),
                  c.message);
        EXPECT_EQ(Counts{}, before);
        platform::DestroyResourceModule(module);
    }
}

// Images the RIFF path refuses but the decoder reads load from every source, by the
// same rules (8-bit data is unsigned, three channels average to one).
#ifdef _WIN32
// The Windows build has no decoder (no libsndfile): what the RIFF path refuses stays
// refused with its text, and the decoder's reason says why nothing else read it.
TEST_F(WaveLoaderTest, ImagesTheRiffPathRefusesStayRefusedWithoutTheDecoder) {
    MixSession* session = SonvelInit();
    Bytes image = WithFormat(1, 1, 11025, 24);
    MMIOINFO memory = MemoryFile(image);
    const Counts before;
    EXPECT_EQ(Raised([&] { SonvelOpenWave(session, &memory, nullptr, WaveFromMemory); }),
              msg::FormatNotSupported);
    EXPECT_STREQ(SonvelDecoderReason(), "this build reads PCM WAV files only (no libsndfile)");
    EXPECT_EQ(Counts{}, before);
}
#else
TEST_F(WaveLoaderTest, ImagesTheRiffPathRefusesLoadThroughTheDecoder) {
    MixSession* session = SonvelInit();  // mono 11025
    // The output is 8-bit unsigned, one byte per frame. Little-endian 01 02 03 is 0x030201, whose
    // high byte 3 becomes 128 + 3 = 131, and 04 05 06 gives 134. Six bytes hold one whole 32-bit
    // float, so the first case yields a single sample. The three channels average to 6 / 3 = 2 and
    // 15 / 3 = 5.
    const struct {
        const char* what;
        Bytes image;
        Bytes expected;
    } cases[] = {
        // 01 02 03 04 is a float of almost nothing: silence.
        {"format tag 3 (float)", WithFormat(3, 1, 11025, 32), {128}},
        {"24-bit samples", WithFormat(1, 1, 11025, 24), {128 + 3, 128 + 6}},
        {"three channels", WithFormat(1, 3, 11025, 8), {(1 + 2 + 3) / 3, (4 + 5 + 6) / 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes image = c.image;
        const std::string path = WriteFile("decoded.wav", image);
        MMIOINFO memory = MemoryFile(image);
        platform::HMODULE module = platform::CreateResourceModule();
        platform::AddResource(module, "DECODED", "WAVE", image);
        const Counts before;
        // The braced list is evaluated in full, left to right, before the loop body first runs, so
        // all three records are alive at once. They are freed here and not at tear-down, because
        // the count below must be back at its starting point.
        for (WaveRecord* wave : {SonvelOpenWave(session, path.c_str(), nullptr, WaveFromFile),
                                 SonvelOpenWave(session, &memory, nullptr, WaveFromMemory),
                                 SonvelOpenWave(session, "DECODED", module, WaveFromResource)}) {
            EXPECT_EQ(Bytes(wave->data, wave->data + wave->length), c.expected);
            // The record describes the decoder's 16-bit PCM, whatever the source's width was; the
            // 8-bit case is reported as 16 too.
            EXPECT_EQ(wave->format.wBitsPerSample, 16);
            EXPECT_EQ(wave->format.wFormatTag, 1);
            SonvelFreeWave(session, wave);
        }
        EXPECT_EQ(Counts{}, before);
        platform::DestroyResourceModule(module);
    }
}
#endif

// Only the record is ever allocated: the claimed size is never reserved.
TEST_F(WaveLoaderTest, ADataSizeBeyondTheSourceIsRefusedBeforeItIsAllocated) {
    MixSession* session = SonvelInit();
    // 7 is one more than the six bytes present, and as six is even there is no pad byte that could
    // make up the difference. The other value lies just under the signed 32-bit limit, so it can't
    // be refused merely for turning negative.
    for (const std::uint32_t claimed : {7u, 0x7FFFFFF0u}) {
        SCOPED_TRACE(claimed);
        Bytes image = Riff("WAVE", {FmtChunk(Fmt{}), Chunk("data", {1, 2, 3, 4, 5, 6}, claimed)});
        const std::string path = WriteFile("claims.wav", image);
        MMIOINFO memory = MemoryFile(image);
        platform::AddResource(module_, "CLAIMS", "WAVE", image);
        const Source sources[] = {
            {path.c_str(), nullptr, WaveFromFile, "file"},
            {&memory, nullptr, WaveFromMemory, "memory"},
            {"CLAIMS", module_, WaveFromResource, "resource"},
        };
        for (const Source& s : sources) {
            SCOPED_TRACE(s.name);
            // This counts calls made, not blocks still held, so a block reserved at the claimed
            // size and then freed would be noticed too.
            const long calls = hooks::AllocationCalls();
            EXPECT_EQ(Raised([&] { SonvelOpenWave(session, s.source, s.module, s.flags); }),
                      msg::ReadData);
            EXPECT_EQ(hooks::AllocationCalls(), calls + 1);
        }
    }
}

TEST_F(WaveLoaderTest, SourcesThatCannotBeOpenedFailWithTheirMessage) {
    MixSession* session = SonvelInit();
    Bytes image = WaveImage(Fmt{}, {1, 2});
    platform::AddResource(module_, "DIG", "WAVE", image);
    platform::AddResource(module_, "OTHER", "WAV", image);
    const std::string missing = (dir_ / "no-such.wav").string();
    MMIOINFO notMemory = MemoryFile(image);
    notMemory.fccIOProc = platform::MakeFourCC('D', 'O', 'S', ' ');
    // Whatever code the platform gives for this description is the one reported.
    MMIOINFO probe = notMemory;
    // The open is tried on a copy because it writes its error code into the structure it is given.
    // If it succeeded there would be no code to expect, so the test stops here.
    ASSERT_EQ(platform::MmioOpen(nullptr, &probe, 0), nullptr);
    const std::string memoryCode = std::to_string(probe.wErrorRet);
    const std::string invalidFile = std::to_string(platform::MMIOERR_INVALIDFILE);

    struct Case {
        const char* what;
        const void* source;
        platform::HMODULE module;
        std::uint32_t flags;
        // The step of finding, loading or locking the resource that is made to fail for this case.
        // A failed find or load names the resource in its message, while a failed lock has a text
        // of its own.
        hooks::ResourceStep failingStep;
        std::string message;
    } const cases[] = {
        {"missing file", missing.c_str(), nullptr, WaveFromFile, hooks::ResourceStep::None,
         msg::OpenWaveFile + missing},
        {"null file name", nullptr, nullptr, WaveFromFile, hooks::ResourceStep::None,
         msg::OpenWaveFile},
        {"memory file the platform refuses", &notMemory, nullptr, WaveFromMemory,
         hooks::ResourceStep::None, msg::OpenMemoryMmio1 + memoryCode + msg::OpenMemoryMmio2},
        {"null memory description", nullptr, nullptr, WaveFromMemory, hooks::ResourceStep::None,
         msg::OpenMemoryMmio1 + invalidFile + msg::OpenMemoryMmio2},
        {"missing resource name", "NOPE", module_, WaveFromResource, hooks::ResourceStep::None,
         std::string(msg::OpenResource) + "NOPE"},
        {"missing resource id", platform::MakeIntResource(7), module_, WaveFromResource,
         hooks::ResourceStep::None, std::string(msg::OpenResource) + "7"},
        {"resource of another type", "OTHER", module_, WaveFromResource, hooks::ResourceStep::None,
         std::string(msg::OpenResource) + "OTHER"},
        {"resource find fails", "DIG", module_, WaveFromResource, hooks::ResourceStep::Find,
         std::string(msg::OpenResource) + "DIG"},
        {"resource load fails", "DIG", module_, WaveFromResource, hooks::ResourceStep::Load,
         std::string(msg::OpenResource) + "DIG"},
        {"resource lock fails", "DIG", module_, WaveFromResource, hooks::ResourceStep::Lock,
         msg::LockResource},
        {"resource in the program's table only", "DIG", nullptr, WaveFromResource,
         hooks::ResourceStep::None, std::string(msg::OpenResource) + "DIG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Counts before;
        hooks::FailResourceStep(c.failingStep);
        EXPECT_EQ(Raised([&] { SonvelOpenWave(session, c.source, c.module, c.flags); }), c.message);
        // Disarmed at once, so that the failure can't spill over into the next case's load.
        hooks::FailResourceStep(hooks::ResourceStep::None);
        EXPECT_EQ(Counts{}, before);
        EXPECT_EQ(CurrentSession, session);
    }
}

TEST_F(WaveLoaderTest, RefusedFormatOrSessionFailsBeforeAnythingIsAllocated) {
    va::Device refusing;
    // Refuses stereo and nothing else. The session below is still created in stereo, so the
    // refusal comes to light when a wave is loaded.
    refusing.refuses = [](const platform::PCMWAVEFORMAT& f) { return f.nChannels == 2; };
    va::Install({refusing});
    const SessionConfig stereo{10, ConfigStereo, 2, 0};
    MixSession* session = SonvelConfigureInit(&stereo);
    ASSERT_EQ(session->format.nChannels, 2);
    Bytes image = WaveImage(Fmt{}, {1, 2});
    MMIOINFO memory = MemoryFile(image);
    const std::string path = WriteFile("ok.wav", image);

    const long calls = hooks::AllocationCalls();
    EXPECT_EQ(Raised([&] { SonvelOpenWave(session, path.c_str(), nullptr, WaveFromFile); }),
              msg::CantPlayFormat);
    EXPECT_EQ(Raised([&] { SonvelOpenWave(session, &memory, nullptr, WaveFromMemory); }),
              msg::CantPlayFormat);
    EXPECT_EQ(Raised([&] { SonvelOpenWave(nullptr, path.c_str(), nullptr, WaveFromFile); }),
              msg::InvalidSession);
    // A copy with its end marker wiped, so the pointer is readable but the session check must
    // fail. The real session stays intact for tear-down.
    MixSession forged = *session;
    forged.magicEnd = 0;
    EXPECT_EQ(Raised([&] { SonvelOpenWave(&forged, path.c_str(), nullptr, WaveFromFile); }),
              msg::InvalidSession);
    // Counts calls, so even an allocation that was undone afterwards would fail this. The starting
    // value was read after the session was made, as that may allocate as well.
    EXPECT_EQ(hooks::AllocationCalls(), calls);
    // At least one query for each of the two loads in the real session; the check below shows that
    // asking did not leave the device open.
    EXPECT_GE(va::GetState().queries, 2);
    EXPECT_FALSE(va::GetState().open);
}

// Loads once for every n, with the n-th call that `arm` counts failing, until a load
// goes through with `length` bytes. Every failed load must give the out-of-memory text
// and leave nothing behind. Returns how many failed.
int FailedLoadsBeforeOneGoesThrough(void (*arm)(int), MixSession* session, const Source& s,
                                    std::int32_t length) {
    // Each pass lets one more counted call succeed. Once n exceeds the number of calls a load
    // makes, nothing fails and the load goes through: with five calls, passes 1 to 5 fail, pass 6
    // succeeds and the result is 5. The limit of 50 stops the loop if loads keep failing.
    for (int n = 1; n <= 50; ++n) {
        SCOPED_TRACE(n);
        const Counts before;
        arm(n);
        std::string message;
        WaveRecord* wave = nullptr;
        try {
            wave = SonvelOpenWave(session, s.source, s.module, s.flags);
        } catch (const ESonvelError& e) {
            message = e.what();
        }
        // Zero disarms the hook. This has to come before the record is freed and before the next
        // pass, or a pending failure could hit a call outside the load being tested.
        arm(0);
        if (wave != nullptr) {
            EXPECT_EQ(wave->length, length);
            SonvelFreeWave(session, wave);
            EXPECT_EQ(Counts{}, before);
            return n - 1;
        }
        EXPECT_EQ(message, msg::OutOfMemory);
        EXPECT_EQ(Counts{}, before);
    }
    ADD_FAILURE() << "no load went through";
    // No caller expects a negative count, so its own check fails as well.
    return -1;
}

TEST_F(WaveLoaderTest, EveryFailedAllocationOfALoadLeavesNothing) {
    const SessionConfig stereo22{10, ConfigStereo | ConfigSampleRate, 2, 22};
    MixSession* session = SonvelConfigureInit(&stereo22);
    // 16-bit mono 11025 into stereo 22050: record, data block and three conversions.
    Bytes samples;
    // 20 frames of 16-bit mono become 20 x 2 (rate) x 2 (channels) = 80 bytes of 8-bit stereo, the
    // length the sweep below expects.
    for (int i = 0; i < 20; ++i) PutU16(samples, static_cast<std::uint32_t>(i * 1000));
    Bytes image = WaveImage(Fmt{1, 1, 11025, 16}, samples);
    const std::string path = WriteFile("sweep.wav", image);
    MMIOINFO memory = MemoryFile(image);
    platform::AddResource(module_, platform::MakeIntResource(3), "WAVE", image);

    const Source sources[] = {
        {path.c_str(), nullptr, WaveFromFile, "file"},
        {&memory, nullptr, WaveFromMemory, "memory"},
        {platform::MakeIntResource(3), module_, WaveFromResource, "resource"},
    };
    for (const Source& s : sources) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(FailedLoadsBeforeOneGoesThrough(hooks::FailNthAllocation, session, s, 80), 5)
            << "record, data block and three conversion buffers";
    }
}

#if !SONVEL_HAVE_SOXR
// A build without libsoxr: a wave that needs the exact rate step fails with a
// text that says so and leaves nothing behind; one at the session's rate still loads.
TEST_F(WaveLoaderTest, ExactRateIsRefusedWithItsOwnTextWithoutTheResampler) {
    // The setting is written before the session is created, so that it is in place when the
    // session starts up.
    WriteIni("[default]\nResample=1\n");
    MixSession* session = SonvelInit();
    Bytes samples(400, 0x80);
    const std::string other = WriteFile("exact.wav", WaveImage(Fmt{1, 1, 48000, 8}, samples));
    // Already at the session's rate of 11025, so it needs no rate step and must load with all its
    // 400 bytes.
    const std::string same = WriteFile("same.wav", WaveImage(Fmt{1, 1, 11025, 8}, samples));
    const long blocksBefore = platform::test_hooks::LiveAllocations();
    EXPECT_EQ(Raised([&] { SonvelOpenWave(session, other.c_str(), nullptr, WaveFromFile); }),
              "Exact-rate conversion is not available in this build (no libsoxr)");
    EXPECT_EQ(platform::test_hooks::LiveAllocations(), blocksBefore);
    WaveRecord* wave = SonvelOpenWave(session, same.c_str(), nullptr, WaveFromFile);
    EXPECT_EQ(wave->length, 400);
    SonvelFreeWave(session, wave);
}
#else
TEST_F(WaveLoaderTest, ExactRateLoadsLastAsLongAsTheSourceAndFailCleanly) {
    WriteIni("[default]\nResample=1\n");
    const SessionConfig stereo22{10, ConfigStereo | ConfigSampleRate, 2, 22};
    MixSession* session = SonvelConfigureInit(&stereo22);
    // 481 frames of 16-bit mono at 48000 Hz last 220.96 frames at 22050: 221 stereo frames.
    Bytes samples;
    for (int i = 0; i < 481; ++i) PutU16(samples, static_cast<std::uint32_t>(i * 100));
    const std::string path = WriteFile("exact.wav", WaveImage(Fmt{1, 1, 48000, 16}, samples));

    const Source file{path.c_str(), nullptr, WaveFromFile, "file"};
    // 221 stereo frames of 8-bit samples make 442 bytes. The count is exact, so adding or merging
    // a buffer in the conversion changes it.
    EXPECT_EQ(FailedLoadsBeforeOneGoesThrough(hooks::FailNthAllocation, session, file, 442), 6)
        << "record, data block, width, channels, rate output and its scratch";
    // The same sweep with resampler calls failing in place of allocations; the helper therefore
    // also requires these failures to give the out-of-memory text. Just a lower bound is checked,
    // as the number of calls needed to run the resampler is not fixed here.
    EXPECT_GE(FailedLoadsBeforeOneGoesThrough(test_hooks::FailNthResamplerCall, session, file, 442),
              2)
        << "opening the resampler and running it";
}
#endif

// --- A real recording into every session format ------------------------------------

TEST_F(WaveLoaderTest, A48kStereoRecordingLoadsIntoEverySessionFormat) {
    // 4801 frames of 16-bit stereo at 48000: a tone on the left, a slow ramp on the right.
    constexpr int kFrames = 4801;
    std::vector<std::int16_t> left(kFrames), right(kFrames);
    Bytes samples;
    for (int i = 0; i < kFrames; ++i) {
        const auto k = static_cast<std::size_t>(i);
        left[k] = static_cast<std::int16_t>(
            std::lround(20000.0 * std::sin(2 * std::numbers::pi * 440.0 * i / 48000.0)));
        // Runs from -30000 to -30000 + 12 x 4800 = 27600, so it crosses zero and stays within 16
        // bits.
        right[k] = static_cast<std::int16_t>(-30000 + 12 * i);
        PutU16(samples, static_cast<std::uint16_t>(left[k]));
        PutU16(samples, static_cast<std::uint16_t>(right[k]));
    }
    const std::string path =
        WriteFile("recording-48k-stereo.wav", WaveImage(Fmt{1, 2, 48000, 16}, samples));

    struct Case {
        std::uint16_t channels;
        std::uint16_t rateCode;
        // The value compared is the record's length in bytes, so stereo sessions have twice the
        // frame count. The factor is a whole number and leftover frames are dropped: 4801 / 4 =
        // 1200 frames, which is 1200 bytes in mono and 2400 in stereo.
        std::int32_t length;  // frames: 48000 to 11025 divides by 4, to 22050 by 2, to 44100 by 1
    } cases[] = {
        {1, 11, 1200}, {1, 22, 2400}, {1, 44, 4801}, {2, 11, 2400}, {2, 22, 4800}, {2, 44, 9602},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, code " + std::to_string(c.rateCode));
        const SessionConfig config{10, ConfigStereo | ConfigSampleRate, c.channels, c.rateCode};
        MixSession* session = SonvelConfigureInit(&config);
        ASSERT_EQ(session->format.nChannels, c.channels);

        WaveRecord* wave = SonvelOpenWave(session, path.c_str(), nullptr, WaveFromFile);
        EXPECT_EQ(wave->length, c.length);
        // The record goes on describing the 48000 Hz source, even though its data has been
        // converted to the session's layout. Code that needs the layout of the data must take it
        // from the session.
        EXPECT_EQ(wave->format.nChannels, 2);
        EXPECT_EQ(wave->format.nSamplesPerSec, 48000u);
        EXPECT_EQ(wave->format.wBitsPerSample, 16);
        if (c.channels == 2 && c.rateCode == 44) {
            // Ratio 1: every frame is the high bytes, sign moved to unsigned.
            int mismatches = 0;
            for (int i = 0; i < kFrames; ++i) {
                const auto k = static_cast<std::size_t>(i);
                // The shift rounds down, also for negative samples: -30000 >> 8 is -118, which
                // becomes 10 after adding 128. Mismatches are counted so that a broken conversion
                // gives one failure and not thousands.
                mismatches += wave->data[2 * i] != static_cast<std::uint8_t>((left[k] >> 8) + 128);
                mismatches +=
                    wave->data[2 * i + 1] != static_cast<std::uint8_t>((right[k] >> 8) + 128);
            }
            EXPECT_EQ(mismatches, 0);
        }
        if (c.channels == 1 && c.rateCode == 44) {
            const int mid = 2400;
            // Each side is reduced to 8 bits and then averaged, with the half dropped. At frame
            // 2400 the tone is at zero, giving 128, and the ramp is at -1200, giving 128 - 5 =
            // 123, so the result is 251 / 2 = 125.
            EXPECT_EQ(wave->data[mid], (((left[mid] >> 8) + 128) + ((right[mid] >> 8) + 128)) / 2);
        }
        // The record is freed while its session still exists, and the session is closed so that
        // the next case can open one with another format.
        SonvelFreeWave(session, wave);
        SonvelCloseSession(session);
    }
}

}  // namespace
}  // namespace sonvel::testing
