// Pull sessions and the notice queue: what a pull gives is what a device would have
// been given for the same requests; notices without a window keep the end-of-play rule.
#include <poll.h>

#include <functional>

#include "engine_fixture.h"
#include "sonvel/messages.h"
#include "sonvel/platform/riff_reader.h"
#include "tests/support/riff.h"

namespace sonvel::testing {
namespace {

bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

std::vector<SonvelNotice> TakeAll(MixSession* session) {
    std::vector<SonvelNotice> taken;
    SonvelNotice notice{};
    while (SonvelTakeNotice(session, &notice)) taken.push_back(notice);
    return taken;
}

// The session a scenario runs on, and how its output is played forward: a device
// played by the test and pumped through the message queue, or pulls.
class Output {
public:
    virtual ~Output() = default;
    MixSession* session = nullptr;
    std::vector<WaveRecord*> waves;
    std::function<void(WaveRecord*)> forget;  // a wave the script freed itself
    // Plays `bytes` more of the output; what was played is kept.
    virtual void Advance(std::size_t bytes) = 0;
    std::vector<std::uint8_t> stream;
};

class DeviceOutput : public Output {
public:
    void Advance(std::size_t bytes) override {
        va::Play(bytes);
        test_support::DispatchAll();
        const auto& played = va::Played();
        stream.insert(stream.end(), played.begin(), played.end());
        va::ClearPlayed();
    }
};

class PullOutput : public Output {
public:
    void Advance(std::size_t bytes) override {
        std::vector<std::uint8_t> buffer(bytes, 0x11);
        const std::size_t got = SonvelPull(session, buffer.data(), bytes);
        stream.insert(stream.end(), buffer.begin(),
                      buffer.begin() + static_cast<std::ptrdiff_t>(got));
        // Whatever the stream did not fill is silence.
        const std::uint8_t silence = SilenceOf(session->format);
        for (std::size_t k = got; k < bytes; ++k) ASSERT_EQ(buffer[k], silence) << k;
    }
};

using Script = std::function<void(Output&)>;

struct PullCase {
    const char* name;
    const char* ini;
    Script script;
    std::uint32_t configFlags = 0;  // beyond stereo
    friend void PrintTo(const PullCase& c, std::ostream* os) { *os << c.name; }
};

void PlayOn(Output& o, int channel, int wave, std::uint32_t flags = 0, std::uint16_t loops = 0) {
    PlayParams params{sizeof(PlayParams), o.session, channel,
                      o.waves[static_cast<std::size_t>(wave)], nullptr, flags, loops};
    SonvelPlay(&params);
}

// Steps shorter than a block, so the device never runs dry between two pumps, and of
// whole frames in every format.
void Steps(Output& o, int count, std::size_t bytes = 700) {
    for (int i = 0; i < count; ++i) o.Advance(bytes + static_cast<std::size_t>(i % 3) * 112);
}

class PullMatchesDeviceTest : public EngineTest, public ::testing::WithParamInterface<PullCase> {
protected:
    std::vector<std::uint8_t> Run(Output& o, bool pull) {
        SessionConfig config{sizeof(SessionConfig), ConfigStereo | GetParam().configFlags, 2, 0};
        o.session = pull ? SonvelPullInit(&config, nullptr) : SonvelConfigureInit(&config);
        SonvelActivate(o.session, true);
        SonvelOpenChannel(o.session, 0, OpenAllChannels);
        o.forget = [this](WaveRecord* wave) { Forget(wave); };
        o.waves = {MakeRamp(3000, 0), MakeRamp(1234, 90), MakeWave(500, 200), MakeRamp(9000, 7)};
        GetParam().script(o);
        Steps(o, 40);
        for (WaveRecord* wave : o.waves) {
            SonvelFreeWave(o.session, wave);
            Forget(wave);
        }
        SonvelCloseSession(o.session);
        return o.stream;
    }
};

TEST_P(PullMatchesDeviceTest, PulledBytesAreTheDevicesBytes) {
    WriteIni(GetParam().ini);
    DeviceOutput device;
    const std::vector<std::uint8_t> expected = Run(device, false);
    PullOutput pulled;
    const std::vector<std::uint8_t> actual = Run(pulled, true);
    ASSERT_GT(expected.size(), 10000u);
    EXPECT_EQ(actual.size(), expected.size());
    EXPECT_TRUE(actual == expected);
}

const char* const kRewrite = "[default]\nGoodWavePos=1\nRemix=1\n";
const char* const kShift = "[default]\nGoodWavePos=1\nRemix=2\n";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Scripts, PullMatchesDeviceTest, ::testing::Values(
    PullCase{"LoopsAndQueues", kRewrite, [](Output& o) {
        PlayOn(o, 0, 0, PlayDeferred, 2);
        PlayOn(o, 1, 1, 0, 4);
        Steps(o, 5);
        PlayOn(o, 1, 2);  // queued behind the loops
        PlayOn(o, 2, 3, 0, kEndlessLoops);
        Steps(o, 30);
    }},
    PullCase{"PlayAtOnceRewrites", kRewrite, [](Output& o) {
        PlayOn(o, 0, 3, 0, 3);
        Steps(o, 4);
        PlayOn(o, 1, 2, PlayAtOnce);
        Steps(o, 3);
        PlayOn(o, 1, 1, PlayAtOnce | PlayReplace);
        Steps(o, 10);
    }},
    PullCase{"PlayAtOnceShifts", kShift, [](Output& o) {
        PlayOn(o, 0, 3, 0, 3);
        Steps(o, 4);
        PlayOn(o, 1, 2, PlayAtOnce);
        PlayOn(o, 2, 1, PlayAtOnce | PlayReplace);
        Steps(o, 10);
    }},
    PullCase{"FlushAndClose", kRewrite, [](Output& o) {
        PlayOn(o, 0, 3, 0, kEndlessLoops);
        PlayOn(o, 1, 0, 0, kEndlessLoops);
        Steps(o, 6);
        SonvelFlushChannel(o.session, 0, 0);
        Steps(o, 6);
        SonvelCloseChannel(o.session, 1, 0);
        PlayOn(o, 2, 1);
        Steps(o, 6);
    }},
    PullCase{"Deactivation", kRewrite, [](Output& o) {
        PlayOn(o, 0, 3, 0, 2);
        PlayOn(o, 1, 1, 0, kEndlessLoops);
        Steps(o, 5);
        SonvelActivate(o.session, false);
        Steps(o, 3);  // nothing plays
        SonvelActivate(o.session, true);
        Steps(o, 8);
        PlayOn(o, 2, 2, PlayAtOnce);
        Steps(o, 4);
    }},
    PullCase{"FreedWave", kRewrite, [](Output& o) {
        PlayOn(o, 0, 3, 0, kEndlessLoops);
        PlayOn(o, 1, 0, 0, kEndlessLoops);
        Steps(o, 5);
        SonvelFreeWave(o.session, o.waves[0]);
        o.forget(o.waves[0]);
        o.waves.erase(o.waves.begin());
        Steps(o, 5);
    }},
    PullCase{"SixteenBitAtOnceAndDeactivation", kRewrite, [](Output& o) {
        PlayOn(o, 0, 3, 0, 3);
        PlayOn(o, 1, 1, 0, kEndlessLoops);
        Steps(o, 4);
        PlayOn(o, 2, 2, PlayAtOnce);
        Steps(o, 4);
        SonvelActivate(o.session, false);
        SonvelActivate(o.session, true);
        Steps(o, 6);
    }, ConfigSixteenBit}),
    [](const auto& test) { return std::string(test.param.name); });
// clang-format on

// The same plays, pulled in one piece or in pieces of every odd size, give one stream.
TEST_F(EngineTest, PullSizeDoesNotChangeTheStream) {
    const auto render = [this](std::size_t piece) {
        MixSession* session = SonvelPullInit(nullptr, nullptr);
        SonvelActivate(session, true);
        SonvelOpenChannel(session, 2, OpenFirstChannels);
        Play(session, 0, MakeRamp(5000, 3), 0, 2);
        Play(session, 1, MakeRamp(777, 50), 0, 9);
        std::vector<std::uint8_t> stream(20000, 0);
        std::size_t got = 0;
        for (std::size_t at = 0; at < stream.size(); at += piece)
            got += SonvelPull(session, stream.data() + at, std::min(piece, stream.size() - at));
        SonvelCloseSession(session);
        EXPECT_EQ(got, 16384u);  // the block holding the longer play's end
        return stream;
    };
    const std::vector<std::uint8_t> whole = render(20000);
    for (std::size_t piece : {1u, 7u, 333u, 2048u, 4097u}) EXPECT_TRUE(render(piece) == whole) << piece;
}

// A pull session needs no sound system: with no device at all it loads and mixes.
TEST_F(EngineTest, PullSessionNeedsNoDevice) {
    va::Install({});
    EXPECT_EQ(Raised([] { SonvelInit(); }), msg::NoDevices);
    SessionConfig config{sizeof(SessionConfig), ConfigStereo, 2, 0};
    MixSession* session = SonvelPullInit(&config, nullptr);
    EXPECT_STREQ(session->deviceName, platform::kDefaultOutputName);
    EXPECT_EQ(session->format.nChannels, 2);
    test_support::Bytes image =
        test_support::WaveImage({1, 1, 11025, 8}, test_support::Bytes(50, 90));
    platform::MMIOINFO memory{};
    memory.fccIOProc = platform::FOURCC_MEM;
    memory.pchBuffer = reinterpret_cast<char*>(image.data());
    memory.cchBuffer = static_cast<std::int32_t>(image.size());
    WaveRecord* wave = SonvelOpenWave(session, &memory, nullptr, WaveFromMemory);
    SonvelActivate(session, true);
    SonvelOpenChannel(session, 0, OpenOneChannel);
    Play(session, 0, wave);
    std::uint8_t out[3000];
    EXPECT_EQ(SonvelPull(session, out, sizeof out), 2048u);  // one block
    EXPECT_EQ(out[99], 90);
    EXPECT_EQ(out[100], kSilence);
    EXPECT_EQ(va::GetState().opens + va::GetState().queries, 0);
    SonvelFreeWave(session, wave);
}

TEST_F(EngineTest, PullRefusals) {
    MixSession* device = SonvelInit();
    std::uint8_t out[16];
    EXPECT_EQ(Raised([&] { SonvelPull(device, out, sizeof out); }), msg::NotPullSession);
    SonvelCloseSession(device);
    MixSession* pull = SonvelPullInit(nullptr, nullptr);
    EXPECT_EQ(Raised([&] { SonvelPull(pull, nullptr, 4); }), msg::InvalidPointer);
    EXPECT_EQ(SonvelPull(pull, nullptr, 0), 0u);
    // Not active: silence, nothing from the stream.
    EXPECT_EQ(SonvelPull(pull, out, sizeof out), 0u);
    EXPECT_EQ(out[15], kSilence);
    EXPECT_EQ(Raised([&] { SonvelTakeNotice(pull, nullptr); }), msg::InvalidPointer);
    SonvelCloseSession(pull);
    EXPECT_EQ(Raised([&] { SonvelPull(nullptr, out, sizeof out); }), msg::InvalidSession);
}

// Notices without a window, on a device and on a pull session: in the order the plays
// were heard to their end, only then, with the caller's value, none for a play that
// was dropped; the queue's descriptor is readable exactly while notices wait.
class NoticeQueueTest : public EngineTest, public ::testing::WithParamInterface<bool> {
protected:
    MixSession* Open() {
        MixSession* session = GetParam() ? SonvelPullInit(nullptr, nullptr) : SonvelInit();
        SonvelActivate(session, true);
        SonvelOpenChannel(session, 0, OpenAllChannels);
        return session;
    }
    void Forward(MixSession* session, std::size_t bytes) {
        if (GetParam()) {
            std::vector<std::uint8_t> out(bytes);
            SonvelPull(session, out.data(), bytes);
        } else {
            Advance(bytes);
        }
    }
    static void Ask(MixSession* session, int channel, WaveRecord* wave, std::uintptr_t value,
                    std::uint32_t flags = 0) {
        Play(session, channel, wave, flags | PlayNotifyQueue, 0, reinterpret_cast<HWND>(value));
    }
};

TEST_P(NoticeQueueTest, OnlyPlaysHeardToTheirEndInOrder) {
    WriteIni("[default]\nGoodWavePos=1\n");
    MixSession* session = Open();
    const int fd = platform::MessageQueueFd();
    WaveRecord* shortWave = MakeWave(1000, 150);
    WaveRecord* longWave = MakeWave(6000, 100);
    WaveRecord* freed = MakeWave(3000, 90);
    // All placed together by the last request, so that they start on the same byte.
    Ask(session, 0, longWave, 1, PlayDeferred);
    Ask(session, 1, shortWave, 2, PlayDeferred);
    Ask(session, 2, longWave, 3, PlayDeferred);   // flushed
    Ask(session, 3, freed, 4, PlayDeferred);      // freed
    Ask(session, 4, shortWave, 5, PlayDeferred);  // replaced
    Ask(session, 4, shortWave, 6, PlayDeferred | PlayReplace);
    Ask(session, 5, shortWave, 0, PlayDeferred);  // a value of 0 is a value
    Ask(session, 6, longWave, 8);                 // its channel closed
    SonvelFlushChannel(session, 2, 0);
    SonvelFreeWave(session, freed);
    Forget(freed);
    SonvelCloseChannel(session, 6, 0);
    test_support::DispatchAll();

    EXPECT_TRUE(TakeAll(session).empty());
    EXPECT_FALSE(Readable(fd));
    Forward(session, 900);  // not yet at the short plays' end
    EXPECT_FALSE(Readable(fd));
    EXPECT_TRUE(TakeAll(session).empty());
    for (int i = 0; i < 3; ++i) Forward(session, 1000);
    EXPECT_TRUE(Readable(fd));
    std::vector<SonvelNotice> heard = TakeAll(session);
    EXPECT_FALSE(Readable(fd));
    ASSERT_EQ(heard.size(), 3u);
    const std::uintptr_t shortValues[] = {2, 6, 0};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(heard[k].wave, shortWave);
        EXPECT_EQ(heard[k].value, shortValues[k]);
    }
    EXPECT_EQ(heard[0].channel, 1);
    EXPECT_EQ(heard[1].channel, 4);
    EXPECT_EQ(heard[2].channel, 5);
    for (int i = 0; i < 6; ++i) Forward(session, 1000);
    heard = TakeAll(session);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].channel, 0);
    EXPECT_EQ(heard[0].value, 1u);
    EXPECT_EQ(platform::PendingMessageCount(), 0);
}

// Untaken notices keep the descriptor readable, and closing the session drops them.
TEST_P(NoticeQueueTest, CloseDropsWaitingNotices) {
    WriteIni("[default]\nGoodWavePos=1\n");
    MixSession* session = Open();
    const int fd = platform::MessageQueueFd();
    Ask(session, 0, MakeWave(600, 150), 9);
    Forward(session, 5000);
    platform::DispatchPendingMessages();
    EXPECT_TRUE(Readable(fd));
    SonvelCloseSession(session);
    EXPECT_FALSE(Readable(fd));
    session = Open();
    EXPECT_TRUE(TakeAll(session).empty());
}

INSTANTIATE_TEST_SUITE_P(Sessions, NoticeQueueTest, ::testing::Values(false, true),
                         [](const auto& test) { return test.param ? "Pull" : "Device"; });

}  // namespace
}  // namespace sonvel::testing
