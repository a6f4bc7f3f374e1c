/*
 * Drives the WaveOut calls against a virtual device on which time passes only when a test asks for
 * it, so each moment between writing a block and getting it back can be looked at. A block is
 * prepared, written and then consumed by Play or PlayQueued, which leaves a notice pending; the
 * done flag and the window's record of the notice follow once DispatchPendingMessages runs. Reset
 * and close are the exceptions, as they mark blocks done at once. The installed device list is
 * shared by the whole program, so the fixture installs a fresh one before each test and removes it
 * afterwards.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sonvel/platform/test_hooks.h"
#include "sonvel/platform/virtual_wave_out.h"
#include "sonvel/platform/wave_out.h"
#include "sonvel/platform/window.h"
#include "wave_out_test_support.h"

namespace {

using namespace platform;
using wave_out_test::Block;
using wave_out_test::NoticeWindow;
using wave_out_test::Pcm;
using wave_out_test::PositionOf;
using wave_out_test::Ramp;

// One byte per sample and 11025 bytes per second, so in these tests block lengths, positions and
// sample counts are the same number.
const PCMWAVEFORMAT kMono8 = Pcm(1, 11025, 8);

// TearDown runs before the members are destroyed, so a device that a test left open is dropped
// while the window that receives its notices still exists.
class VirtualWaveOut : public ::testing::Test {
protected:
    void SetUp() override {
        test_hooks::ResetAllFaults();
        virtual_audio::Install({virtual_audio::Device{}});
    }
    void TearDown() override {
        test_hooks::ResetAllFaults();
        virtual_audio::Uninstall();
    }

    // A failed open is recorded but does not stop the test, and the caller then gets a null
    // handle.
    HWAVEOUT Open(const PCMWAVEFORMAT& format = kMono8) {
        HWAVEOUT device = nullptr;
        EXPECT_EQ(WaveOutOpen(&device, 0, &format, window.handle, 0, CALLBACK_WINDOW),
                  MMSYSERR_NOERROR);
        return device;
    }
    // A failed ASSERT leaves only this helper and the calling test runs on, so later checks may
    // fail as a consequence of the first one.
    static void PrepareAndWrite(HWAVEOUT device, Block& block) {
        ASSERT_EQ(WaveOutPrepareHeader(device, &block.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(WaveOutWrite(device, &block.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }

    NoticeWindow window;
};

TEST_F(VirtualWaveOut, PlaysBlocksInWriteOrderFromCopiesMadeAtWrite) {
    HWAVEOUT device = Open();
    Block a(Ramp(100, 1)), b(Ramp(50, 101)), c(Ramp(70, 151));
    // Taken before the loop overwrites the buffers, as the expected output could not be rebuilt
    // from them afterwards.
    const std::vector<std::uint8_t> original = [&] {
        std::vector<std::uint8_t> all = a.data;
        all.insert(all.end(), b.data.begin(), b.data.end());
        all.insert(all.end(), c.data.begin(), c.data.end());
        return all;
    }();
    for (Block* block : {&a, &b, &c}) {
        PrepareAndWrite(device, *block);
        EXPECT_EQ(block->header.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_INQUEUE);
        // The engine may mix into the buffer again at once; what plays must not change.
        std::fill(block->data.begin(), block->data.end(), 0xEE);
    }
    // 100 + 50 + 70 bytes, with nothing played yet.
    EXPECT_EQ(virtual_audio::GetState().queuedBytes, 220u);

    // Partway into b: only a is finished, and only once its notice is delivered.
    EXPECT_EQ(virtual_audio::Play(120), 120u);
    // The position moves as soon as bytes are played, while the done flag of a waits for its
    // notice.
    EXPECT_EQ(PositionOf(device), 120u);
    EXPECT_EQ(a.header.dwFlags & WHDR_DONE, 0u);
    EXPECT_EQ(DispatchPendingMessages(), 1);
    ASSERT_EQ(window.notices.size(), 1u);
    EXPECT_EQ(window.notices[0].header, &a.header);
    EXPECT_EQ(window.notices[0].wParam, reinterpret_cast<WPARAM>(device));
    // The flags are those the window procedure saw, so the header must be marked done before the
    // notice reaches it.
    EXPECT_EQ(window.notices[0].flagsAtDelivery & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
    EXPECT_EQ(b.header.dwFlags & WHDR_DONE, 0u);

    // Asking for more than is queued plays what there is.
    EXPECT_EQ(virtual_audio::Play(1000), 100u);
    EXPECT_EQ(virtual_audio::Play(10), 0u);
    DispatchPendingMessages();
    EXPECT_EQ(window.Headers(), (std::vector<WAVEHDR*>{&a.header, &b.header, &c.header}));
    for (Block* block : {&a, &b, &c}) {
        // Compared exactly: the block stays prepared when it comes back, so it could be written
        // again without another prepare.
        EXPECT_EQ(block->header.dwFlags, WHDR_PREPARED | WHDR_DONE);
    }
    EXPECT_EQ(virtual_audio::Played(), original);
    EXPECT_EQ(PositionOf(device), 220u);
    EXPECT_EQ(WaveOutClose(device), MMSYSERR_NOERROR);
}

TEST_F(VirtualWaveOut, EmptyBlockComesBackWhenPlayReachesIt) {
    HWAVEOUT device = Open();
    Block a(Ramp(10, 1)), empty({}), c(Ramp(10, 11));
    for (Block* block : {&a, &empty, &c}) PrepareAndWrite(device, *block);
    // These 10 bytes finish a and bring play to the empty block, which has nothing to consume and
    // is therefore finished in the same call, without waiting for c.
    EXPECT_EQ(virtual_audio::Play(10), 10u);
    DispatchPendingMessages();
    EXPECT_EQ(window.Headers(), (std::vector<WAVEHDR*>{&a.header, &empty.header}));
    EXPECT_EQ(virtual_audio::PlayQueued(), 10u);
    DispatchPendingMessages();
    EXPECT_EQ(window.notices.size(), 3u);
}

TEST_F(VirtualWaveOut, HeaderStateRules) {
    HWAVEOUT device = Open();
    Block block(Ramp(20, 1));
    EXPECT_EQ(WaveOutWrite(device, &block.header, sizeof(WAVEHDR)), WAVERR_UNPREPARED);
    // A size one byte too small is refused, which guards against callers built with a different
    // header layout.
    EXPECT_EQ(WaveOutPrepareHeader(device, &block.header, sizeof(WAVEHDR) - 1),
              MMSYSERR_INVALPARAM);
    EXPECT_EQ(WaveOutPrepareHeader(device, nullptr, sizeof(WAVEHDR)), MMSYSERR_INVALPARAM);
    PrepareAndWrite(device, block);
    // While the block waits to play it can be neither written again, unprepared nor
    // closed over.
    EXPECT_EQ(WaveOutWrite(device, &block.header, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    EXPECT_EQ(WaveOutUnprepareHeader(device, &block.header, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    EXPECT_EQ(WaveOutClose(device), WAVERR_STILLPLAYING);
    // Neither the refused second write nor the refused unprepare or close changed the queue.
    EXPECT_EQ(virtual_audio::GetState().queuedBlocks, 1u);

    virtual_audio::PlayQueued();
    DispatchPendingMessages();
    EXPECT_EQ(WaveOutUnprepareHeader(device, &block.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    // Unprepare takes away the prepared flag and leaves the done flag standing.
    EXPECT_EQ(block.header.dwFlags, WHDR_DONE);
    EXPECT_EQ(WaveOutClose(device), MMSYSERR_NOERROR);

    // A closed handle is refused everywhere.
    MMTIME time{};
    // The header is no longer prepared, so a live device would answer WAVERR_UNPREPARED. Getting
    // the handle error shows that the handle is checked first.
    EXPECT_EQ(WaveOutWrite(device, &block.header, sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(WaveOutReset(device), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(WaveOutGetPosition(device, &time, sizeof time), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(WaveOutClose(device), MMSYSERR_INVALHANDLE);
}

TEST_F(VirtualWaveOut, PauseHoldsOutputAndRestartPlaysOnWithoutGap) {
    HWAVEOUT device = Open();
    // The ramps follow on from each other (1 to 40, 41 to 80, 81 to 120), so gapless output equals
    // one ramp of 120 and a lost or repeated byte would show.
    Block a(Ramp(40, 1)), b(Ramp(40, 41)), c(Ramp(40, 81));
    PrepareAndWrite(device, a);
    EXPECT_EQ(virtual_audio::Play(10), 10u);

    EXPECT_EQ(WaveOutPause(device), MMSYSERR_NOERROR);
    EXPECT_TRUE(virtual_audio::GetState().paused);
    // Writing is allowed during a pause; the blocks just wait.
    PrepareAndWrite(device, b);
    PrepareAndWrite(device, c);
    EXPECT_EQ(virtual_audio::Play(100), 0u);
    EXPECT_EQ(PositionOf(device), 10u);

    EXPECT_EQ(WaveOutRestart(device), MMSYSERR_NOERROR);
    // 30 bytes left of a and 40 each of b and c.
    EXPECT_EQ(virtual_audio::PlayQueued(), 110u);
    EXPECT_EQ(virtual_audio::Played(), Ramp(120, 1));
    const auto state = virtual_audio::GetState();
    EXPECT_EQ(state.pauses, 1);
    EXPECT_EQ(state.restarts, 1);
    // A block that is partly played still counts as queued, so a is included in the three.
    EXPECT_EQ(state.maxQueuedBlocks, 3);
}

TEST_F(VirtualWaveOut, ResetHandsEveryBlockBackAndRestartsTheCount) {
    HWAVEOUT device = Open();
    Block a(Ramp(30, 1)), b(Ramp(30, 31)), c(Ramp(30, 61));
    for (Block* block : {&a, &b, &c}) PrepareAndWrite(device, *block);
    EXPECT_EQ(virtual_audio::Play(40), 40u);  // a played out (notice pending), b begun
    // Paused first so that the reset has a pause to lift.
    EXPECT_EQ(WaveOutPause(device), MMSYSERR_NOERROR);

    EXPECT_EQ(WaveOutReset(device), MMSYSERR_NOERROR);
    // Done before the reset returns, with nothing dispatched yet.
    for (Block* block : {&a, &b, &c}) {
        EXPECT_EQ(block->header.dwFlags, WHDR_PREPARED | WHDR_DONE);
    }
    auto state = virtual_audio::GetState();
    EXPECT_EQ(state.queuedBlocks, 0u);
    EXPECT_EQ(state.position, 0u);
    EXPECT_FALSE(state.paused);
    EXPECT_EQ(PositionOf(device), 0u);

    DispatchPendingMessages();
    // One notice for each block, in write order: the one already pending for a is neither lost nor
    // repeated when the reset hands back the other two.
    EXPECT_EQ(window.Headers(), (std::vector<WAVEHDR*>{&a.header, &b.header, &c.header}));

    // Not paused after the reset: what is written next plays.
    b.data = Ramp(30, 200);
    // Assigning a vector may move its storage, so the header must be pointed at the bytes again.
    // The length is still 30 and the header still prepared, so nothing else needs setting.
    b.header.lpData = reinterpret_cast<char*>(b.data.data());
    ASSERT_EQ(WaveOutWrite(device, &b.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(virtual_audio::PlayQueued(), 30u);
    EXPECT_EQ(PositionOf(device), 30u);
    // The record of played bytes runs on through a reset although the position starts again at 0.
    // It holds the 40 bytes from before and the 30 new ones; the rest of b and all of c never
    // sound.
    std::vector<std::uint8_t> expected = Ramp(40, 1);
    const auto tail = Ramp(30, 200);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(virtual_audio::Played(), expected);
    EXPECT_EQ(WaveOutClose(device), MMSYSERR_NOERROR);
}

TEST_F(VirtualWaveOut, StaleNoticeAfterResetDoesNotMarkTheNewWriteDone) {
    HWAVEOUT device = Open();
    Block a(Ramp(10, 1));
    PrepareAndWrite(device, a);
    virtual_audio::PlayQueued();  // notice for the first write now pending
    // The block has already played out, so the reset frees the header for a new write but must not
    // post a second notice for it.
    WaveOutReset(device);
    ASSERT_EQ(WaveOutWrite(device, &a.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);

    EXPECT_EQ(DispatchPendingMessages(), 1);
    ASSERT_EQ(window.notices.size(), 1u);
    // The old notice still reaches the window, but it belongs to the first write, so the header
    // stays marked as queued for the second.
    EXPECT_EQ(window.notices[0].flagsAtDelivery & (WHDR_DONE | WHDR_INQUEUE), WHDR_INQUEUE);
    EXPECT_EQ(a.header.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_INQUEUE);

    virtual_audio::PlayQueued();
    DispatchPendingMessages();
    // The second write is marked done by its own notice.
    EXPECT_EQ(a.header.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
}

// Once a header is handed back (unprepare, or close), a notice still on its way must
// leave it alone: its memory may already be reused or freed.
TEST_F(VirtualWaveOut, PendingNoticeLeavesHandedBackHeaderAlone) {
    struct Case {
        const char* name;
        bool closeDevice;
    };
    for (const Case& c : {Case{"unprepared", false}, Case{"device closed", true}}) {
        SCOPED_TRACE(c.name);
        HWAVEOUT device = Open();
        auto block = std::make_unique<Block>(Ramp(10, 1));
        PrepareAndWrite(device, *block);
        virtual_audio::PlayQueued();
        if (c.closeDevice) {
            EXPECT_EQ(WaveOutClose(device), MMSYSERR_NOERROR);
            // Closing marks the block done without any dispatch, although its notice is still
            // pending.
            EXPECT_EQ(block->header.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
        } else {
            EXPECT_EQ(WaveOutUnprepareHeader(device, &block->header, sizeof(WAVEHDR)),
                      MMSYSERR_NOERROR);
            EXPECT_EQ(block->header.dwFlags, WHDR_DONE);
        }
        block->header.dwFlags = 0;  // the owner reuses the header
        // The window procedure reads the header, so it stays alive; the flags show
        // whether the notice's action wrote to it.
        window.notices.clear();
        DispatchPendingMessages();
        // The notice is delivered even when the device has been closed. Only its effect on the
        // header is dropped.
        ASSERT_EQ(window.notices.size(), 1u);
        EXPECT_EQ(block->header.dwFlags, 0u);
        if (!c.closeDevice) {
            EXPECT_EQ(WaveOutClose(device), MMSYSERR_NOERROR);
        }
    }
}

TEST_F(VirtualWaveOut, PositionIsSixtyFourBitsAndConvertsToMilliseconds) {
    HWAVEOUT device = Open();
    // A position just past 4 GiB, which would read as 11025 if it were kept in 32 bits.
    virtual_audio::AddToPosition(0x1'0000'0000ull + 11025);
    EXPECT_EQ(PositionOf(device), 0x1'0000'0000ull + 11025);
    MMTIME ms{};
    // The caller picks the unit before the call, and the check below makes sure that it was
    // honoured.
    ms.wType = TIME_MS;
    // Nine seconds added and then reset away. If the reset did not clear them, the result below
    // would be far above 3000.
    virtual_audio::AddToPosition(11025 * 9);
    WaveOutReset(device);
    virtual_audio::AddToPosition(11025 * 3 + 5);
    ASSERT_EQ(WaveOutGetPosition(device, &ms, sizeof ms), MMSYSERR_NOERROR);
    EXPECT_EQ(ms.wType, TIME_MS);
    // 33080 bytes at 11025 a second are a little over 3000.4 ms, and the fraction is dropped.
    EXPECT_EQ(ms.u.ms, 3000u);
    EXPECT_EQ(WaveOutGetPosition(device, &ms, sizeof ms - 1), MMSYSERR_INVALPARAM);
    WaveOutClose(device);
}

TEST_F(VirtualWaveOut, FaultSwitchesFireOnceAtTheNthCall) {
    struct Case {
        const char* name;
        void (*arm)(int, MMRESULT);
        int step;  // 0 open, 1 prepare, 2 write
    };
    const Case cases[] = {
        {"open", virtual_audio::FailOpenAt, 0},
        {"prepare", virtual_audio::FailPrepareAt, 1},
        {"write", virtual_audio::FailWriteAt, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new install starts the counters at 0, so the totals of one case do not run into the
        // next.
        virtual_audio::Install({virtual_audio::Device{}});
        // The second call of the chosen kind is to fail with 77, a value picked up unchanged in
        // the results.
        c.arm(2, 77);
        std::vector<MMRESULT> results;
        for (int call = 0; call < 3; ++call) {
            HWAVEOUT device = nullptr;
            MMRESULT r = WaveOutOpen(&device, 0, &kMono8, window.handle, 0, CALLBACK_WINDOW);
            Block block(Ramp(4, 1));
            // Later steps run only if the earlier ones worked, so each r is the result of the step
            // under test, or of the first one that failed before it.
            if (r == 0 && c.step >= 1)
                r = WaveOutPrepareHeader(device, &block.header, sizeof(WAVEHDR));
            if (r == 0 && c.step >= 2) r = WaveOutWrite(device, &block.header, sizeof(WAVEHDR));
            results.push_back(r);
            if (c.step == 0 && r != 0) {
                EXPECT_EQ(device, nullptr);
            }
            if (device != nullptr) {
                // Close refuses while a block is queued, and in the write case one may be. The
                // unprepare result is ignored because the header may never have been prepared.
                WaveOutReset(device);
                WaveOutUnprepareHeader(device, &block.header, sizeof(WAVEHDR));
                EXPECT_EQ(WaveOutClose(device), MMSYSERR_NOERROR);
            }
        }
        EXPECT_EQ(results, (std::vector<MMRESULT>{0, 77, 0}));
        const auto state = virtual_audio::GetState();
        EXPECT_EQ(state.opens, state.closes);
        // Failed calls are not counted: three tries with one failure make two opens, and when
        // another step fails all three opens count. The prepare and write totals follow the same
        // rule.
        EXPECT_EQ(state.opens, c.step == 0 ? 2 : 3);
        EXPECT_EQ(state.prepares, c.step == 1 ? 2 : (c.step == 2 ? 3 : 0));
        EXPECT_EQ(state.writes, c.step == 2 ? 2 : 0);
    }
    // n = 0 disarms.
    virtual_audio::FailOpenAt(1);
    virtual_audio::FailOpenAt(0);
    HWAVEOUT device = nullptr;
    EXPECT_EQ(WaveOutOpen(&device, 0, &kMono8, window.handle, 0, CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
    WaveOutClose(device);
}

TEST_F(VirtualWaveOut, DeviceListAndCapabilities) {
    virtual_audio::Device named;
    named.name = "A rather long product name that goes on";
    named.channels = 1;
    named.support = WAVECAPS_SYNC | WAVECAPS_VOLUME;
    virtual_audio::Device broken;
    broken.capsQueryFails = true;
    virtual_audio::Install({named, broken});

    EXPECT_EQ(WaveOutGetNumDevs(), 2u);
    // The mapper id must give the same answers as device 0, the first in the list.
    for (int id : {0, WAVE_MAPPER}) {
        WAVEOUTCAPS caps{};
        ASSERT_EQ(WaveOutGetDevCaps(id, &caps, sizeof caps), MMSYSERR_NOERROR);
        // The 39-character name is cut to 31, which leaves room for the terminating zero in the
        // field.
        EXPECT_EQ(std::string(caps.szPname), named.name.substr(0, 31));
        EXPECT_EQ(caps.wChannels, 1);
        EXPECT_EQ(caps.dwSupport, WAVECAPS_SYNC | WAVECAPS_VOLUME);
    }
    WAVEOUTCAPS caps{};
    // A device whose query fails is still counted in the list and keeps its id.
    EXPECT_NE(WaveOutGetDevCaps(1, &caps, sizeof caps), MMSYSERR_NOERROR);
    // 2 is one past the last device, and -2 is below the mapper id of -1.
    for (int id : {2, -2}) {
        EXPECT_EQ(WaveOutGetDevCaps(id, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
        HWAVEOUT device = nullptr;
        EXPECT_EQ(WaveOutOpen(&device, id, &kMono8, window.handle, 0, CALLBACK_WINDOW),
                  MMSYSERR_BADDEVICEID);
    }

    virtual_audio::Install({});
    EXPECT_EQ(WaveOutGetNumDevs(), 0u);
    EXPECT_EQ(WaveOutGetDevCaps(0, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
}

TEST_F(VirtualWaveOut, NameCutDoesNotSplitACharacter) {
    virtual_audio::Device device;
    device.name = std::string(30, 'x') + "\xC3\xA9" + "tail";  // é straddles byte 31
    virtual_audio::Install({device});
    WAVEOUTCAPS caps{};
    ASSERT_EQ(WaveOutGetDevCaps(0, &caps, sizeof caps), MMSYSERR_NOERROR);
    // The two-byte character takes up bytes 31 and 32, so a plain cut at 31 would keep half of it.
    // The whole character goes and 30 bytes remain.
    EXPECT_EQ(std::string(caps.szPname), std::string(30, 'x'));
}

TEST_F(VirtualWaveOut, FormatChecksForQueryAndOpen) {
    virtual_audio::Device monoOnly;
    // Returning true means that the device refuses the format.
    monoOnly.refuses = [](const PCMWAVEFORMAT& f) { return f.nChannels != 1; };
    virtual_audio::Install({monoOnly});

    // Changes one field of a good format, so that this field alone can be the reason for a
    // refusal.
    const auto with = [](auto change) {
        PCMWAVEFORMAT f = kMono8;
        change(f);
        return f;
    };
    struct Case {
        const char* name;
        PCMWAVEFORMAT format;
        MMRESULT expected;
    };
    const Case cases[] = {
        {"8-bit mono", kMono8, MMSYSERR_NOERROR},
        {"16-bit mono 44100", Pcm(1, 44100, 16), MMSYSERR_NOERROR},
        {"refused by the device: stereo", Pcm(2, 22050, 8), WAVERR_BADFORMAT},
        {"not PCM", with([](PCMWAVEFORMAT& f) { f.wFormatTag = 3; }), WAVERR_BADFORMAT},
        {"24 bits", Pcm(1, 11025, 24), WAVERR_BADFORMAT},
        {"three channels", Pcm(3, 11025, 8), WAVERR_BADFORMAT},
        {"no rate", Pcm(1, 0, 8), WAVERR_BADFORMAT},
        {"block align off", with([](PCMWAVEFORMAT& f) { f.nBlockAlign = 2; }), WAVERR_BADFORMAT},
        {"byte rate off", with([](PCMWAVEFORMAT& f) { f.nAvgBytesPerSec = 1; }), WAVERR_BADFORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A query needs neither a handle to fill in nor a window, and it must give the same
        // verdict as the real open without leaving a device open.
        EXPECT_EQ(WaveOutOpen(nullptr, 0, &c.format, nullptr, 0, WAVE_FORMAT_QUERY), c.expected);
        EXPECT_FALSE(virtual_audio::GetState().open);
        HWAVEOUT device = nullptr;
        EXPECT_EQ(WaveOutOpen(&device, WAVE_MAPPER, &c.format, window.handle, 0, CALLBACK_WINDOW),
                  c.expected);
        EXPECT_EQ(device != nullptr, c.expected == MMSYSERR_NOERROR);
        if (device != nullptr) {
            EXPECT_EQ(virtual_audio::GetState().format.nChannels, c.format.nChannels);
            WaveOutClose(device);
        }
    }
    const auto state = virtual_audio::GetState();
    // The two good formats and the stereo one, which only the device itself refuses. The other six
    // fail the general check first, and the real opens are not counted as queries.
    EXPECT_EQ(state.queries, 3);  // those that reached the device
    EXPECT_EQ(state.opens, 2);
}

TEST_F(VirtualWaveOut, OpenNeedsALiveWindowForWindowNotification) {
    HWAVEOUT device = nullptr;
    // Each of the three calls lacks exactly one thing: the window, the place for the handle, or
    // the format.
    EXPECT_EQ(WaveOutOpen(&device, 0, &kMono8, nullptr, 0, CALLBACK_WINDOW), MMSYSERR_INVALPARAM);
    EXPECT_EQ(WaveOutOpen(nullptr, 0, &kMono8, window.handle, 0, CALLBACK_WINDOW),
              MMSYSERR_INVALPARAM);
    EXPECT_EQ(WaveOutOpen(&device, 0, nullptr, window.handle, 0, CALLBACK_WINDOW),
              MMSYSERR_INVALPARAM);
    EXPECT_EQ(device, nullptr);
}

TEST_F(VirtualWaveOut, SecondOpenOfTheSameDeviceIsAllowedAndPlaysSeparately) {
    HWAVEOUT first = Open();
    HWAVEOUT second = Open();
    ASSERT_NE(first, second);
    Block a(Ramp(10, 1)), b(Ramp(10, 50));
    PrepareAndWrite(first, a);
    PrepareAndWrite(second, b);
    // Play drives the device opened last.
    EXPECT_EQ(virtual_audio::PlayQueued(), 10u);
    // The record belongs to the device being driven, so the block queued on the first one does not
    // appear here.
    EXPECT_EQ(virtual_audio::Played(), Ramp(10, 50));
    EXPECT_EQ(WaveOutClose(second), MMSYSERR_NOERROR);
    // With the second device closed, play falls back to the first, whose block was still waiting.
    EXPECT_EQ(virtual_audio::PlayQueued(), 10u);
    DispatchPendingMessages();
    EXPECT_EQ(window.Headers(), (std::vector<WAVEHDR*>{&b.header, &a.header}));
    // The handle in wParam is what lets one window tell the notices of two devices apart.
    EXPECT_EQ(window.notices[1].wParam, reinterpret_cast<WPARAM>(first));
    EXPECT_EQ(WaveOutClose(first), MMSYSERR_NOERROR);
}

TEST_F(VirtualWaveOut, ReinstallAndUninstallDropOpenDevices) {
    HWAVEOUT device = Open();
    Block block(Ramp(10, 1));
    PrepareAndWrite(device, block);
    // Installing again while a block is queued drops the device without a close, and the old
    // handle is refused from then on.
    virtual_audio::Install({virtual_audio::Device{}});
    EXPECT_EQ(WaveOutPause(device), MMSYSERR_INVALHANDLE);
    EXPECT_FALSE(virtual_audio::GetState().open);
    EXPECT_EQ(virtual_audio::PlayQueued(), 0u);

    device = Open();
    // TearDown uninstalls once more after this, so a second uninstall has to be harmless.
    virtual_audio::Uninstall();
    EXPECT_FALSE(virtual_audio::Installed());
    EXPECT_EQ(WaveOutClose(device), MMSYSERR_INVALHANDLE);
}

}  // namespace
