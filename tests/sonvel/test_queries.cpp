// The queries: the session's description, the play position, the end of the queued
// plays and the speed a rate plays at.
#include <gtest/gtest.h>

#include <string>

#include "engine_fixture.h"
#include "sonvel/messages.h"

namespace sonvel::testing {
namespace {

class QueryTest : public EngineTest {};

TEST_F(QueryTest, TheDescriptionIsWhatCreationSettled) {
    struct Case {
        const char* what;
        std::string ini;
        SessionConfig config;
        std::uint32_t rate;
        std::uint16_t channels;
        std::int32_t blockCount, blockLength;
        std::uint8_t shiftRemix, goodWavePos, exactRate;
    };
    const SessionConfig none{sizeof(SessionConfig), 0, 0, 0};
    const SessionConfig stereo22{sizeof(SessionConfig), ConfigStereo | ConfigSampleRate, 2, 22};
    const Case cases[] = {
        {"no INI file", "", none, 11025, 1, 3, 2048, 0, 0, 0},
        {"tuned in [default], brought into range",
         "[default]\nRemix=2\nGoodWavePos=1\nWaveBlocks=9\nWaveBlockLen=100\nResample=1\n", none,
         11025, 1, 6, 512, 1, 1, 1},
        {"the device's own section", "[Virtual Output]\nRemix=3\nWaveBlocks=2\n", stereo22, 22050,
         2, 2, 4096, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteIni(c.ini);
        MixSession* session = SonvelConfigureInit(&c.config);
        SessionInfo info = SonvelDescribeSession(session);
        EXPECT_STREQ(info.deviceName, "Virtual Output");
        EXPECT_EQ(info.format.nSamplesPerSec, c.rate);
        EXPECT_EQ(info.format.nChannels, c.channels);
        EXPECT_EQ(info.format.nAvgBytesPerSec, c.rate * c.channels);
        EXPECT_EQ(info.format.wBitsPerSample, 8);
        EXPECT_EQ(info.blockCount, c.blockCount);
        EXPECT_EQ(info.blockLength, c.blockLength);
        EXPECT_EQ(info.shiftRemix, c.shiftRemix);
        EXPECT_EQ(info.goodWavePos, c.goodWavePos);
        EXPECT_EQ(info.exactRate, c.exactRate);
        EXPECT_EQ(info.active, 0);
        EXPECT_EQ(info.pull, 0);
        SonvelActivate(session, true);
        EXPECT_EQ(SonvelDescribeSession(session).active, 1);
        SonvelCloseSession(session);
    }
}

TEST_F(QueryTest, EveryQueryRefusesAnInvalidHandle) {
    MixSession fake{};
    EXPECT_EQ(Raised([&] { SonvelDescribeSession(&fake); }), msg::InvalidSession);
    EXPECT_EQ(Raised([&] { SonvelPlayPosition(nullptr); }), msg::InvalidSession);
    EXPECT_EQ(Raised([&] { SonvelQueuedEnd(&fake); }), msg::InvalidSession);
    EXPECT_EQ(Raised([&] { SonvelPlaySpeed(nullptr, 8000); }), msg::InvalidSession);
    EXPECT_EQ(Raised([&] { SonvelMixPosition(&fake); }), msg::InvalidSession);
}

TEST_F(QueryTest, ThePlayPositionIsTheDevicesOwnCountAndSurvivesDeactivation) {
    // The system clock (GoodWavePos 0, the default) stands still here: the position
    // follows what the device has played all the same.
    MixSession* session = SonvelInit();
    EXPECT_EQ(SonvelPlayPosition(session), 0);
    SonvelActivate(session, true);
    SonvelOpenChannel(session, 0, OpenOneChannel);
    Play(session, 0, MakeWave(20000, 150));
    Advance(3000);
    EXPECT_EQ(SonvelPlayPosition(session), 3000);
    EXPECT_EQ(CurrentPlayPosition(session->waveOut, session->goodWavePos), 0);
    // Three blocks of 2048 are mixed ahead of it, one more since the first was played.
    EXPECT_EQ(SonvelMixPosition(session), 4 * 2048);
    SonvelCloseSession(session);

    // Deactivation keeps the position its clock gives; with the device's count, that
    // is the count.
    WriteIni("[default]\nGoodWavePos=1\n");
    session = SonvelInit();
    SonvelActivate(session, true);
    SonvelOpenChannel(session, 0, OpenOneChannel);
    Play(session, 0, MakeWave(20000, 150));
    Advance(3000);
    SonvelActivate(session, false);
    EXPECT_EQ(SonvelPlayPosition(session), 3000);
    SonvelActivate(session, true);
    Advance(500);
    EXPECT_EQ(SonvelPlayPosition(session), 3500);
}

TEST_F(QueryTest, TheQueuedEndIsWhereTheLastQueuedPlayEnds) {
    MixSession* session = ActiveSessionWithChannels(3);
    EXPECT_EQ(SonvelQueuedEnd(session), 0) << "nothing queued: the play position";

    // Placed together at position 0: channel 0 plays 100 then 300 bytes, channel 1
    // three times 200.
    Play(session, 0, MakeWave(100, 140), PlayDeferred);
    Play(session, 0, MakeWave(300, 140), PlayDeferred);
    Play(session, 1, MakeWave(200, 140), 0, 2);
    EXPECT_EQ(SonvelQueuedEnd(session), 600);

    Play(session, 2, MakeWave(50, 140), PlayDeferred, kEndlessLoops);
    EXPECT_EQ(SonvelQueuedEnd(session), 600) << "a deferred request has no place yet";

    PlayToSilence();
    EXPECT_EQ(SonvelQueuedEnd(session), SonvelPlayPosition(session)) << "all heard";

    Play(session, 1, MakeWave(10, 140), 0, kEndlessLoops);  // places the deferred one too
    EXPECT_EQ(SonvelQueuedEnd(session), kNeverPos);
}

TEST_F(QueryTest, ThePlaySpeedIsTheOneTheConversionGives) {
    struct Case {
        std::uint32_t source;
        double speed;
    };
    // A session at 11025 Hz, mono.
    const Case cases[] = {
        {11025, 1.0},
        {22050, 1.0},
        {44100, 1.0},
        {5512, 11025.0 / 2 / 5512},
        {8000, 11025.0 / 8000},
        {16000, 0.689},
        {48000, 44100.0 / 48000},
        {999, 1.0},
        {768001, 1.0},
    };
    MixSession* session = SonvelInit();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const double speed = SonvelPlaySpeed(session, c.source);
        EXPECT_NEAR(speed, c.speed, 1e-3);
        if (c.source < kLowestSourceRate || c.source > kHighestSourceRate || c.source == 11025)
            continue;

        // What the load-time conversion makes of 8820 frames (a multiple of every
        // ratio here) played at 11025 Hz: the source's seconds over the played ones.
        std::int32_t length = 8820;
        auto* buffer = static_cast<std::uint8_t*>(
            platform::GlobalAllocLock(platform::GMEM_SHARE, static_cast<std::size_t>(length)));
        std::memset(buffer, 128, static_cast<std::size_t>(length));
        buffer = ConvertSampleRate(buffer, c.source, 11025, length, 1, 1);
        platform::GlobalUnlockFree(buffer);
        EXPECT_NEAR(speed, (8820.0 / c.source) / (length / 11025.0), 1e-12);
    }
    SonvelCloseSession(session);

    WriteIni("[default]\nResample=1\n");
    session = SonvelInit();
    EXPECT_EQ(SonvelPlaySpeed(session, 48000), 1.0) << "converted exactly";
}

}  // namespace
}  // namespace sonvel::testing
