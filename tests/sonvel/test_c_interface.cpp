// The C interface: every call's failures come back as their code, with the engine's
// text as the thread's last error, and nothing is thrown; the calls do what the C++
// operations do.
#include "sonvel/sonvel_c.h"

#include <functional>
#include <set>
#include <thread>

#include "engine_fixture.h"
#include "sonvel/messages.h"
#include "sonvel/platform/module.h"
#include "sonvel/platform/resources.h"
#include "tests/support/riff.h"

namespace sonvel::testing {
namespace {

namespace tb = test_support;
namespace hooks = platform::test_hooks;

// Public, so that the failure table's calls can use it.
class CInterfaceTest : public EngineTest {
public:
    using EngineTest::WriteIni;

    // Frees each wave that Load recorded, before the base class tears down, since the loop still
    // passes CurrentSession. A test may have freed a wave itself or closed the session by then, so
    // the returned codes are ignored: a second free only comes back as a code, as the FreeTwice
    // row shows.
    void TearDown() override {
        for (sonvel_wave* wave : loaded_)
            sonvel_free_wave(reinterpret_cast<sonvel_session*>(CurrentSession), wave);
        EngineTest::TearDown();
    }

    // A session with channels open, activated unless asked otherwise.
    sonvel_session* Open(bool pull = false, bool activate = true) {
        // No channel is opened here: tests that play open their own, and the PlayNoChannel row
        // depends on finding none. The checks are EXPECT and not ASSERT because a fatal assertion
        // returns void, which a function with a result can't do.
        sonvel_session* session = nullptr;
        EXPECT_EQ(pull ? sonvel_pull_init(nullptr, nullptr, &session)
                       : sonvel_init(nullptr, nullptr, &session),
                  SONVEL_OK);
        // Rows that make activation itself fail pass false, arm their hook on the finished session
        // and then call sonvel_activate themselves.
        if (activate) {
            EXPECT_EQ(sonvel_activate(session, 1), SONVEL_OK);
        }
        return session;
    }
    // Makes a PCM wave of one channel, 11025 Hz and 8 bits, so `samples` is also its length in
    // bytes. Each sample is 140, which differs from silence. The image is kept in a member, and
    // the next Load replaces it.
    sonvel_wave* Load(sonvel_session* session, std::size_t samples = 100) {
        image_ = tb::WaveImage({1, 1, 11025, 8}, tb::Bytes(samples, 140));
        sonvel_wave* wave = nullptr;
        EXPECT_EQ(sonvel_open_wave_memory(session, image_.data(), image_.size(), &wave),
                  SONVEL_OK);
        // A load that failed is recorded as null. That does no harm at tear-down, where freeing
        // null comes back as a code.
        loaded_.push_back(wave);
        return wave;
    }
    // Opens its own session, so a test can call it only once while that session stays open: a
    // second init would be refused as already initialized. The wave is not recorded for tear-down,
    // as the callers pass images that must be refused.
    int LoadImage(const tb::Bytes& image) {
        sonvel_wave* wave = nullptr;
        return sonvel_open_wave_memory(Open(false, false), image.data(), image.size(), &wave);
    }
    // Static, and takes the session as an argument, so that a row can pass null for it. The
    // request is a local with no extra loops and a notice value of 0. A channel the engine writes
    // back into it is lost, so a test that needs the chosen channel must build its own request.
    static int PlayOn(sonvel_session* session, int channel, sonvel_wave* wave,
                      std::uint32_t flags = 0) {
        sonvel_play_request request{channel, wave, flags, 0, 0};
        return sonvel_play(session, &request);
    }

    tb::Bytes image_;
    std::vector<sonvel_wave*> loaded_;  // freed at tear-down unless freed already
};

// One row of the failure table: a call, with whatever set-up it needs, and the code and whole text
// it must leave. The call gets the running fixture, so rows can open sessions and load waves that
// the tear-down then cleans up.
struct Failure {
    const char* name;
    std::function<int(CInterfaceTest&)> call;
    int code;
    // A std::string and not a pointer, because some texts are put together from a message and a
    // path, a name or an error number.
    std::string text;
    // GoogleTest finds this by argument-dependent lookup and prints the row's name in place of the
    // object's raw bytes.
    friend void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }
};

// Each row runs as a test of its own with a new fixture object, so no row starts with a session or
// wave left in the members by the row before.
class CFailureTest : public CInterfaceTest, public ::testing::WithParamInterface<Failure> {};

// The text is read right after the call and on the same thread, because the last error is kept per
// thread. In a row of several calls the last one has to be the one that fails, as its result is
// what the lambda returns.
TEST_P(CFailureTest, ComesBackAsItsCodeAndText) {
    const int code = GetParam().call(*this);
    EXPECT_EQ(code, GetParam().code);
    EXPECT_EQ(std::string(sonvel_last_error()), GetParam().text);
}

// The two default bytes are two samples at 8 bits or one at 16. Rows pass their own bytes where
// the size matters: none for EmptyData, and a single byte at 16 bits for LoadOutOfMemory.
tb::Bytes WithFormat(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                     std::uint16_t bits, const tb::Bytes& samples = {1, 2}) {
    return tb::WaveImage({tag, channels, rate, bits}, samples);
}

// The device's name followed by the three parts of the message. This and kMissing must stay above
// kFailures: objects in one file are initialized in the order of their definitions, and the
// table's rows read both strings.
const std::string kSync = std::string("Virtual Output") + msg::SyncDevice1 + msg::SyncDevice2 +
                          msg::SyncDevice3;
const std::string kMissing = "/no/such/file.wav";

// clang-format off
const Failure kFailures[] = {
    // Sessions.
    {"InitNullOut", [](CInterfaceTest&) { return sonvel_init(nullptr, nullptr, nullptr); },
     SONVEL_E_INVALID_POINTER, msg::InvalidPointer},
    {"InitTwice", [](CInterfaceTest& t) { t.Open(false, false); sonvel_session* s;
         // The session from Open is still there, so this second init is refused.
         return sonvel_init(nullptr, nullptr, &s); },
     SONVEL_E_ALREADY_INITIALIZED, msg::AlreadyInitialized},
    {"InitModuleName", [](CInterfaceTest&) { platform::test_hooks::FailModuleFileName(5);
         // The number given to the hook must come back at the end of the text, here 5. The rows
         // with 6, 4 and 7 check the same for their own calls, and the different numbers would
         // show one that was mixed up.
         sonvel_session* s; return sonvel_init(nullptr, nullptr, &s); },
     SONVEL_E_MODULE_FILE_NAME, std::string(msg::ModuleFileName) + "5"},
    {"InitRegisterClass", [](CInterfaceTest&) { platform::test_hooks::FailClassRegistration(6);
         sonvel_session* s; return sonvel_init(nullptr, nullptr, &s); },
     SONVEL_E_REGISTER_CLASS, std::string(msg::RegisterClass) + "6"},
    {"InitNoDevices", [](CInterfaceTest&) { va::Install({}); sonvel_session* s;
         // Installing an empty list takes away the virtual output, so init finds no device.
         return sonvel_init(nullptr, nullptr, &s); },
     SONVEL_E_NO_DEVICES, msg::NoDevices},
    {"InitOutOfMemory", [](CInterfaceTest&) { hooks::FailNthAllocation(1); sonvel_session* s;
         // Armed just before init, so that the first allocation init makes is the one that fails.
         return sonvel_init(nullptr, nullptr, &s); },
     SONVEL_E_OUT_OF_MEMORY, msg::OutOfMemory},
    {"InitSyncDevice", [](CInterfaceTest&) { va::Device d; d.support = platform::WAVECAPS_SYNC;
         // WAVECAPS_SYNC marks a driver that blocks while it plays a buffer, and init refuses such
         // a device. The device keeps its default name, which kSync expects at the start of the
         // text.
         va::Install({d}); sonvel_session* s; return sonvel_init(nullptr, nullptr, &s); },
     SONVEL_E_SYNC_DEVICE, kSync},
    {"InitNotCompatible", [](CInterfaceTest& t) {
         // The device is refused by its name as a key in this section. The INI has to be written
         // before init, which is where the refusal comes.
         t.WriteIni("[not compatible]\nVirtual Output=1\n");
         sonvel_session* s; return sonvel_init(nullptr, nullptr, &s); },
     SONVEL_E_NOT_COMPATIBLE, std::string("Virtual Output") + msg::NotCompatible1 + msg::NotCompatible2},
    {"PullInitTwice", [](CInterfaceTest& t) { t.Open(true, false); sonvel_session* s;
         return sonvel_pull_init(nullptr, nullptr, &s); },
     SONVEL_E_ALREADY_INITIALIZED, msg::AlreadyInitialized},
    {"PullInitNullOut", [](CInterfaceTest&) { return sonvel_pull_init(nullptr, nullptr, nullptr); },
     SONVEL_E_INVALID_POINTER, msg::InvalidPointer},
    {"CloseNull", [](CInterfaceTest&) { return sonvel_close_session(nullptr); },
     SONVEL_E_INVALID_SESSION, msg::InvalidSession},
    {"DescribeNullSession", [](CInterfaceTest&) { sonvel_session_info i;
         return sonvel_describe_session(nullptr, &i); },
     SONVEL_E_INVALID_SESSION, msg::InvalidSession},
    {"DescribeNullInfo", [](CInterfaceTest& t) {
         return sonvel_describe_session(t.Open(), nullptr); },
     SONVEL_E_INVALID_POINTER, msg::InvalidPointer},
    // Waves.
    {"FileMissing", [](CInterfaceTest& t) { sonvel_wave* w;
         return sonvel_open_wave_file(t.Open(false, false), kMissing.c_str(), &w); },
     SONVEL_E_OPEN_WAVE_FILE, msg::OpenWaveFile + kMissing},
    {"FileNullPath", [](CInterfaceTest& t) { sonvel_wave* w;
         return sonvel_open_wave_file(t.Open(false, false), nullptr, &w); },
     SONVEL_E_INVALID_POINTER, msg::InvalidPointer},
    {"FileNullOut", [](CInterfaceTest& t) {
         return sonvel_open_wave_file(t.Open(false, false), "x.wav", nullptr); },
     SONVEL_E_INVALID_POINTER, msg::InvalidPointer},
    {"FileNullSession", [](CInterfaceTest&) { sonvel_wave* w;
         return sonvel_open_wave_file(nullptr, "x.wav", &w); },
     SONVEL_E_INVALID_SESSION, msg::InvalidSession},
    {"FormatRefused", [](CInterfaceTest&) {
         // The device refuses every format, yet the session still opens: the refusal shows only at
         // the load. The path given does not exist either, so the expected code also proves that
         // the format is checked before the file is opened.
         va::Device d; d.refuses = [](const PCMWAVEFORMAT&) { return true; }; va::Install({d});
         sonvel_session* s; sonvel_init(nullptr, nullptr, &s); sonvel_wave* w;
         return sonvel_open_wave_file(s, kMissing.c_str(), &w); },
     SONVEL_E_CANT_PLAY_FORMAT, msg::CantPlayFormat},
    {"MemoryNull", [](CInterfaceTest& t) { sonvel_wave* w;
         return sonvel_open_wave_memory(t.Open(false, false), nullptr, 10, &w); },
     SONVEL_E_INVALID_POINTER, msg::InvalidPointer},
    {"NotWave", [](CInterfaceTest& t) { return t.LoadImage(tb::Bytes(40, 'x')); },
     SONVEL_E_NOT_WAVE, msg::NotWave},
    {"Corrupted", [](CInterfaceTest& t) {
         // A data chunk with no format chunk before it counts as corrupted, which is a different
         // failure from a format chunk without data (NoDataChunk).
         return t.LoadImage(tb::Riff("WAVE", {tb::Chunk("data", {1, 2})})); },
     SONVEL_E_CORRUPTED, msg::Corrupted},
    {"ReadFormat", [](CInterfaceTest& t) {
         // The format chunk has only 4 bytes, too few for a whole PCM format, so reading it fails
         // before its values matter.
         return t.LoadImage(tb::Riff("WAVE", {tb::Chunk("fmt ", {1, 0, 1, 0})})); },
     SONVEL_E_READ_FORMAT, msg::ReadFormat},
    {"NotPcm", [](CInterfaceTest& t) { return t.LoadImage(WithFormat(0x1234, 1, 11025, 16)); },
     SONVEL_E_NOT_PCM, msg::NotPcm},
    {"NoDataChunk", [](CInterfaceTest& t) {
         return t.LoadImage(tb::Riff("WAVE", {tb::FmtChunk(tb::Fmt{})})); },
     SONVEL_E_NO_DATA_CHUNK, msg::NoDataChunk},
    {"EmptyData", [](CInterfaceTest& t) { return t.LoadImage(WithFormat(1, 1, 11025, 8, {})); },
     SONVEL_E_EMPTY_DATA, msg::EmptyData},
    {"ReadData", [](CInterfaceTest& t) { return t.LoadImage(
         tb::Riff("WAVE", {tb::FmtChunk(tb::Fmt{}), tb::Chunk("data", {1, 2, 3, 4}, 100)})); },
     SONVEL_E_READ_DATA, msg::ReadData},
    {"FormatNotSupported", [](CInterfaceTest& t) { return t.LoadImage(WithFormat(1, 0, 11025, 8)); },
     SONVEL_E_FORMAT_NOT_SUPPORTED, msg::FormatNotSupported},
    {"LoadOutOfMemory", [](CInterfaceTest& t) { return t.LoadImage(WithFormat(1, 1, 11025, 16, {7})); },
     SONVEL_E_OUT_OF_MEMORY, msg::OutOfMemory},
    {"ResourceMissing", [](CInterfaceTest& t) { sonvel_wave* w;
         return sonvel_open_wave_resource(t.Open(false, false), nullptr, "NOPE", &w); },
     SONVEL_E_OPEN_RESOURCE, std::string(msg::OpenResource) + "NOPE"},
    {"ResourceLock", [](CInterfaceTest& t) {
         const tb::Bytes image = WithFormat(1, 1, 11025, 8);
         // The resource must exist under this name, so that finding it succeeds and the lock is
         // the step that fails. Otherwise the row would give the same code as ResourceMissing.
         sonvel_add_wave_resource(nullptr, "CLOCK", image.data(), image.size());
         hooks::FailResourceStep(hooks::ResourceStep::Lock); sonvel_wave* w;
         return sonvel_open_wave_resource(t.Open(false, false), nullptr, "CLOCK", &w); },
     SONVEL_E_LOCK_RESOURCE, msg::LockResource},
    {"AddResourceNullName", [](CInterfaceTest&) {
         // The data pointer is valid and the size is 0, which leaves the null name as the reason
         // for the refusal.
         return sonvel_add_wave_resource(nullptr, nullptr, "", 0); },
     SONVEL_E_INVALID_POINTER, msg::InvalidPointer},
    {"FreeNull", [](CInterfaceTest& t) { return sonvel_free_wave(t.Open(), nullptr); },
     SONVEL_E_INVALID_POINTER, msg::InvalidPointer},
    {"FreeTwice", [](CInterfaceTest& t) { sonvel_session* s = t.Open(); sonvel_wave* w = t.Load(s);
         sonvel_free_wave(s, w); return sonvel_free_wave(s, w); },
     SONVEL_E_INVALID_POINTER, msg::InvalidPointer},
    {"DescribeFreedWave", [](CInterfaceTest& t) { sonvel_session* s = t.Open();
         // The handle is stale but not null. The call must recognize that it names no live wave
         // and answer with a code.
         sonvel_wave* w = t.Load(s); sonvel_free_wave(s, w); sonvel_wave_info i;
         return sonvel_describe_wave(s, w, &i); },
     SONVEL_E_INVALID_POINTER, msg::InvalidPointer},
    // Activation.
    {"ActivateNull", [](CInterfaceTest&) { return sonvel_activate(nullptr, 1); },
     SONVEL_E_INVALID_SESSION, msg::InvalidSession},
    {"ActivateWindow", [](CInterfaceTest& t) { sonvel_session* s = t.Open(false, false);
         // Armed after Open, so that init runs normally and the failure falls into the activation.
         hooks::FailWindowCreation(true); return sonvel_activate(s, 1); },
     SONVEL_E_CREATE_WINDOW, msg::CreateWindow},
    {"ActivateOpen", [](CInterfaceTest& t) { sonvel_session* s = t.Open(false, false);
         va::FailOpenAt(1, 4); return sonvel_activate(s, 1); },
     SONVEL_E_OPEN_DEVICE, std::string(msg::OpenDevice) + "4"},
    {"ActivatePrepare", [](CInterfaceTest& t) { sonvel_session* s = t.Open(false, false);
         va::FailPrepareAt(2, 7); return sonvel_activate(s, 1); },
     SONVEL_E_PREPARE_HEADER, std::string(msg::PrepareHeader) + "7"},
    {"ActivateOutOfMemory", [](CInterfaceTest& t) { sonvel_session* s = t.Open(true, false);
         // Uses a pull session and arms the hook only after init, so the allocation that fails is
         // the first one activation makes.
         hooks::FailNthAllocation(1); return sonvel_activate(s, 1); },
     SONVEL_E_OUT_OF_MEMORY, msg::OutOfMemory},
    // Channels.
    {"OpenFlags3", [](CInterfaceTest& t) { return sonvel_open_channel(t.Open(), 0, 3); },
     SONVEL_E_INVALID_FLAGS, msg::InvalidFlags},
    {"OpenFlagsNegative", [](CInterfaceTest& t) { return sonvel_open_channel(t.Open(), 0, -1); },
     SONVEL_E_INVALID_FLAG, msg::InvalidFlag},
    {"OpenChannel8", [](CInterfaceTest& t) {
         // Channels are numbered from 0 to 7, so 8 is the first number past the end.
         return sonvel_open_channel(t.Open(), 8, SONVEL_OPEN_ONE); },
     SONVEL_E_INVALID_CHANNEL, msg::InvalidChannel},
    {"OpenFirst9", [](CInterfaceTest& t) {
         // With SONVEL_OPEN_FIRST the number is a count of channels and not an index, so 9 is
         // refused with the count's own code.
         return sonvel_open_channel(t.Open(), 9, SONVEL_OPEN_FIRST); },
     SONVEL_E_INVALID_CHANNEL_COUNT, msg::InvalidChannelCount},
    {"OpenTwice", [](CInterfaceTest& t) { sonvel_session* s = t.Open();
         sonvel_open_channel(s, 2, SONVEL_OPEN_ONE); return sonvel_open_channel(s, 2, SONVEL_OPEN_ONE); },
     SONVEL_E_CHANNEL_ALREADY_OPEN, msg::ChannelAlreadyOpen},
    // Plays.
    {"PlayNullRequest", [](CInterfaceTest& t) { return sonvel_play(t.Open(), nullptr); },
     SONVEL_E_NIL_PARAMS, msg::NilParams},
    {"PlayNullSession", [](CInterfaceTest& t) { sonvel_session* s = t.Open();
         // The wave is loaded through the real session before PlayOn runs. Only the play itself
         // gets the null session.
         return CInterfaceTest::PlayOn(nullptr, 0, t.Load(s)); },
     SONVEL_E_INVALID_SESSION, msg::InvalidSession},
    {"PlayNullWave", [](CInterfaceTest& t) { return CInterfaceTest::PlayOn(t.Open(), 0, nullptr); },
     SONVEL_E_NIL_WAVE, msg::NilWave},
    {"PlayInactive", [](CInterfaceTest& t) { sonvel_session* s = t.Open(false, false);
         // No channel is open here either, so the expected code also fixes the order of the
         // checks: activation comes before channels.
         return CInterfaceTest::PlayOn(s, 0, t.Load(s)); },
     SONVEL_E_NOT_ACTIVATED, msg::NotActivated},
    {"PlayNoChannel", [](CInterfaceTest& t) { sonvel_session* s = t.Open();
         return CInterfaceTest::PlayOn(s, 0, t.Load(s)); },
     SONVEL_E_NO_CHANNEL_OPEN, msg::NoChannelOpen},
    {"PlayChannel9", [](CInterfaceTest& t) { sonvel_session* s = t.Open();
         // Channel 0 is opened first because with no channel open at all the play would fail as in
         // PlayNoChannel, before the channel number is looked at.
         sonvel_open_channel(s, 0, SONVEL_OPEN_ONE); return CInterfaceTest::PlayOn(s, 9, t.Load(s)); },
     SONVEL_E_INVALID_CHANNEL, msg::InvalidChannel},
    {"PlayClosedChannel", [](CInterfaceTest& t) { sonvel_session* s = t.Open();
         sonvel_open_channel(s, 0, SONVEL_OPEN_ONE); return CInterfaceTest::PlayOn(s, 3, t.Load(s)); },
     SONVEL_E_CHANNEL_NOT_OPEN, msg::ChannelNotOpen},
    {"PlayPoolFull", [](CInterfaceTest& t) { sonvel_session* s = t.Open();
         sonvel_open_channel(s, 0, SONVEL_OPEN_ONE); sonvel_wave* w = t.Load(s);
         // Deferred requests wait, each holding one entry of the pool, until a request without the
         // flag places them. After kPoolSize of them no entry is left, and the next request is the
         // one that fails.
         for (int i = 0; i < kPoolSize; ++i) CInterfaceTest::PlayOn(s, 0, w, SONVEL_PLAY_DEFERRED);
         return CInterfaceTest::PlayOn(s, 0, w, SONVEL_PLAY_DEFERRED); },
     SONVEL_E_NO_ENTRY, msg::NoEntry},
    {"PlayWriteRefused", [](CInterfaceTest& t) { sonvel_session* s = t.Open();
         sonvel_open_channel(s, 0, SONVEL_OPEN_ONE); sonvel_wave* w = t.Load(s);
         // The play is placed and mixed at once, so the device's refusal of the first block comes
         // back from the play call itself.
         va::FailWriteAt(1); return CInterfaceTest::PlayOn(s, 0, w); },
     SONVEL_E_WRITE_BLOCK, msg::WriteBlock},
    {"FlushChannel8", [](CInterfaceTest& t) { return sonvel_flush_channel(t.Open(), 8, 0); },
     SONVEL_E_INVALID_CHANNEL, msg::InvalidChannel},
    {"FlushClosed", [](CInterfaceTest& t) { return sonvel_flush_channel(t.Open(), 1, 0); },
     SONVEL_E_CHANNEL_NOT_OPEN, msg::ChannelNotOpen},
    {"CloseChannelClosed", [](CInterfaceTest& t) { return sonvel_close_channel(t.Open(), 1, 0); },
     SONVEL_E_CHANNEL_NOT_OPEN, msg::ChannelNotOpen},
    {"CloseChannelNullSession", [](CInterfaceTest&) { return sonvel_close_channel(nullptr, 1, 0); },
     SONVEL_E_INVALID_SESSION, msg::InvalidSession},
    // Gains, fades, pauses.
    {"GainsAboveOne", [](CInterfaceTest& t) { sonvel_session* s = t.Open();
         // The channel is open, so the left-over reason for the failure is the gain: 1.5 is above
         // the limit of 1.
         sonvel_open_channel(s, 0, SONVEL_OPEN_ONE); return sonvel_set_channel_gains(s, 0, 1.5f, 1, 0); },
     SONVEL_E_INVALID_GAIN, msg::InvalidGain},
    {"GainsClosedChannel", [](CInterfaceTest& t) {
         return sonvel_set_channel_gains(t.Open(), 2, 1, 1, 0); },
     SONVEL_E_CHANNEL_NOT_OPEN, msg::ChannelNotOpen},
    {"BalanceOutOfRange", [](CInterfaceTest& t) { sonvel_session* s = t.Open();
         sonvel_open_channel(s, 0, SONVEL_OPEN_ONE); return sonvel_set_channel_balance(s, 0, -2, 0); },
     SONVEL_E_INVALID_BALANCE, msg::InvalidBalance},
    {"MasterNegative", [](CInterfaceTest& t) { return sonvel_set_master_gain(t.Open(), -0.5f, 0); },
     SONVEL_E_INVALID_GAIN, msg::InvalidGain},
    {"MasterNullSession", [](CInterfaceTest&) { return sonvel_set_master_gain(nullptr, 1, 0); },
     SONVEL_E_INVALID_SESSION, msg::InvalidSession},
    {"FadeChannel9", [](CInterfaceTest& t) { return sonvel_fade_channel(t.Open(), 9, 0, 0, 100, 0); },
     SONVEL_E_INVALID_CHANNEL, msg::InvalidChannel},
    {"PauseClosed", [](CInterfaceTest& t) { return sonvel_pause_channel(t.Open(), 4, 0); },
     SONVEL_E_CHANNEL_NOT_OPEN, msg::ChannelNotOpen},
    {"ResumeNullSession", [](CInterfaceTest&) { return sonvel_resume_channel(nullptr, 0, 0); },
     SONVEL_E_INVALID_SESSION, msg::InvalidSession},
    // Notices, the clock, the pull.
    {"TakeNoticeNull", [](CInterfaceTest& t) { return sonvel_take_notice(t.Open(), nullptr); },
     SONVEL_E_INVALID_POINTER, msg::InvalidPointer},
    {"TakeNoticeNullSession", [](CInterfaceTest&) { sonvel_notice n;
         return sonvel_take_notice(nullptr, &n); },
     SONVEL_E_INVALID_SESSION, msg::InvalidSession},
    {"PositionNull", [](CInterfaceTest& t) { return sonvel_play_position(t.Open(), nullptr); },
     SONVEL_E_INVALID_POINTER, msg::InvalidPointer},
    {"PullDeviceSession", [](CInterfaceTest& t) { std::uint8_t b[4];
         // The buffer is valid, so what fails is the kind of session: one opened with sonvel_init
         // plays through the device and can't be pulled.
         return sonvel_pull(t.Open(), b, sizeof b, nullptr); },
     SONVEL_E_NOT_PULL_SESSION, msg::NotPullSession},
    {"PullNullBuffer", [](CInterfaceTest& t) { return sonvel_pull(t.Open(true), nullptr, 4, nullptr); },
     SONVEL_E_INVALID_POINTER, msg::InvalidPointer},
    {"PullNullSession", [](CInterfaceTest&) { std::uint8_t b[4];
         return sonvel_pull(nullptr, b, sizeof b, nullptr); },
     SONVEL_E_INVALID_SESSION, msg::InvalidSession},
    // Queries.
    {"MixPositionNull", [](CInterfaceTest& t) { return sonvel_mix_position(t.Open(), nullptr); },
     SONVEL_E_INVALID_POINTER, msg::InvalidPointer},
    {"MixPositionNullSession", [](CInterfaceTest&) { std::int64_t p;
         return sonvel_mix_position(nullptr, &p); },
     SONVEL_E_INVALID_SESSION, msg::InvalidSession},
    {"QueuedEndNull", [](CInterfaceTest& t) { return sonvel_queued_end(t.Open(), nullptr); },
     SONVEL_E_INVALID_POINTER, msg::InvalidPointer},
    {"QueuedEndNullSession", [](CInterfaceTest&) { std::int64_t p;
         return sonvel_queued_end(nullptr, &p); },
     SONVEL_E_INVALID_SESSION, msg::InvalidSession},
    {"PlaySpeedNull", [](CInterfaceTest& t) { return sonvel_play_speed(t.Open(), 8000, nullptr); },
     SONVEL_E_INVALID_POINTER, msg::InvalidPointer},
    {"PlaySpeedNullSession", [](CInterfaceTest&) { double d;
         return sonvel_play_speed(nullptr, 8000, &d); },
     SONVEL_E_INVALID_SESSION, msg::InvalidSession},
    {"IniPathNullBuffer", [](CInterfaceTest&) { return sonvel_ini_path(nullptr, 4); },
     SONVEL_E_INVALID_POINTER, msg::InvalidPointer},
#if !SONVEL_HAVE_SOXR
    {"ExactRateUnavailable", [](CInterfaceTest&) {
         // Asking for exact rates is accepted at init. The failure comes only when a wave needs
         // converting, which is why the row loads one at 48000 Hz.
         const sonvel_config exact{SONVEL_CONFIG_EXACT_RATE, 1, 0}; sonvel_session* s;
         sonvel_init(&exact, nullptr, &s);
         const tb::Bytes image = WithFormat(1, 1, 48000, 8, tb::Bytes(100, 128)); sonvel_wave* w;
         return sonvel_open_wave_memory(s, image.data(), image.size(), &w); },
     SONVEL_E_EXACT_RATE_UNAVAILABLE, msg::ExactRateUnavailable},
#endif
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(EveryCall, CFailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& test) { return std::string(test.param.name); });

// Every code the header lists is produced by some failure above, except those no C
// caller can reach: another session holding the device needs two sessions at once;
// the conversion never hands back nothing without raising its own text; and the
// platform refuses the memory descriptions of images and resources only when it runs
// out of memory, since this interface makes them itself.
TEST(CInterfaceCodes, EveryReachableCodeHasAFailure) {
    // Several rows share a code, such as the null pointers, and the set keeps each code once.
    std::set<int> seen;
    for (const Failure& f : kFailures) seen.insert(f.code);
    // The codes run downwards without gaps, so the loop counts down from the first to the last. A
    // new code needs a row in the table, and one added below the present last code also needs this
    // bound moved, or it goes unchecked.
    for (int code = SONVEL_E_OUT_OF_MEMORY; code >= SONVEL_E_EXACT_RATE_UNAVAILABLE; --code) {
        if (code == SONVEL_E_DEVICE_TAKEN || code == SONVEL_E_CONVERT_FAILED ||
            code == SONVEL_E_OPEN_MEMORY_MMIO || code == SONVEL_E_OPEN_RESOURCE_MMIO)
            continue;
#if SONVEL_HAVE_SOXR
        // The row for this code is compiled only without soxr, so with it the set can't hold the
        // code.
        if (code == SONVEL_E_EXACT_RATE_UNAVAILABLE) continue;
#endif
        EXPECT_EQ(seen.count(code), 1u) << code;
    }
}

// The last error belongs to the thread that failed; a success leaves it as it was.
TEST_F(CInterfaceTest, LastErrorIsPerThread) {
    EXPECT_STREQ(sonvel_last_error(), "");
    EXPECT_EQ(sonvel_close_session(nullptr), SONVEL_E_INVALID_SESSION);
    // Starts as a text the call would never give, so that the empty string found later proves the
    // thread wrote it.
    std::string other = "unset";
    // The thread reads its own last error before it fails itself, so the failure just raised on
    // the main thread must not show there. It is joined before `other` is read, as the two threads
    // share that string.
    std::thread([&] {
        other = sonvel_last_error();
        sonvel_open_channel(nullptr, 0, 0);
    }).join();
    EXPECT_EQ(other, "");
    // A successful init and activation, after which the earlier failure's text must still be
    // there.
    Open();
    EXPECT_STREQ(sonvel_last_error(), msg::InvalidSession);
}

// A pull session driven wholly through C: description, waves, plays with a queued
// notice and a chosen channel, pulls, the clock and the close.
TEST_F(CInterfaceTest, PullSessionThroughC) {
    // Each flag says which of the following fields count. The rate is given as 22 and stands for
    // 22050 Hz, as the description shows below.
    const sonvel_config config{SONVEL_CONFIG_STEREO | SONVEL_CONFIG_SAMPLE_RATE, 2, 22};
    // Nine blocks are asked for and the session reports 6, so the count is cut to a limit. The
    // length of 1000 bytes is taken as it is.
    const sonvel_tuning tuning{SONVEL_TUNE_BLOCK_COUNT | SONVEL_TUNE_BLOCK_LENGTH, 9, 1000};
    sonvel_session* session = nullptr;
    ASSERT_EQ(sonvel_pull_init(&config, &tuning, &session), SONVEL_OK);
    sonvel_session_info info{};
    ASSERT_EQ(sonvel_describe_session(session, &info), SONVEL_OK);
    EXPECT_EQ(info.sample_rate, 22050u);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.bits, 8);
    EXPECT_EQ(info.block_count, 6);
    EXPECT_EQ(info.block_length, 1000);
    EXPECT_EQ(info.pull, 1);
    EXPECT_EQ(info.active, 0);
    EXPECT_STREQ(info.device_name, platform::kDefaultOutputName);

    // The wave has the session's own rate, channels and bits, so nothing is converted: its 300
    // bytes stay 300, and the output can be compared with the sample value 150 directly.
    const tb::Bytes image = tb::WaveImage({1, 2, 22050, 8}, tb::Bytes(300, 150));
    ASSERT_EQ(sonvel_add_wave_resource(nullptr, SONVEL_RESOURCE_ID(41), image.data(), image.size()),
              SONVEL_OK);
    sonvel_wave* wave = nullptr;
    ASSERT_EQ(sonvel_open_wave_resource(session, nullptr, SONVEL_RESOURCE_ID(41), &wave),
              SONVEL_OK);
    sonvel_wave_info waveInfo{};
    ASSERT_EQ(sonvel_describe_wave(session, wave, &waveInfo), SONVEL_OK);
    EXPECT_EQ(waveInfo.length, 300);
    EXPECT_EQ(waveInfo.source_rate, 22050u);
    EXPECT_STREQ(waveInfo.name, "res#41");

    ASSERT_EQ(sonvel_activate(session, 1), SONVEL_OK);
    // With SONVEL_OPEN_FIRST this opens channels 0, 1 and 2.
    ASSERT_EQ(sonvel_open_channel(session, 3, SONVEL_OPEN_FIRST), SONVEL_OK);
    // Channel 5 is not open, but with SONVEL_PLAY_ANY_CHANNEL the number is ignored and
    // overwritten with the channel chosen, here 0. One extra loop plays the 300 bytes twice, so
    // the play ends at 600. The 77 must come back in the notice.
    sonvel_play_request request{5, wave, SONVEL_PLAY_ANY_CHANNEL | SONVEL_PLAY_NOTIFY_QUEUE, 1, 77};
    ASSERT_EQ(sonvel_play(session, &request), SONVEL_OK);
    EXPECT_EQ(request.channel, 0);

    std::uint8_t out[2500];
    std::size_t played = 0;
    ASSERT_EQ(sonvel_pull(session, out, 500, &played), SONVEL_OK);
    EXPECT_EQ(played, 500u);
    sonvel_notice notice{};
    // Only 500 of the play's 600 bytes have been pulled, so its notice is not due yet. A return of
    // 0 means that the queue is empty.
    EXPECT_EQ(sonvel_take_notice(session, &notice), 0);
    std::int64_t position = -1;
    ASSERT_EQ(sonvel_play_position(session, &position), SONVEL_OK);
    EXPECT_EQ(position, 500);
    // The 600 bytes of sound fill one block of 1000, of which 500 were pulled before. So `played`
    // counts the 500 left in that block, its silent tail included, but not the silence that fills
    // the rest of the buffer.
    ASSERT_EQ(sonvel_pull(session, out, sizeof out, &played), SONVEL_OK);
    EXPECT_EQ(played, 500u);  // the one block left; the rest is silence
    // The buffer now starts at stream byte 500, so index 99 is the play's last byte, 599, and
    // index 100 is the first silent one.
    EXPECT_EQ(out[99], 150);
    EXPECT_EQ(out[100], kSilence);
    EXPECT_EQ(out[2499], kSilence);
    ASSERT_EQ(sonvel_take_notice(session, &notice), 1);
    EXPECT_EQ(notice.channel, 0);
    EXPECT_EQ(notice.wave, wave);
    EXPECT_EQ(notice.value, 77u);
    EXPECT_EQ(sonvel_take_notice(session, &notice), 0);

    // A master gain of 0 from the play position on, and a paused channel, are silence.
    request = sonvel_play_request{0, wave, 0, SONVEL_LOOP_FOREVER, 0};
    // The play is endless so that sound is there for every pull below. The wave alone, 300 bytes
    // long, would run out and give silence for the wrong reason.
    ASSERT_EQ(sonvel_play(session, &request), SONVEL_OK);
    ASSERT_EQ(sonvel_pull(session, out, 100, &played), SONVEL_OK);
    EXPECT_EQ(out[50], 150);
    // Each pull takes 100 bytes, a tenth of a block. A change that waited for the next block would
    // leave the byte at index 50 as it was and fail the check.
    ASSERT_EQ(sonvel_set_master_gain(session, 0, SONVEL_GAIN_AT_ONCE), SONVEL_OK);
    ASSERT_EQ(sonvel_pull(session, out, 100, &played), SONVEL_OK);
    EXPECT_EQ(out[50], kSilence);
    // The gain goes back to 1 before the pause. Otherwise the silence that follows could still
    // come from the gain and would prove nothing about pausing.
    ASSERT_EQ(sonvel_set_master_gain(session, 1, SONVEL_GAIN_AT_ONCE), SONVEL_OK);
    ASSERT_EQ(sonvel_pause_channel(session, 0, 0), SONVEL_OK);
    ASSERT_EQ(sonvel_pull(session, out, 100, &played), SONVEL_OK);
    EXPECT_EQ(out[50], kSilence);
    ASSERT_EQ(sonvel_resume_channel(session, 0, 0), SONVEL_OK);
    ASSERT_EQ(sonvel_pull(session, out, 100, &played), SONVEL_OK);
    EXPECT_EQ(out[50], 150);

    // The endless play still uses the wave, and freeing it must succeed all the same.
    EXPECT_EQ(sonvel_free_wave(session, wave), SONVEL_OK);
    EXPECT_EQ(sonvel_close_session(session), SONVEL_OK);
    EXPECT_EQ(CurrentSession, nullptr);
}

// A device session through C: its pump runs in sonvel_dispatch, which the queue's
// descriptor calls for.
TEST_F(CInterfaceTest, DeviceSessionPumpsInDispatch) {
    WriteIni("[default]\nGoodWavePos=1\n");
    sonvel_session* session = Open();
    // 5000 bytes need three blocks of 2048, since two hold only 4096.
    sonvel_wave* wave = Load(session, 5000);
    ASSERT_EQ(sonvel_open_channel(session, 0, SONVEL_OPEN_ALL), SONVEL_OK);
    sonvel_play_request request{2, wave, SONVEL_PLAY_NOTIFY_QUEUE, 0, 5};
    ASSERT_EQ(sonvel_play(session, &request), SONVEL_OK);
#ifdef _WIN32
    EXPECT_EQ(sonvel_queue_fd(), -1);  // Windows' wake-up is the queue's event
    ASSERT_NE(sonvel_queue_event(), nullptr);
#else
    const int fd = sonvel_queue_fd();
    ASSERT_GE(fd, 0);
#endif
    sonvel_notice notice{};
    int rounds = 0;
    // Looks for the notice first and only then plays on, so the loop ends as soon as the notice is
    // there. The limit of 100 rounds turns a notice that never comes into a failure and not a
    // hang.
    for (; rounds < 100 && sonvel_take_notice(session, &notice) == 0; ++rounds) {
        // Playing the queued blocks makes the device report them done. Those reports wake the
        // queue, so sonvel_wait(0) must say so without waiting, and sonvel_dispatch then runs the
        // pump that ends the play and queues its notice.
        va::PlayQueued();
        EXPECT_EQ(sonvel_wait(0), 1);
        sonvel_dispatch();
    }
    EXPECT_LT(rounds, 100);
    EXPECT_EQ(notice.value, 5u);
    EXPECT_EQ(va::Played().size(), 6144u);  // three blocks of 2048
    // With SONVEL_EVERY_CHANNEL the channel number is not used, so the play on channel 2 is
    // covered although 0 is passed.
    EXPECT_EQ(sonvel_flush_channel(session, 0, SONVEL_EVERY_CHANNEL), SONVEL_OK);
    EXPECT_EQ(sonvel_close_channel(session, 0, SONVEL_EVERY_CHANNEL), SONVEL_OK);
    EXPECT_EQ(sonvel_activate(session, 0), SONVEL_OK);
    EXPECT_EQ(sonvel_free_wave(session, wave), SONVEL_OK);
    EXPECT_EQ(sonvel_close_session(session), SONVEL_OK);
}

// The queries through C give what the engine's own give. The test clock stands still,
// so with GoodWavePos 0 (the default) the play position is the device's count all the
// same, as the queued end expects.
TEST_F(CInterfaceTest, QueriesGiveTheEnginesAnswers) {
    struct Case {
        const char* ini;
        std::int32_t shiftRemix, goodWavePos, exactRate;
    };
    for (const Case& c : {Case{"", 0, 0, 0},
                          Case{"[default]\nRemix=2\nGoodWavePos=1\nResample=1\n", 1, 1, 1}}) {
        SCOPED_TRACE(c.ini);
        // Written before Open, because the session takes these settings at init. Each round closes
        // its session again, as a second one could not be opened beside it.
        WriteIni(c.ini);
        sonvel_session* session = Open(false, false);
        sonvel_session_info info{};
        ASSERT_EQ(sonvel_describe_session(session, &info), SONVEL_OK);
        EXPECT_EQ(info.shift_remix, c.shiftRemix);
        EXPECT_EQ(info.good_wave_pos, c.goodWavePos);
        EXPECT_EQ(info.exact_rate, c.exactRate);
        EXPECT_EQ(info.pull, 0);
        EXPECT_EQ(sonvel_close_session(session), SONVEL_OK);
    }
    // Clears the last case's settings, so that the session below runs with the defaults.
    WriteIni("");

    sonvel_session* session = Open();
    // The C handle is the engine's session under another type, which lets the test ask the C++
    // functions about the very same session.
    MixSession* engine = reinterpret_cast<MixSession*>(session);
    std::int64_t position = -1;
    ASSERT_EQ(sonvel_queued_end(session, &position), SONVEL_OK);
    EXPECT_EQ(position, 0) << "nothing queued: the play position";
    ASSERT_EQ(sonvel_open_channel(session, 0, SONVEL_OPEN_ALL), SONVEL_OK);
    sonvel_wave* wave = Load(session, 5000);
    ASSERT_EQ(PlayOn(session, 0, wave), SONVEL_OK);
    Advance(3000);
    struct Position {
        const char* what;
        int (*call)(sonvel_session*, std::int64_t*);
        StreamPos expected;
    };
    // The three answers differ on purpose, so a query that returned another's value would fail.
    // The mix position counts whole blocks, 6144 bytes with the silent tail, while the queued end
    // is the play's own end at 5000.
    const Position positions[] = {
        {"play position", sonvel_play_position, 3000},
        {"mix position", sonvel_mix_position, 3 * 2048},  // the ring holds the whole wave
        {"queued end", sonvel_queued_end, 5000},
    };
    for (const Position& p : positions) {
        // Reset for each query, so that an answer left by the one before can't pass for its own.
        position = -1;
        ASSERT_EQ(p.call(session, &position), SONVEL_OK) << p.what;
        EXPECT_EQ(position, p.expected) << p.what;
    }
    EXPECT_EQ(SonvelPlayPosition(engine), 3000);
    // One endless play on any channel is enough: the queue as a whole then has no end, although
    // channel 0 still ends at 5000.
    sonvel_play_request endless{1, wave, 0, SONVEL_LOOP_FOREVER, 0};
    ASSERT_EQ(sonvel_play(session, &endless), SONVEL_OK);
    ASSERT_EQ(sonvel_queued_end(session, &position), SONVEL_OK);
    EXPECT_EQ(position, SONVEL_NEVER_POS);

    // 11025 Hz output: whole ratios play at speed 1, others as the conversion gives.
    for (const std::uint32_t rate : {11025u, 22050u, 8000u, 48000u, 999u}) {
        double speed = -1;
        ASSERT_EQ(sonvel_play_speed(session, rate, &speed), SONVEL_OK) << rate;
        // Compared exactly, with no tolerance, as both interfaces must give the same number for
        // the same session and rate.
        EXPECT_EQ(speed, SonvelPlaySpeed(engine, rate)) << rate;
    }
    double speed = 0;
    ASSERT_EQ(sonvel_play_speed(session, 8000, &speed), SONVEL_OK);
    // 11025 / 8000 is 1.378125, which lies within the tolerance.
    EXPECT_NEAR(speed, 1.378, 0.001);
}

// The INI path is written as snprintf writes; its whole length comes back.
TEST_F(CInterfaceTest, IniPathIsCutToTheBufferAndTellsItsLength) {
    const std::string path = SonvelIniPath();
    ASSERT_EQ(path, std::getenv("SONVEL_INI"));
    // The length leaves out the terminating zero, so a caller needs one byte more than it is told.
    const int length = static_cast<int>(path.size());
    // A null buffer is accepted only with size 0, as a way to ask for the length. With size 4 it
    // is refused, as the IniPathNullBuffer row shows.
    EXPECT_EQ(sonvel_ini_path(nullptr, 0), length);
    char small[5] = "zzzz";
    EXPECT_EQ(sonvel_ini_path(small, 0), length);
    EXPECT_STREQ(small, "zzzz") << "size 0 writes nothing";
    EXPECT_EQ(sonvel_ini_path(small, sizeof small), length);
    // Of the five bytes one goes to the terminating zero, which leaves four characters of the
    // path. The length returned is still the whole one, and that is how a caller notices the cut.
    EXPECT_EQ(std::string(small), path.substr(0, 4));
    // Filled with 'z' so that a missing terminating zero would not go unnoticed.
    std::vector<char> whole(path.size() + 1, 'z');
    EXPECT_EQ(sonvel_ini_path(whole.data(), whole.size()), length);
    EXPECT_EQ(std::string(whole.data()), path);
}

// libsndfile's reason for refusing a source is there after the failed load and gone
// after the next one.
TEST_F(CInterfaceTest, DecoderReasonFollowsTheLastLoad) {
    EXPECT_EQ(LoadImage(tb::Bytes(40, 'x')), SONVEL_E_NOT_WAVE);
    // Only checked for being there and for matching the C++ call, since the wording belongs to
    // libsndfile.
    EXPECT_STRNE(sonvel_decoder_reason(), "");
    EXPECT_STREQ(sonvel_decoder_reason(), SonvelDecoderReason());
    // LoadImage has left its session open, so the second load goes through CurrentSession. Calling
    // Open again would fail as already initialized.
    Load(reinterpret_cast<sonvel_session*>(CurrentSession));
    EXPECT_STREQ(sonvel_decoder_reason(), "");
}

}  // namespace
}  // namespace sonvel::testing
