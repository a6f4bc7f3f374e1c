// Session creation, INI tuning, refusals and handle checks.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "engine_fixture.h"
#include "sonvel/messages.h"
#include "sonvel/platform/module.h"
#include "sonvel/platform/test_hooks.h"
#include "sonvel/platform/wave_out.h"
#include "sonvel/platform/window.h"

namespace sonvel::testing {
namespace {

// Creates sessions under chosen INI text, fake devices, configurations and forced platform
// failures, then checks the resulting fields or the message raised. CurrentSession is shared by
// the whole process and a second creation is refused while it is set, so the table loops close a
// session before moving to the next row. Devices and INI text must be in place before creation,
// which takes its values from them. The later tests also count live allocations and free play
// entries, to show what a refused creation or a close leaves behind.
class SessionTest : public EngineTest {};

// One row gives the inputs (INI text, optional configuration, device channels) and then the
// session fields they must produce. The rows cover the order of precedence: a valid configuration
// beats the INI, and the device's section beats [default].
struct TuningCase {
    const char* what;
    const char* ini;
    // Empty means the session comes from SonvelInit; otherwise the value goes to
    // SonvelConfigureInit.
    std::optional<SessionConfig> config;
    // With 1 here, a configuration asking for stereo still gives a mono session.
    std::uint16_t deviceChannels;
    int blockCount;
    // In bytes. Without a usable key it follows the rate: 2048 at 11025, 4096 at 22050 and 44100.
    // A device key is limited to 512..4096, so 100 gives 512 and 4097 gives 4096. The two sections
    // round differently in 8-bit mono: 601 stays 601 from the device's section but becomes 600
    // from [default].
    int blockLength;
    // Rates are given as codes: 22 means 22050 and 44 means 44100. An unknown code in the INI
    // falls back to 11025, while an unknown code in the configuration leaves the INI's choice
    // standing.
    std::uint32_t rate;
    std::uint16_t channels;
    // True for Remix=2; without the key, or with a device value of 1 over a default of 2, the
    // session must not use RemixShift.
    bool remixShift;
    // The INI number is cut to eight bits, so 257 (0x101) is stored as 1.
    std::uint8_t goodWavePos;
    // One device is installed, so 0 is the sole valid index. An index equal to the device count
    // becomes -1, and text that is not a number reads as 0.
    std::int32_t deviceId;
};

// Takes the size as a parameter so that rows can pass a wrong one. A size of 10 is accepted; with
// 9 or 11 the whole configuration is ignored, its flags, channels and rate included.
constexpr SessionConfig Config(std::uint16_t size, std::uint32_t flags, std::uint16_t channels,
                               std::uint16_t rate) {
    return SessionConfig{size, flags, channels, rate};
}

// The device's section is its product name: "Virtual Output".
// clang-format off
const TuningCase kTuning[] = {
    {"no INI at all", "", std::nullopt, 2, 3, 2048, 11025, 1, false, 0, 0},
    {"blocks 1 gives 2", "[Virtual Output]\nWaveBlocks=1\n", std::nullopt, 2, 2, 2048, 11025, 1, false, 0, 0},
    {"blocks 7 gives 6", "[Virtual Output]\nWaveBlocks=7\n", std::nullopt, 2, 6, 2048, 11025, 1, false, 0, 0},
    {"blocks -3 gives 2", "[default]\nWaveBlocks=-3\n", std::nullopt, 2, 2, 2048, 11025, 1, false, 0, 0},
    {"device length 100 gives 512", "[Virtual Output]\nWaveBlockLen=100\n", std::nullopt, 2, 3, 512, 11025, 1, false, 0, 0},
    {"device length 4097 gives 4096", "[Virtual Output]\nWaveBlockLen=4097\n", std::nullopt, 2, 3, 4096, 11025, 1, false, 0, 0},
    {"device length 601 stays", "[Virtual Output]\nWaveBlockLen=601\n", std::nullopt, 2, 3, 601, 11025, 1, false, 0, 0},
    {"default length 601 gives 600", "[default]\nWaveBlockLen=601\n", std::nullopt, 2, 3, 600, 11025, 1, false, 0, 0},
    {"default length 3 counts as absent", "[default]\nWaveBlockLen=3\nSamplesPerSec=22\n", std::nullopt, 2, 3, 4096, 22050, 1, false, 0, 0},
    {"default length 100 clamps to 512", "[default]\nWaveBlockLen=100\n", std::nullopt, 2, 3, 512, 11025, 1, false, 0, 0},
    {"device length wins over default", "[default]\nWaveBlockLen=1000\n[Virtual Output]\nWaveBlockLen=700\n", std::nullopt, 2, 3, 700, 11025, 1, false, 0, 0},
    {"length from 22050", "[default]\nSamplesPerSec=22\n", std::nullopt, 2, 3, 4096, 22050, 1, false, 0, 0},
    {"length from 44100", "[Virtual Output]\nSamplesPerSec=44\n", std::nullopt, 2, 3, 4096, 44100, 1, false, 0, 0},
    {"rate code 16 gives 11025", "[default]\nSamplesPerSec=16\n", std::nullopt, 2, 3, 2048, 11025, 1, false, 0, 0},
    {"config code 33 leaves the INI's", "[default]\nSamplesPerSec=22\n", Config(10, 2, 0, 33), 2, 3, 4096, 22050, 1, false, 0, 0},
    {"config code 44 beats INI 22", "[default]\nSamplesPerSec=22\n", Config(10, 2, 0, 44), 2, 3, 4096, 44100, 1, false, 0, 0},
    {"config rate without bit 1 ignored", "", Config(10, 0, 0, 44), 2, 3, 2048, 11025, 1, false, 0, 0},
    {"stereo at code 22", "", Config(10, 3, 2, 22), 2, 3, 4096, 22050, 2, false, 0, 0},
    {"stereo on a mono device stays mono", "", Config(10, 1, 2, 0), 1, 3, 2048, 11025, 1, false, 0, 0},
    {"stereo needs channels 2", "", Config(10, 1, 1, 0), 2, 3, 2048, 11025, 1, false, 0, 0},
    {"size 9 counts as absent", "", Config(9, 3, 2, 44), 2, 3, 2048, 11025, 1, false, 0, 0},
    {"size 11 counts as absent", "", Config(11, 3, 2, 44), 2, 3, 2048, 11025, 1, false, 0, 0},
    {"remix 2 from default", "[default]\nRemix=2\n", std::nullopt, 2, 3, 2048, 11025, 1, true, 0, 0},
    {"device remix overrides default", "[default]\nRemix=2\n[Virtual Output]\nRemix=1\n", std::nullopt, 2, 3, 2048, 11025, 1, false, 0, 0},
    {"good wave pos from device", "[Virtual Output]\nGoodWavePos=1\n", std::nullopt, 2, 3, 2048, 11025, 1, false, 1, 0},
    {"good wave pos keeps low 8 bits", "[default]\nGoodWavePos=257\n", std::nullopt, 2, 3, 2048, 11025, 1, false, 1, 0},
    {"device equal to count gives -1", "[general]\nWaveOutDevice=1\n", std::nullopt, 2, 3, 2048, 11025, 1, false, 0, -1},
    {"device -1 stays -1", "[general]\nWaveOutDevice=-1\n", std::nullopt, 2, 3, 2048, 11025, 1, false, 0, -1},
    {"garbage values give 0", "[default]\nWaveBlocks=abc\nSamplesPerSec=x\n[general]\nWaveOutDevice=zz\n", std::nullopt, 2, 2, 2048, 11025, 1, false, 0, 0},
    {"names are case-insensitive", "[DEFAULT]\nwaveblocks=5\n[virtual output]\nsamplespersec=44\n", std::nullopt, 2, 5, 4096, 44100, 1, false, 0, 0},
    {"malformed file still creates", "[default]\nWaveBlocks=4\n[broken\n=\nnovalue\n\xff\xfe\n", std::nullopt, 2, 4, 2048, 11025, 1, false, 0, 0},
};
// clang-format on

TEST_F(SessionTest, TuningFromIniConfigurationAndDevice) {
    for (const TuningCase& c : kTuning) {
        SCOPED_TRACE(c.what);
        va::Device device;
        device.channels = c.deviceChannels;
        va::Install({device});
        // Written even when empty, so that keys from the row before do not carry over.
        WriteIni(c.ini);
        MixSession* s = c.config ? SonvelConfigureInit(&*c.config) : SonvelInit();
        EXPECT_EQ(s->blockCount, c.blockCount);
        EXPECT_EQ(s->blockLength, c.blockLength);
        EXPECT_EQ(s->format.nSamplesPerSec, c.rate);
        EXPECT_EQ(s->format.nChannels, c.channels);
        // Samples are 8-bit here, so a frame has as many bytes as channels. Stereo at 22050
        // therefore gives 2 bytes a frame and 44100 bytes a second.
        EXPECT_EQ(s->format.nBlockAlign, c.channels);
        EXPECT_EQ(s->format.nAvgBytesPerSec, c.rate * c.channels);
        EXPECT_EQ(s->format.wFormatTag, 1);
        EXPECT_EQ(s->format.wBitsPerSample, 8);
        // The re-mix kind is held as a pointer to the routine, so the choice is checked by
        // comparing addresses.
        EXPECT_EQ(s->remix == &RemixShift, c.remixShift);
        EXPECT_EQ(s->goodWavePos, c.goodWavePos);
        EXPECT_EQ(s->deviceId, c.deviceId);
        // Without this close the next row's creation would raise AlreadyInitialized.
        SonvelCloseSession(s);
    }
}

TEST_F(SessionTest, ExactRateFromResampleOneOrTheConfigurationFlag) {
    const struct {
        const char* what;
        const char* ini;
        std::optional<SessionConfig> config;
        // The flag and the INI key each suffice: the flag gives 1 over Resample=0, and a
        // configuration without the flag does not cancel Resample=1. Other numbers, such as 2,
        // leave it at 0.
        std::uint8_t exactRate;
    } cases[] = {
        {"off by default", "", std::nullopt, 0},
        {"default section", "[default]\nResample=1\n", std::nullopt, 1},
        {"device section", "[Virtual Output]\nResample=1\n", std::nullopt, 1},
        {"device section overrides default",
         "[default]\nResample=1\n[Virtual Output]\nResample=0\n", std::nullopt, 0},
        {"only 1 asks for it", "[default]\nResample=2\n", std::nullopt, 0},
        {"hex 1 is 1", "[default]\nResample=0x1\n", std::nullopt, 1},
        {"configuration flag", "", Config(10, ConfigExactRate, 0, 0), 1},
        {"flag with the INI off", "[Virtual Output]\nResample=0\n",
         Config(10, ConfigExactRate | ConfigSampleRate, 0, 44), 1},
        {"flag in a configuration of the wrong size", "", Config(9, ConfigExactRate, 0, 0), 0},
        {"SonvelInit leaves the INI in force", "[default]\nResample=1\n", Config(10, 0, 0, 0), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteIni(c.ini);
        MixSession* s = c.config ? SonvelConfigureInit(&*c.config) : SonvelInit();
        EXPECT_EQ(s->exactRate, c.exactRate);
        // Closing checks this end mark too, so a damaged one would make the next line raise
        // instead of freeing the session.
        EXPECT_EQ(s->magicEnd, SessionMagic);
        SonvelCloseSession(s);
    }
}

TEST_F(SessionTest, SixteenBitFromBitsPerSampleOrTheConfigurationFlag) {
    const struct {
        const char* what;
        const char* ini;
        std::optional<SessionConfig> config;
        std::uint16_t bits;
        // Channels times bytes per sample: 2 for 16-bit mono, 4 for 16-bit stereo.
        std::uint16_t blockAlign;
        // Rate times block align; 16-bit stereo at 44100 gives 44100 * 4 = 176400.
        std::uint32_t bytesPerSecond;
        // Rounded down by the frame size, since a block ending inside a frame would split a sample
        // or its sides. With 4-byte frames 602 becomes 600, and with 2-byte frames 601 becomes
        // 600. The 512 minimum already divides by 4.
        int blockLength;
    } cases[] = {
        {"8 bits by default", "", std::nullopt, 8, 1, 11025, 2048},
        {"default section", "[default]\nBitsPerSample=16\n", std::nullopt, 16, 2, 22050, 2048},
        {"device section", "[Virtual Output]\nBitsPerSample=16\n", std::nullopt, 16, 2, 22050,
         2048},
        {"device section overrides default",
         "[default]\nBitsPerSample=16\n[Virtual Output]\nBitsPerSample=8\n", std::nullopt, 8, 1,
         11025, 2048},
        {"only 16 asks for it", "[default]\nBitsPerSample=24\n", std::nullopt, 8, 1, 11025, 2048},
        {"configuration flag", "", Config(10, ConfigSixteenBit, 0, 0), 16, 2, 22050, 2048},
        {"flag in a configuration of the wrong size", "", Config(9, ConfigSixteenBit, 0, 0), 8, 1,
         11025, 2048},
        {"stereo 44100", "", Config(10, ConfigSixteenBit | ConfigStereo | ConfigSampleRate, 2, 44),
         16, 4, 176400, 4096},
        // A block length stays in bytes, cut to whole frames.
        {"device length 601, mono", "[Virtual Output]\nWaveBlockLen=601\nBitsPerSample=16\n",
         std::nullopt, 16, 2, 22050, 600},
        {"device length 602, stereo", "[Virtual Output]\nWaveBlockLen=602\nBitsPerSample=16\n",
         Config(10, ConfigStereo, 2, 0), 16, 4, 44100, 600},
        {"device length 100, stereo", "[Virtual Output]\nWaveBlockLen=100\n",
         Config(10, ConfigStereo | ConfigSixteenBit, 2, 0), 16, 4, 44100, 512},
        {"8-bit stereo length 601 gives 600", "[Virtual Output]\nWaveBlockLen=601\n",
         Config(10, ConfigStereo, 2, 0), 8, 2, 22050, 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteIni(c.ini);
        MixSession* s = c.config ? SonvelConfigureInit(&*c.config) : SonvelInit();
        EXPECT_EQ(s->format.wBitsPerSample, c.bits);
        EXPECT_EQ(s->format.nBlockAlign, c.blockAlign);
        EXPECT_EQ(s->format.nAvgBytesPerSec, c.bytesPerSecond);
        EXPECT_EQ(s->blockLength, c.blockLength);
        SonvelCloseSession(s);
    }
}

// Tuning from the caller takes the device key's place: same limits, same fallback.
TEST_F(SessionTest, CallerTuningGoesThroughTheIniLimits) {
    struct Case {
        const char* what;
        const char* ini;
        // Holds a mask, a block count and a block length. A value counts only when its bit is in
        // the mask, so {0, 2, 4000} changes nothing and the INI's 5 and 700 stay.
        SessionTuning tuning;
        int blockCount;
        // A named length of 0 is treated as an unusable device key: the search goes on to
        // [default], where 901 is rounded to 900, and the 700 in the device's own section is
        // passed over.
        int blockLength;
    };
    // clang-format off
    const Case cases[] = {
        {"nothing named keeps the INI", "[Virtual Output]\nWaveBlocks=5\nWaveBlockLen=700\n", {0, 2, 4000}, 5, 700},
        {"named values beat the device section", "[Virtual Output]\nWaveBlocks=5\nWaveBlockLen=700\n",
         {TuneBlockCount | TuneBlockLength, 4, 1000}, 4, 1000},
        {"blocks 1 gives 2", "", {TuneBlockCount, 1, 0}, 2, 2048},
        {"blocks 9 gives 6", "", {TuneBlockCount, 9, 0}, 6, 2048},
        {"length 100 gives 512", "", {TuneBlockLength, 0, 100}, 3, 512},
        {"length 5000 gives 4096", "", {TuneBlockLength, 0, 5000}, 3, 4096},
        {"length 601 stays", "", {TuneBlockLength, 0, 601}, 3, 601},
        {"length 0 falls back to the default section", "[default]\nWaveBlockLen=901\n[Virtual Output]\nWaveBlockLen=700\n",
         {TuneBlockLength, 0, 0}, 3, 900},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteIni(c.ini);
        MixSession* s = SonvelTunedInit(nullptr, &c.tuning);
        EXPECT_EQ(s->blockCount, c.blockCount);
        EXPECT_EQ(s->blockLength, c.blockLength);
        SonvelCloseSession(s);
    }
}

// A fresh session is current but not active: it has no output device or callback window open yet,
// and the whole entry pool is free.
TEST_F(SessionTest, NewSessionState) {
    MixSession* s = SonvelInit();
    EXPECT_EQ(CurrentSession, s);
    EXPECT_EQ(s->magic, SessionMagic);
    EXPECT_EQ(s->magicEnd, SessionMagic);
    // A closed channel holds the shared ClosedChannel() marker, not null, so code that tests for
    // an open channel must compare with the marker.
    for (PlayEntry* channel : s->channels) EXPECT_EQ(channel, ClosedChannel());
    EXPECT_EQ(s->openChannels, 0);
    EXPECT_EQ(s->active, 0);
    EXPECT_EQ(s->waveOut, nullptr);
    EXPECT_EQ(s->callbackWindow, nullptr);
    EXPECT_STREQ(s->deviceName, "Virtual Output");
    EXPECT_EQ(FreeEntryCount(), kPoolSize);
    const long live = platform::test_hooks::LiveAllocations();
    SonvelCloseSession(s);
    EXPECT_EQ(CurrentSession, nullptr);
    // With no channel opened and no output started, closing gives back exactly one allocation.
    EXPECT_EQ(platform::test_hooks::LiveAllocations(), live - 1);
}

// The refusal has to come before creation touches shared state, because a new session relinks the
// entry pool and would pull entries from under the plays still queued.
TEST_F(SessionTest, SecondCreationIsRefusedAndLeavesTheFirstIntact) {
    MixSession* s = ActiveSessionWithChannels(1);
    WaveRecord* wave = MakeWave(20000, 200);
    Play(s, 0, wave);
    Play(s, 0, wave);
    // Taken after both plays are queued, so a pool relinked by the refused call would show up as a
    // higher count.
    const int freeBefore = FreeEntryCount();
    EXPECT_EQ(Raised([] { SonvelInit(); }), msg::AlreadyInitialized);
    EXPECT_EQ(CurrentSession, s);
    EXPECT_EQ(Count(s->channels[0]), 2);
    EXPECT_EQ(FreeEntryCount(), freeBefore);
}

// These refusals come after the session record has been allocated, so the test checks that the
// record is released and that a later creation succeeds.
TEST_F(SessionTest, RefusedDevicesFreeTheRecordAndAllowANewAttempt) {
    struct Case {
        const char* what;
        va::Device device;
        const char* ini;
        std::string message;
    };
    va::Device sync;
    sync.name = "Blocking Card";
    sync.support = platform::WAVECAPS_SYNC;
    va::Device listed;
    listed.name = "Odd Card";
    va::Device noCaps;
    // The device then has no name of its own and is looked up in [not compatible] as "Unknown
    // Device".
    noCaps.capsQueryFails = true;
    const Case cases[] = {
        {"synchronous", sync, "",
         "Blocking Card is a syncronous (blocking) wave output device.  This will not permit audio "
         "to play while "
         "other applications are running"},
        {"not compatible", listed, "[not compatible]\nOdd Card=1\n",
         "Odd Card is not compatible with the realtime sonveler"},
        {"unknown device listed", noCaps, "[not compatible]\nUnknown Device=5\n",
         "Unknown Device is not compatible with the realtime sonveler"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        va::Install({c.device});
        WriteIni(c.ini);
        // Counted after the device and INI are set up, so the comparison below measures the
        // creation attempt alone.
        const long live = platform::test_hooks::LiveAllocations();
        EXPECT_EQ(Raised([] { SonvelInit(); }), c.message);
        EXPECT_EQ(CurrentSession, nullptr);
        EXPECT_EQ(platform::test_hooks::LiveAllocations(), live);
        // Clears the list and puts back an ordinary device, so the creation that follows can fail
        // only through something the refusal left behind.
        WriteIni("");
        va::Install({va::Device{}});
        SonvelCloseSession(SonvelInit());
    }
}

// A failed query is not a refusal in itself. The substitute name also selects the INI section,
// which is how WaveBlocks=5 is found here.
TEST_F(SessionTest, FailedCapabilityQueryNamesTheDeviceUnknown) {
    va::Device device;
    device.capsQueryFails = true;
    va::Install({device});
    WriteIni("[Unknown Device]\nWaveBlocks=5\n");
    MixSession* s = SonvelInit();
    EXPECT_STREQ(s->deviceName, "Unknown Device");
    EXPECT_EQ(s->blockCount, 5);
}

// Forces one failure at a time and clears each before the next, since a failure left armed would
// hide the one under test.
TEST_F(SessionTest, CreationFailuresBeforeTheRecord) {
    va::Install({});
    EXPECT_EQ(Raised([] { SonvelInit(); }), msg::NoDevices);
    EXPECT_EQ(CurrentSession, nullptr);

    // A device is needed again, or the next attempt would stop at NoDevices.
    va::Install({va::Device{}});
    // The number is the error code to report and appears in the message; 0 turns the failure off.
    platform::test_hooks::FailModuleFileName(5);
    EXPECT_EQ(Raised([] { SonvelInit(); }), "GetModuleFileName error #5");
    platform::test_hooks::FailModuleFileName(0);

    platform::test_hooks::FailClassRegistration(8);
    EXPECT_EQ(Raised([] { SonvelInit(); }), "Error registering class #8");
    // A class that is already registered is usable, so this one code is tolerated and creation
    // succeeds, unlike code 8 above.
    platform::test_hooks::FailClassRegistration(platform::ERROR_CLASS_ALREADY_EXISTS);
    SonvelCloseSession(SonvelInit());
    platform::test_hooks::FailClassRegistration(0);

    // Makes the next allocation fail. CurrentSession must stay null afterwards, or the final
    // creation would be refused as a second one.
    platform::test_hooks::FailNthAllocation(1);
    EXPECT_EQ(Raised([] { SonvelInit(); }), msg::OutOfMemory);
    EXPECT_EQ(CurrentSession, nullptr);
    platform::test_hooks::FailNthAllocation(0);
    SonvelCloseSession(SonvelInit());
}

// A session carries a mark at each end, and both must match. Each is damaged on its own to show
// that either one is enough to reject the handle.
TEST_F(SessionTest, HandleValidation) {
    MixSession* s = SonvelInit();
    EXPECT_EQ(ValidateSession(s), s);
    EXPECT_EQ(Raised([] { ValidateSession(nullptr); }), msg::InvalidSession);
    s->magic = 0x5433;
    EXPECT_EQ(Raised([s] { ValidateSession(s); }), msg::InvalidSession);
    // Restored first, so that the next failure can come only from the end mark.
    s->magic = SessionMagic;
    s->magicEnd = 0;
    EXPECT_EQ(Raised([s] { SonvelCloseSession(s); }), msg::InvalidSession);
    // The refused close must stop before it changes anything: the session is still current and can
    // be closed once its mark is repaired.
    EXPECT_EQ(CurrentSession, s);
    s->magicEnd = SessionMagic;
    SonvelCloseSession(s);
}

// Closes while all eight channels are still playing, with no flush or deactivation by the caller,
// so the close itself must undo everything activation and playing set up.
TEST_F(SessionTest, CloseDeactivatesAndClosesEveryChannel) {
    MixSession* s = ActiveSessionWithChannels(8);
    WaveRecord* wave = MakeWave(30000, 180);
    for (int ch = 0; ch < 8; ++ch) Play(s, ch, wave);
    EXPECT_EQ(ActiveSession, s);
    SonvelCloseSession(s);
    EXPECT_EQ(ActiveSession, nullptr);
    EXPECT_EQ(CurrentSession, nullptr);
    EXPECT_FALSE(va::GetState().open);
    EXPECT_EQ(platform::test_hooks::LiveWindows(), 0);
    // Blocks handed to the device must leave both the in-flight list and the table; a pointer left
    // in either would reach the next session.
    EXPECT_EQ(InFlightHead, nullptr);
    for (OutputBlock* block : BlockTable) EXPECT_EQ(block, nullptr);
    // A new session links the whole pool again.
    SonvelInit();
    EXPECT_EQ(FreeEntryCount(), kPoolSize);
}

}  // namespace
}  // namespace sonvel::testing
