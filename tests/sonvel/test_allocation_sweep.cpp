// Fails the N-th allocation for every N of session creation, of every load path into
// every session format, and of activation: each gives exactly the out-of-memory text,
// leaves nothing allocated or open and the records as they were, and a retry succeeds.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "sonvel/decode.h"
#include "sonvel/messages.h"
#include "sonvel/platform/resources.h"
#include "sonvel/platform/riff_reader.h"
#include "sonvel/platform/test_hooks.h"
#ifndef _WIN32  // no libsndfile in the Windows build
#include "tests/support/sound_files.h"
#endif

namespace sonvel::testing {
namespace {

namespace hooks = platform::test_hooks;
using Bytes = std::vector<std::uint8_t>;

// A canonical PCM file: "RIFF" "WAVE", a 16-byte "fmt " chunk, then "data".
Bytes WaveFile(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
               std::uint32_t frames) {
    const std::uint32_t dataBytes = frames * channels * bits / 8;
    Bytes out;
    const auto put = [&out](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    const auto id = [&out](const char* text) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(text[i]));
    };
    id("RIFF");
    put(36 + dataBytes, 4);
    id("WAVE");
    id("fmt ");
    put(16, 4);
    put(1, 2);
    put(channels, 2);
    put(rate, 4);
    put(rate * channels * bits / 8, 4);
    put(static_cast<std::uint32_t>(channels * bits / 8), 2);
    put(bits, 2);
    id("data");
    put(dataBytes, 4);
    for (std::uint32_t i = 0; i < dataBytes; ++i) out.push_back(static_cast<std::uint8_t>(i * 7));
    return out;
}

// Runs `operation` once to count its allocations, then once for every N with the N-th
// failing: each must raise exactly the out-of-memory text, leave the allocation count
// where it was and pass `unchanged`; then a run without failure must succeed.
void SweepAllocations(const std::function<void()>& operation, const std::function<void()>& undo,
                      const std::function<void(int n)>& unchanged) {
    const long before = hooks::AllocationCalls();
    operation();
    const int calls = static_cast<int>(hooks::AllocationCalls() - before);
    undo();
    ASSERT_GT(calls, 0);
    for (int n = 1; n <= calls; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(calls) + " fails");
        const long live = hooks::LiveAllocations();
        hooks::FailNthAllocation(n);
        EXPECT_EQ(Raised(operation), msg::OutOfMemory);
        hooks::FailNthAllocation(0);
        EXPECT_EQ(hooks::LiveAllocations(), live);
        unchanged(n);
        // The retry.
        EXPECT_EQ(Raised(operation), "(nothing raised)");
        undo();
    }
}

class AllocationSweep : public EngineTest {};

TEST_F(AllocationSweep, SessionCreation) {
    SweepAllocations([] { SonvelInit(); }, [] { SonvelCloseSession(CurrentSession); },
                     [](int) { EXPECT_EQ(CurrentSession, nullptr); });
}

TEST_F(AllocationSweep, Activation) {
    MixSession* session = SonvelInit();
    // The first activation sets the clock's fields; every later one leaves them so.
    SonvelActivate(session, true);
    SonvelActivate(session, false);
    MixSession snapshot;
    std::memcpy(static_cast<void*>(&snapshot), session, sizeof(MixSession));
    SweepAllocations(
        [session] { SonvelActivate(session, true); }, [session] { SonvelActivate(session, false); },
        [&](int) {
            EXPECT_EQ(std::memcmp(static_cast<void*>(&snapshot), session, sizeof(MixSession)), 0);
            EXPECT_EQ(ActiveSession, nullptr);
            for (OutputBlock* block : BlockTable) EXPECT_EQ(block, nullptr);
            EXPECT_EQ(platform::test_hooks::LiveWindows(), 0);
            EXPECT_FALSE(va::GetState().open);
        });
    // The deactivations of the sweep moved nothing: the clock is where it began.
    EXPECT_EQ(session->mixPosition, 0);
}

enum class Path { File, Memory, Resource };

struct LoadCase {
    std::string name;
    Path path;
    bool stereo;
    std::uint16_t rateCode;
    Bytes image;
    bool exact = false;
    // A decoded source: the text a failing decoder open leaves (the RIFF path's).
    const char* riffText = nullptr;
    bool sixteen = false;
};

std::string CaseName(const ::testing::TestParamInfo<LoadCase>& info) { return info.param.name; }

class LoadSweep : public EngineTest, public ::testing::WithParamInterface<LoadCase> {
protected:
    // A session in the case's format.
    static MixSession* OpenSession(const LoadCase& c) {
        const SessionConfig config{
            sizeof(SessionConfig),
            ConfigSampleRate | (c.stereo ? ConfigStereo : 0u) | (c.exact ? ConfigExactRate : 0u) |
                (c.sixteen ? ConfigSixteenBit : 0u),
            2, c.rateCode};
        return SonvelConfigureInit(&config);
    }

    void TearDown() override {
        if (module_ != nullptr) platform::DestroyResourceModule(module_);
        std::filesystem::remove(filePath_);
        EngineTest::TearDown();
    }

    platform::HMODULE module_ = nullptr;
    std::string filePath_ = (std::filesystem::temp_directory_path() /
                             ("sonvel-sweep-" + std::to_string(::getpid()) + ".wav"))
                                .string();
};

TEST_P(LoadSweep, EveryAllocationOfTheLoad) {
    const LoadCase& c = GetParam();
    MixSession* session = OpenSession(c);
    ASSERT_EQ(session->format.nChannels, c.stereo ? 2 : 1);

    platform::MMIOINFO info{};
    const void* source = filePath_.c_str();
    std::uint32_t flags = WaveFromFile;
    if (c.path == Path::File) {
        std::ofstream(filePath_, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.image.data()),
                   static_cast<std::streamsize>(c.image.size()));
    } else if (c.path == Path::Memory) {
        info.fccIOProc = platform::FOURCC_MEM;
        info.pchBuffer = reinterpret_cast<char*>(const_cast<std::uint8_t*>(c.image.data()));
        info.cchBuffer = static_cast<std::int32_t>(c.image.size());
        source = &info;
        flags = WaveFromMemory;
    } else {
        module_ = platform::CreateResourceModule();
        platform::AddResource(module_, "SWEEP", "WAVE", c.image);
        source = "SWEEP";
        flags = WaveFromResource;
    }
    const platform::MMIOINFO callersInfo = info;
    MixSession snapshot;
    std::memcpy(static_cast<void*>(&snapshot), session, sizeof(MixSession));

    WaveRecord* wave = nullptr;
    SweepAllocations(
        [&] { wave = SonvelOpenWave(session, source, module_, flags); },
        [&] {
            ASSERT_NE(wave, nullptr);
            EXPECT_GT(wave->length, 0);
            EXPECT_EQ(wave->length % session->format.nBlockAlign, 0);
            SonvelFreeWave(session, wave);
            wave = nullptr;
        },
        [&](int) {
            EXPECT_EQ(wave, nullptr);
            EXPECT_EQ(std::memcmp(static_cast<void*>(&snapshot), session, sizeof(MixSession)), 0);
            EXPECT_EQ(std::memcmp(&callersInfo, &info, sizeof(info)), 0);
            EXPECT_EQ(hooks::OpenMmioFiles(), 0);
            EXPECT_EQ(hooks::LoadedResources(), 0);
        });
}

// Each source needs a different set of conversion steps in each format: 16-bit stereo
// at 22050 Hz needs all three somewhere, 8-bit mono at 11025 Hz only some or none.
std::vector<LoadCase> LoadCases() {
    std::vector<LoadCase> cases;
    const struct {
        const char* name;
        Bytes image;
    } sources[] = {{"S16x2at22050", WaveFile(2, 22050, 16, 300)},
                   {"U8x1at11025", WaveFile(1, 11025, 8, 301)}};
    const struct {
        const char* name;
        Path path;
    } paths[] = {{"File", Path::File}, {"Memory", Path::Memory}, {"Resource", Path::Resource}};
    for (const auto& p : paths) {
        for (const auto& s : sources) {
            for (bool stereo : {false, true}) {
                for (std::uint16_t rate :
                     {std::uint16_t{11}, std::uint16_t{22}, std::uint16_t{44}}) {
                    cases.push_back({std::string(p.name) + "_" + s.name + "_to_" +
                                         (stereo ? "stereo" : "mono") + std::to_string(rate),
                                     p.path, stereo, rate, s.image});
                }
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryPathAndFormat, LoadSweep, ::testing::ValuesIn(LoadCases()), CaseName);

#ifndef _WIN32  // the decoded path needs libsndfile
// Sources the decoder reads, through every path into every format (8 and 16-bit), by
// whole ratios and exactly: a FLAC of 16-bit stereo at 22050 Hz and a 24-bit mono WAV at 11025 Hz, both
// longer than one piece of the decoder.
std::vector<LoadCase> DecodedCases() {
    std::vector<std::int16_t> stereo(2 * 5000);
    for (std::size_t i = 0; i < stereo.size(); ++i) stereo[i] = static_cast<std::int16_t>(i * 131);
    std::vector<std::int32_t> mono(5000);
    for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = static_cast<std::int32_t>(i * 99991);
    const struct {
        const char* name;
        Bytes image;
        const char* riffText;
    } sources[] = {
        {"Flac16x2at22050",
         test_support::WriteSoundFile(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 22050, stereo),
         msg::NotWave},
        {"Wav24x1at11025",
         test_support::WriteSoundFile(SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 11025, mono),
         msg::FormatNotSupported},
    };
    const struct {
        const char* name;
        Path path;
    } paths[] = {{"File", Path::File}, {"Memory", Path::Memory}, {"Resource", Path::Resource}};
    std::vector<LoadCase> cases;
    for (const auto& p : paths) {
        for (const auto& s : sources) {
            for (bool stereoOut : {false, true}) {
                for (std::uint16_t rate :
                     {std::uint16_t{11}, std::uint16_t{22}, std::uint16_t{44}}) {
                    for (bool exact : {false, true}) {
                        for (bool sixteen : {false, true}) {
                            cases.push_back({std::string(p.name) + "_" + s.name + "_to_" +
                                                 (stereoOut ? "stereo" : "mono") +
                                                 std::to_string(rate) + (exact ? "_exact" : "") +
                                                 (sixteen ? "_16bit" : ""),
                                             p.path, stereoOut, rate, s.image, exact, s.riffText,
                                             sixteen});
                        }
                    }
                }
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(DecodedPathsAndFormats, LoadSweep, ::testing::ValuesIn(DecodedCases()),
                         CaseName);

// Every call into the decoder fails in turn: an open that fails leaves the RIFF path's
// text (or, once the source was opened, the read text), a read that fails the read
// text; nothing stays allocated or open, and a retry loads.
class DecoderCallSweep : public LoadSweep {};

TEST_P(DecoderCallSweep, EveryDecoderCallOfTheLoad) {
    const LoadCase& c = GetParam();
    MixSession* session = OpenSession(c);
    Bytes image = c.image;
    platform::MMIOINFO info{};
    info.fccIOProc = platform::FOURCC_MEM;
    info.pchBuffer = reinterpret_cast<char*>(image.data());
    info.cchBuffer = static_cast<std::int32_t>(image.size());
    int failures = 0;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("decoder call " + std::to_string(n) + " fails");
        const long live = hooks::LiveAllocations();
        test_hooks::FailNthDecoderCall(n);
        WaveRecord* wave = nullptr;
        const std::string raised =
            Raised([&] { wave = SonvelOpenWave(session, &info, nullptr, WaveFromMemory); });
        test_hooks::FailNthDecoderCall(0);
        if (wave != nullptr) {
            SonvelFreeWave(session, wave);
            break;  // the load made fewer calls than n
        }
        ++failures;
        EXPECT_TRUE(raised == msg::ReadData || raised == c.riffText) << raised;
        EXPECT_STRNE(SonvelDecoderReason(), "");
        EXPECT_EQ(hooks::LiveAllocations(), live);
        EXPECT_EQ(hooks::OpenMmioFiles(), 0);
        EXPECT_EQ(test_hooks::OpenDecoders(), 0);
        ASSERT_LT(n, 1000);
    }
    // The open and at least one read per piece.
    EXPECT_GE(failures, 3);
}

// The decoder reads every path's bytes alike: memory stands for them.
std::vector<LoadCase> DecodedMemoryCases() {
    std::vector<LoadCase> cases;
    for (LoadCase& c : DecodedCases()) {
        if (c.path == Path::Memory) cases.push_back(std::move(c));
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(DecodedFormats, DecoderCallSweep,
                         ::testing::ValuesIn(DecodedMemoryCases()), CaseName);
#endif

}  // namespace
}  // namespace sonvel::testing
