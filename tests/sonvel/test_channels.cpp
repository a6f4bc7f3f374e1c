// Channel and play operations, checked against the exact output stream of the device.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>

#include "engine_fixture.h"
#include "notify_window.h"
#include "sonvel/messages.h"
#include "sonvel/platform/test_hooks.h"

namespace sonvel::testing {
namespace {

struct Segment {
    StreamPos start;
    const WaveRecord* wave;
    StreamPos from = 0;    // first byte of the wave heard
    StreamPos count = -1;  // bytes heard; -1: to the wave's end
};

// The stream a listener should hear: every segment summed around 128, clamped once.
std::vector<std::uint8_t> Expected(std::size_t size, const std::vector<Segment>& segments) {
    std::vector<int> sum(size, 128);
    for (const Segment& s : segments) {
        const StreamPos count = s.count < 0 ? s.wave->length - s.from : s.count;
        for (StreamPos k = 0; k < count && s.start + k < static_cast<StreamPos>(size); ++k) {
            sum[static_cast<std::size_t>(s.start + k)] += s.wave->data[s.from + k] - 128;
        }
    }
    std::vector<std::uint8_t> out(size);
    std::transform(sum.begin(), sum.end(), out.begin(),
                   [](int v) { return std::clamp(v, 0, 255); });
    return out;
}

// The same, as long as the last segment reaches.
std::vector<std::uint8_t> Expected(const std::vector<Segment>& segments) {
    StreamPos size = 0;
    for (const Segment& s : segments)
        size = std::max(size, s.start + (s.count < 0 ? s.wave->length - s.from : s.count));
    return Expected(static_cast<std::size_t>(size), segments);
}

// The played stream, which must be `expected` followed by silence only.
void ExpectStream(const std::vector<std::uint8_t>& expected) {
    const auto& played = va::Played();
    ASSERT_GE(played.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(played[i], expected[i]) << "at stream byte " << i;
    }
    for (std::size_t i = expected.size(); i < played.size(); ++i)
        ASSERT_EQ(played[i], 128) << "at byte " << i;
}

// The end of a play in the stream, where its end-of-play message is due.
struct Ending {
    int channel;
    const WaveRecord* wave;
    StreamPos end;
};

// Stream bytes the device never got (a block it refused).
struct Lost {
    StreamPos from = kNeverPos;
    StreamPos count = 0;
};

class ChannelTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        WriteIni("[Virtual Output]\nWaveBlockLen=512\nGoodWavePos=1\n" + extraIni_);
    }

    // Plays to silence a block at a time. The device must have played `stream` (less
    // the lost bytes), each play's end-of-play message must have come once, at the
    // first block end at or past the play's end, no other message may have come, and
    // the clock must then stand at the end of the stream.
    static void ExpectPlayedOut(MixSession* s, std::vector<std::uint8_t> stream,
                                const std::vector<Ending>& endings, Lost lost = {}) {
        // The stream position of the device's byte `played`, and how far the stream has been heard.
        const auto streamAt = [&](StreamPos played) {
            return played >= lost.from ? played + lost.count : played;
        };
        const auto heardTo = [&] {
            const auto played = static_cast<StreamPos>(PlayedBytes().size());
            return played == 0 ? 0 : streamAt(played - 1) + 1;
        };
        DispatchAll();  // as the message loop would, once the last request has returned
        std::vector<StreamPos> arrivals(Received().size(), heardTo());
        for (int i = 0; i < 1000 && va::GetState().queuedBlocks > 0; ++i) {
            Advance(static_cast<std::size_t>(s->blockLength));
            arrivals.resize(Received().size(), heardTo());
        }
        if (lost.count > 0) {
            stream.erase(stream.begin() + lost.from, stream.begin() + lost.from + lost.count);
        }
        ExpectStream(stream);
        ASSERT_EQ(Received().size(), endings.size());
        for (const Ending& e : endings) {
            SCOPED_TRACE("end of play on channel " + std::to_string(e.channel));
            const auto& got = Received();
            const auto it = std::find_if(got.begin(), got.end(), [&](const ReceivedMessage& m) {
                return m.wParam == static_cast<platform::WPARAM>(e.channel) &&
                       m.lParam == reinterpret_cast<platform::LPARAM>(e.wave);
            });
            ASSERT_NE(it, got.end());
            const StreamPos at = arrivals[static_cast<std::size_t>(it - got.begin())];
            EXPECT_GE(at, e.end);
            EXPECT_LT(at, e.end + s->blockLength);
        }
        EXPECT_EQ(CurrentPlayPosition(s->waveOut, 1),
                  streamAt(static_cast<StreamPos>(PlayedBytes().size())));
    }

    // A new session for one case of a table, with nothing played or received yet.
    MixSession* CaseSession(int channels) {
        va::ClearPlayed();
        Received().clear();
        return ActiveSessionWithChannels(channels);
    }

    std::string extraIni_;
};

class ShiftChannelTest : public ChannelTest {
protected:
    void SetUp() override {
        extraIni_ = "Remix=2\n";
        ChannelTest::SetUp();
    }
};

// For behaviour that each re-mix strategy gives in its own way.
struct RemixMode {
    const char* name;
    const char* ini;
    bool shift;
};

void PrintTo(const RemixMode& mode, std::ostream* os) { *os << mode.name; }

class RemixModeTest : public ChannelTest, public ::testing::WithParamInterface<RemixMode> {
protected:
    void SetUp() override {
        extraIni_ = GetParam().ini;
        ChannelTest::SetUp();
    }
    static bool Shift() { return GetParam().shift; }
};

INSTANTIATE_TEST_SUITE_P(Modes, RemixModeTest,
                         ::testing::Values(RemixMode{"Rewrite", "Remix=1\n", false},
                                           RemixMode{"Shift", "Remix=2\n", true}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(ChannelTest, OpeningChannels) {
    MixSession* s = SonvelInit();
    struct Case {
        std::int32_t channel, flags;
        const char* message;
    };
    const Case errors[] = {{0, 3, msg::InvalidFlags},        {8, 0, msg::InvalidChannel},
                           {-1, 0, msg::InvalidChannel},     {0, 2, msg::InvalidChannelCount},
                           {9, 2, msg::InvalidChannelCount}, {0, -1, msg::InvalidFlag}};
    for (const Case& c : errors) {
        EXPECT_EQ(Raised([&] { SonvelOpenChannel(s, c.channel, c.flags); }), c.message)
            << c.channel << "/" << c.flags;
    }
    EXPECT_EQ(s->openChannels, 0);

    SonvelOpenChannel(s, 3, OpenFirstChannels);
    EXPECT_EQ(s->openChannels, 3);
    for (int ch = 0; ch < 8; ++ch) EXPECT_EQ(s->channels[ch] == ClosedChannel(), ch >= 3) << ch;
    EXPECT_EQ(Raised([&] { SonvelOpenChannel(s, 1, OpenOneChannel); }), msg::ChannelAlreadyOpen);
    SonvelOpenChannel(s, 6, OpenOneChannel);
    EXPECT_EQ(s->openChannels, 4);

    SonvelActivate(s, true);
    Play(s, 0, MakeWave(5000, 100));
    PlayEntry* queued = s->channels[0];
    SonvelOpenChannel(s, 0, OpenAllChannels);
    EXPECT_EQ(s->openChannels, 8);
    EXPECT_EQ(s->channels[0], queued);  // open channels keep their queues
    EXPECT_EQ(Raised([&] { SonvelOpenChannel(nullptr, 0, 0); }), msg::InvalidSession);
}

TEST_F(ChannelTest, PlayChecksInOrder) {
    MixSession* s = SonvelInit();
    WaveRecord* wave = MakeWave(100, 1);
    EXPECT_EQ(Raised([] { SonvelPlay(nullptr); }), msg::NilParams);
    PlayParams bad = Request(nullptr, 0, wave);
    EXPECT_EQ(Raised([&] { SonvelPlay(&bad); }), msg::InvalidSession);
    PlayParams noWave = Request(s, 0, nullptr);
    EXPECT_EQ(Raised([&] { SonvelPlay(&noWave); }), msg::NilWave);
    EXPECT_EQ(Raised([&] { Play(s, 0, wave); }), msg::NotActivated);
    SonvelActivate(s, true);
    EXPECT_EQ(Raised([&] { Play(s, 0, wave); }), msg::NoChannelOpen);
    EXPECT_EQ(Raised([&] { Play(s, 0, wave, PlayAnyChannel); }), msg::NoChannelOpen);
    SonvelOpenChannel(s, 2, OpenOneChannel);
    EXPECT_EQ(Raised([&] { Play(s, 8, wave); }), msg::InvalidChannel);
    EXPECT_EQ(s->stampCounter, 0);
    EXPECT_EQ(Raised([&] { Play(s, 5, wave); }), msg::ChannelNotOpen);
    EXPECT_EQ(s->channelStamps[5], 1);  // stamped even though it failed
    EXPECT_EQ(FreeEntryCount(), kPoolSize);
}

TEST_F(ChannelTest, AnyChannelChoosesByLeastRecentUse) {
    MixSession* s = ActiveSessionWithChannels(0);
    WaveRecord* wave = MakeWave(20000, 140);
    struct Case {
        const char* what;
        std::vector<int> open;
        std::vector<int> busy;
        std::vector<std::pair<int, int>> stamps;
        int chosen;
    };
    const Case cases[] = {
        {"first open and empty", {0, 1, 2}, {}, {}, 0},
        {"busy lowest stamp beats an empty later channel", {0, 1}, {0}, {{0, 5}, {1, 9}}, 0},
        {"empty channel with a lower stamp", {0, 1}, {0}, {{0, 9}, {1, 5}}, 1},
        {"closed channels are passed over", {3, 5}, {}, {}, 3},
        {"all busy: the smallest stamp", {1, 4, 6}, {1, 4, 6}, {{1, 7}, {4, 3}, {6, 4}}, 4},
        {"a tie of stamps: the lower channel", {1, 4, 6}, {1, 4, 6}, {{1, 7}, {4, 3}, {6, 3}}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SonvelCloseChannel(s, 0, EveryChannel);
        for (int ch : c.open) SonvelOpenChannel(s, ch, OpenOneChannel);
        for (int ch : c.busy) Play(s, ch, wave);
        for (int ch = 0; ch < 8; ++ch) s->channelStamps[ch] = 0;
        for (auto [ch, stamp] : c.stamps) s->channelStamps[ch] = stamp;
        PlayParams params = Request(s, 7, wave, PlayAnyChannel);
        SonvelPlay(&params);
        const std::int32_t chosen = params.channel;  // packed field: copy before comparing
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_EQ(s->channelStamps[c.chosen], s->stampCounter);
    }
}

TEST_F(ChannelTest, OverlappingChannelsSumWithSaturation) {
    MixSession* s = ActiveSessionWithChannels(2);
    WaveRecord* loud = MakeWave(4000, 230);
    WaveRecord* ramp = MakeRamp(1500, 60);
    Play(s, 0, loud);
    Advance(512);
    Play(s, 1, ramp);
    EXPECT_EQ(s->channels[1]->startPos, 2048);  // behind the mixed output, no re-mix
    PlayToSilence();
    ExpectStream(Expected(4000, {{0, loud}, {2048, ramp}}));
}

TEST_F(ChannelTest, QueuedPlaysFollowEachOtherWithoutAGap) {
    MixSession* s = ActiveSessionWithChannels(1);
    WaveRecord* a = MakeRamp(3000, 0);
    WaveRecord* b = MakeWave(300, 20);
    WaveRecord* c = MakeRamp(900, 100);
    Play(s, 0, a);
    Play(s, 0, b);
    Play(s, 0, c);
    EXPECT_EQ(s->channels[0]->next->startPos, 3000);
    EXPECT_EQ(s->channels[0]->next->next->startPos, 3300);
    EXPECT_EQ(va::GetState().resets, 0);
    PlayToSilence();
    ExpectStream(Expected(4200, {{0, a}, {3000, b}, {3300, c}}));
}

TEST_F(ChannelTest, PlayBehindAFinishedMixStartsAtTheMixPosition) {
    MixSession* s = ActiveSessionWithChannels(1);
    WaveRecord* a = MakeWave(700, 30);
    WaveRecord* b = MakeWave(100, 200);
    Play(s, 0, a);
    EXPECT_EQ(s->mixPosition, 1024);
    Play(s, 0, b);
    EXPECT_EQ(s->channels[0]->next->startPos, 1024);
    EXPECT_EQ(s->channels[0]->next->endPos, 1124);
    PlayToSilence();
    ExpectStream(Expected(1124, {{0, a}, {1024, b}}));
}

TEST_F(ChannelTest, EndPositionsOfLoopedAndEndlessPlays) {
    MixSession* s = ActiveSessionWithChannels(3);
    WaveRecord* w = MakeWave(100, 150);
    Play(s, 0, w, 0, 2);
    Play(s, 1, w, 0, kEndlessLoops);
    Play(s, 2, MakeWave(1000, 128), 0, 0);
    EXPECT_EQ(s->channels[0]->endPos, 300);
    EXPECT_EQ(s->channels[1]->endPos, kNeverPos);
    Play(s, 1, w);  // behind an endless play: never starts
    EXPECT_EQ(s->channels[1]->next->startPos, kNeverPos);
    EXPECT_EQ(s->channels[1]->next->endPos, kNeverPos);
    // The largest span still has a proper end.
    WaveRecord* big = MakeWave(40000, 128);
    Play(s, 2, big, 0, 0xFFFE);
    EXPECT_EQ(s->channels[2]->next->endPos, s->channels[2]->next->startPos + 0xFFFFLL * 40000);
}

// A play at once on a free channel starts inside the mixed output: the rewrite mixes
// again from the play position and starts the blocks together, the shift moves the play
// to just after the mixed output and leaves the device alone.
TEST_P(RemixModeTest, PlayAtOnceStartsInTheMixedOutput) {
    MixSession* s = ActiveSessionWithChannels(2);
    WaveRecord* a = MakeRamp(3000);
    WaveRecord* b = MakeWave(400, 200);
    Play(s, 0, a);
    Advance(100);
    va::ClearCallLog();
    Play(s, 1, b, PlayAtOnce);
    const StreamPos start = Shift() ? 1536 : 100;
    EXPECT_EQ(s->channels[1]->startPos, start);
    EXPECT_EQ(s->channels[1]->endPos, start + 400);
    using C = va::Call;
    const std::vector<C> rewrite{C::Reset, C::Pause, C::Write, C::Write, C::Write, C::Restart};
    EXPECT_EQ(va::CallLog(), Shift() ? std::vector<C>{} : rewrite);
    PlayToSilence();
    ExpectStream(Expected(3000, {{0, a}, {start, b}}));
}

// Whatever position the re-mix is asked to start at, it mixes again from the play
// position: no channel loses or repeats sound, and clock and stream stay together.
TEST_F(ChannelTest, RewriteFromAPositionOtherThanThePlayPosition) {
    struct Case {
        const char* what;
        // Plays and requests; returns the stream's segments and the plays' ends.
        std::function<std::pair<std::vector<Segment>, std::vector<Ending>>(MixSession*,
                                                                           platform::HWND)>
            run;
    };
    // a1 and b start together; the device plays `played` bytes, the pump running only
    // at the first block end (512); then a2 is asked for at once behind a1, whose end
    // the device may have passed already.
    const auto atOnceBehind = [this](StreamPos a1Length, StreamPos played) {
        return [this, a1Length, played](MixSession* s, platform::HWND n) {
            WaveRecord* a1 = MakeWave(static_cast<std::size_t>(a1Length), 30);
            WaveRecord* a2 = MakeRamp(400, 100);
            WaveRecord* b = MakeRamp(3000);
            Play(s, 0, a1, PlayDeferred, 0, n);
            Play(s, 1, b, 0, 0, n);
            Advance(512);
            va::Play(static_cast<std::size_t>(played - 512));
            Play(s, 0, a2, PlayAtOnce, 0, n);  // starts at a1's end
            const StreamPos missed =
                std::max<StreamPos>(0, played - a1Length);  // nothing is heard twice
            return std::pair{
                std::vector<Segment>{{0, a1}, {0, b}, {a1Length + missed, a2, missed}},
                std::vector<Ending>{{0, a1, a1Length}, {0, a2, a1Length + 400}, {1, b, 3000}}};
        };
    };
    const Case cases[] = {
        {"replace without at-once while blocks are in flight",
         [this](MixSession* s, platform::HWND n) {
             WaveRecord* a = MakeRamp(3000);
             WaveRecord* b = MakeWave(2000, 60);
             WaveRecord* c = MakeWave(300, 200);
             Play(s, 0, a, PlayDeferred, 0, n);
             Play(s, 1, b, 0, 0, n);
             Advance(100);
             Play(s, 1, c, PlayReplace, 0, n);  // starts at the mix position, 1536
             return std::pair{std::vector<Segment>{{0, a}, {0, b, 0, 100}, {1536, c}},
                              std::vector<Ending>{{0, a, 3000}, {1, c, 1836}}};
         }},
        {"at once behind a play that ends inside the mixed output", atOnceBehind(700, 600)},
        {"at once behind a play heard to its end but not yet retired", atOnceBehind(600, 650)},
        {"deferred batch whose last play starts behind the mixed output",
         [this](MixSession* s, platform::HWND n) {
             WaveRecord* a = MakeRamp(3000);
             WaveRecord* b = MakeWave(400, 200);
             WaveRecord* c = MakeWave(300, 40);
             Play(s, 0, a, 0, 0, n);
             Advance(100);
             Play(s, 1, b, PlayAtOnce | PlayDeferred, 0, n);
             Play(s, 0, c, 0, 0, n);  // placed last, at 3000
             return std::pair{std::vector<Segment>{{0, a}, {100, b}, {3000, c}},
                              std::vector<Ending>{{1, b, 500}, {0, a, 3000}, {0, c, 3300}}};
         }},
    };
    platform::HWND notify = MakeNotifyWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MixSession* s = CaseSession(2);
        const auto [segments, endings] = c.run(s, notify);
        ExpectPlayedOut(s, Expected(segments), endings);
        SonvelCloseSession(s);
    }
    platform::DestroyWindow(notify);
}

// The shift strategy moves a play that needs it onto the mix position even when it
// started after it: its end then moves back by the same distance and stays finite, and
// an endless play stays endless. A play of the batch that did not need it stays where
// it was placed.
TEST_F(ShiftChannelTest, ShiftMovesALaterPlayBackWithItsEnd) {
    struct Case {
        const char* what;
        const char* ini;
        std::function<void(MixSession*, WaveRecord*)> request;
        int channel;
        StreamPos start;
        StreamPos end;
    };
    const Case cases[] = {
        {"time clock ahead of the mixed output",
         "[Virtual Output]\nWaveBlockLen=512\nRemix=2\nGoodWavePos=0\n",
         [](MixSession* s, WaveRecord* b) {
             platform::test_hooks::AdvanceTestClock(1000);  // the pump was held back: 11025 bytes
             Play(s, 1, b, PlayReplace | PlayAtOnce);
         },
         1, 1536, 1536 + 400},
        {"endless play, time clock ahead",
         "[Virtual Output]\nWaveBlockLen=512\nRemix=2\nGoodWavePos=0\n",
         [](MixSession* s, WaveRecord* b) {
             platform::test_hooks::AdvanceTestClock(1000);
             Play(s, 1, b, PlayReplace | PlayAtOnce, kEndlessLoops);
         },
         1, 1536, kNeverPos},
        {"last of a batch queued behind a long play",
         "[Virtual Output]\nWaveBlockLen=512\nRemix=2\nGoodWavePos=1\n",
         [](MixSession* s, WaveRecord* b) {
             Play(s, 1, b,
                  PlayAtOnce | PlayDeferred);  // starts in mixed output: calls for the re-mix
             Play(s, 0, b);                    // placed last, at 3000, behind the long play
         },
         0, 3000, 3000 + 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteIni(c.ini);
        MixSession* s = ActiveSessionWithChannels(2);
        WaveRecord* a = MakeRamp(3000);
        WaveRecord* b = MakeWave(400, 200);
        Play(s, 0, a);
        ASSERT_EQ(s->mixPosition, 1536);
        c.request(s, b);
        const PlayEntry* last = s->channels[c.channel];
        while (last->next != nullptr) last = last->next;
        EXPECT_EQ(last->startPos, c.start);
        EXPECT_EQ(last->endPos, c.end);
        EXPECT_EQ(s->channels[1]->startPos, 1536);
        SonvelCloseSession(s);
    }
}

// Every play of a deferred batch that starts inside mixed output moves behind it and
// is heard whole, with the plays queued behind it on its channel following it.
TEST_F(ShiftChannelTest, ShiftMovesEveryPlayOfTheBatchThatNeedsIt) {
    struct Case {
        const char* what;
        bool lastBehindTheLongPlay;  // else the last play placed needs the shift too
    };
    const Case cases[] = {{"last play placed queued behind a long one", true},
                          {"last play placed needs the shift too", false}};
    platform::HWND n = MakeNotifyWindow();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        MixSession* s = CaseSession(3);
        WaveRecord* a = MakeRamp(3000);
        WaveRecord* b = MakeWave(400, 200);
        WaveRecord* c = MakeWave(300, 40);
        WaveRecord* d = MakeWave(200, 90);
        WaveRecord* e = MakeWave(300, 250);
        Play(s, 0, a, 0, 0, n);
        Advance(100);
        const int resets = va::GetState().resets;
        Play(s, 1, b, PlayAtOnce | PlayDeferred, 0, n);
        Play(s, 1, d, PlayDeferred, 0, n);  // behind b
        std::vector<Segment> heard{{0, a}, {1536, b}, {1936, d}, {1536, c}};
        std::vector<Ending> endings{{1, b, 1936}, {1, d, 2136}, {2, c, 1836}, {0, a, 3000}};
        if (k.lastBehindTheLongPlay) {
            Play(s, 2, c, PlayAtOnce | PlayDeferred, 0, n);
            Play(s, 0, e, 0, 0, n);
            heard.push_back({3000, e});
            endings.push_back({0, e, 3300});
        } else {
            Play(s, 2, c, PlayAtOnce, 0, n);
        }
        EXPECT_EQ(va::GetState().resets, resets);  // mixed output stays as it is
        ExpectPlayedOut(s, Expected(heard), endings);
        SonvelCloseSession(s);
    }
    platform::DestroyWindow(n);
}

// A play queued behind an endless one never starts, and it is not moved by a shift it
// did not need: it must not turn into a play that is mixed on past its wave's last
// byte once the endless play is freed.
TEST_F(ShiftChannelTest, ShiftOfAPlayThatNeverStartsGivesItNoEndlessRun) {
    MixSession* s = ActiveSessionWithChannels(2);
    platform::HWND notify = MakeNotifyWindow();
    WaveRecord* endless = MakeWave(100, 90);
    WaveRecord* b = MakeWave(400, 200);
    WaveRecord* c = MakeWave(300, 40);
    Play(s, 0, endless, 0, kEndlessLoops);
    Play(s, 1, b, PlayAtOnce | PlayDeferred);
    Play(s, 0, c, 0, 0, notify);  // behind the endless play, placed last
    const PlayEntry* waiting = s->channels[0]->next;
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(waiting->startPos, kNeverPos);
    EXPECT_EQ(waiting->endPos, kNeverPos);
    EXPECT_EQ(s->channels[0]->endPos, kNeverPos);  // the endless play stays endless
    EXPECT_EQ(s->channels[1]->startPos, 1536);     // the play that needed the shift

    Forget(endless);
    SonvelFreeWave(s, endless);
    for (int i = 0; i < 10; ++i) Advance(512);
    EXPECT_EQ(s->channels[0], waiting);  // still waiting, never mixed
    EXPECT_EQ(s->channels[1], nullptr);
    EXPECT_TRUE(Received().empty());
    platform::DestroyWindow(notify);
}

TEST_F(ChannelTest, ReplaceDropsTheQueueAndRewritesWhileBlocksAreInFlight) {
    MixSession* s = ActiveSessionWithChannels(1);
    platform::HWND notify = MakeNotifyWindow();
    WaveRecord* a = MakeRamp(3000);
    WaveRecord* b = MakeWave(500, 40);
    Play(s, 0, a, 0, 0, notify);
    Play(s, 0, a, 0, 0, notify);
    Advance(100);
    Play(s, 0, b, PlayReplace | PlayAtOnce);
    EXPECT_EQ(Count(s->channels[0]), 1);
    EXPECT_EQ(FreeEntryCount(), kPoolSize - 1);
    EXPECT_EQ(va::GetState().resets, 1);
    PlayToSilence();
    ExpectStream(Expected(600, {{0, a, 0, 100}, {100, b}}));
    EXPECT_TRUE(Received().empty());  // replaced plays send nothing
    platform::DestroyWindow(notify);
}

TEST_F(ChannelTest, ReplaceWithNothingInFlightMixesDirectly) {
    MixSession* s = ActiveSessionWithChannels(1);
    WaveRecord* b = MakeWave(500, 40);
    va::ClearCallLog();
    Play(s, 0, b, PlayReplace);
    const auto state = va::GetState();
    EXPECT_EQ(state.resets, 0);
    EXPECT_EQ(state.pauses, 1);
    EXPECT_EQ(state.restarts, 1);
    // Nothing in flight: paused around the write, no re-mix.
    using C = va::Call;
    EXPECT_EQ(va::CallLog(), (std::vector<C>{C::Pause, C::Write, C::Restart}));
    PlayToSilence();
    ExpectStream(Expected(500, {{0, b}}));
}

// A flush re-mixes from the play position, so the flushed sound stops there; the shift
// only pumps and the mixed output plays out. KeepMixed and an empty flush re-mix nothing.
TEST_P(RemixModeTest, FlushDropsWhatWasMixedUnlessKeepMixedOrShifting) {
    MixSession* s = ActiveSessionWithChannels(1);
    WaveRecord* a = MakeRamp(3000);
    Play(s, 0, a);
    Advance(100);
    SonvelFlushChannel(s, 0, 0);
    EXPECT_EQ(s->channels[0], nullptr);
    if (!Shift()) {
        EXPECT_EQ(va::GetState().queuedBlocks, 0u);
    }
    PlayToSilence();
    const StreamPos heard = Shift() ? 1536 : 100;
    ExpectStream(Expected(static_cast<std::size_t>(heard), {{0, a, 0, heard}}));

    va::ClearPlayed();
    Play(s, 0, a);
    Advance(100);
    SonvelFlushChannel(s, 0, KeepMixed);
    PlayToSilence();
    ExpectStream(Expected(1536, {{0, a, 0, 1536}}));

    const int resets = va::GetState().resets;
    SonvelFlushChannel(s, 0, 0);  // empty: no re-mix
    EXPECT_EQ(va::GetState().resets, resets);
    EXPECT_EQ(Raised([&] { SonvelFlushChannel(s, 3, 0); }), msg::ChannelNotOpen);
    EXPECT_EQ(Raised([&] { SonvelFlushChannel(s, 9, 0); }), msg::InvalidChannel);
    SonvelFlushChannel(s, 9, EveryChannel);
}

TEST_F(ChannelTest, CloseChannels) {
    MixSession* s = ActiveSessionWithChannels(3);
    Play(s, 1, MakeWave(3000, 90));
    SonvelCloseChannel(s, 1, 0);
    EXPECT_EQ(s->channels[1], ClosedChannel());
    EXPECT_EQ(s->openChannels, 2);
    EXPECT_EQ(FreeEntryCount(), kPoolSize);
    EXPECT_EQ(va::GetState().resets, 0);  // closing never re-mixes
    EXPECT_EQ(Raised([&] { SonvelCloseChannel(s, 1, 0); }), msg::ChannelNotOpen);
    SonvelCloseChannel(s, 1, EveryChannel);
    EXPECT_EQ(s->openChannels, 0);
    SonvelCloseChannel(s, 0, EveryChannel);
}

// A refused block's sound is lost, but the clock goes on mapping the device's count
// onto the stream: every later play ends and is reported on time, and the engine
// falls idle.
TEST_F(ChannelTest, ClockSkipsARefusedBlock) {
    struct Case {
        const char* what;
        // Requests, the last one refused; returns what the device should play.
        std::function<std::tuple<std::vector<Segment>, std::vector<Ending>, Lost>(MixSession*,
                                                                                  platform::HWND)>
            run;
    };
    const Case cases[] = {
        {"with a block in flight before it",
         [this](MixSession* s, platform::HWND n) {
             WaveRecord* a = MakeWave(700, 30);
             WaveRecord* b = MakeRamp(2000);
             Play(s, 0, a, 0, 0, n);  // two blocks
             va::FailWriteAt(1);
             EXPECT_EQ(Raised([&] { Play(s, 1, b, 0, 0, n); }), msg::WriteBlock);
             return std::tuple{std::vector<Segment>{{0, a}, {1024, b}},
                               std::vector<Ending>{{0, a, 700}, {1, b, 3024}}, Lost{1024, 512}};
         }},
        // With nothing in flight no block-done notice would come to run the pump: the
        // blocks after the refused one go to the device at once.
        {"with nothing in flight",
         [this](MixSession* s, platform::HWND n) {
             WaveRecord* b = MakeRamp(2000);
             WaveRecord* c = MakeWave(300, 60);
             va::FailWriteAt(1);
             EXPECT_EQ(Raised([&] { Play(s, 0, b, 0, 0, n); }), msg::WriteBlock);
             EXPECT_EQ(va::GetState().queuedBlocks, 3u);
             Play(s, 1, c, 0, 0, n);  // at the mix position, behind all of b
             return std::tuple{std::vector<Segment>{{0, b}, {2048, c}},
                               std::vector<Ending>{{0, b, 2000}, {1, c, 2348}}, Lost{0, 512}};
         }},
        {"by activation, with nothing in flight",
         [this](MixSession* s, platform::HWND n) {
             WaveRecord* b = MakeRamp(2000);
             Play(s, 0, b, 0, 0, n);
             Advance(700);
             SonvelActivate(s, false);
             va::FailWriteAt(1);
             EXPECT_EQ(Raised([&] { SonvelActivate(s, true); }), msg::WriteBlock);
             return std::tuple{std::vector<Segment>{{0, b}}, std::vector<Ending>{{0, b, 2000}},
                               Lost{700, 512}};
         }},
        {"by the pump of a device that ran dry",
         [this](MixSession* s, platform::HWND n) {
             WaveRecord* b = MakeRamp(3000);
             Play(s, 0, b, 0, 0, n);
             va::PlayQueued();  // every block played before a notice is handled
             va::FailWriteAt(1);
             EXPECT_EQ(Raised([] { platform::DispatchPendingMessages(); }), msg::WriteBlock);
             return std::tuple{std::vector<Segment>{{0, b}}, std::vector<Ending>{{0, b, 3000}},
                               Lost{1536, 512}};
         }},
    };
    platform::HWND notify = MakeNotifyWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MixSession* s = CaseSession(2);
        const auto [segments, endings, lost] = c.run(s, notify);
        ExpectPlayedOut(s, Expected(segments), endings, lost);
        Play(s, 0, MakeWave(100, 1));
        EXPECT_EQ(s->channels[0]->startPos, 0);  // idle again: positions start from 0
        SonvelCloseSession(s);
    }
    platform::DestroyWindow(notify);
}

TEST_F(ChannelTest, RefusedWriteAfterThePauseRestartsTheDevice) {
    MixSession* s = ActiveSessionWithChannels(1);
    platform::HWND notify = MakeNotifyWindow();
    WaveRecord* a = MakeRamp(3000);
    va::FailWriteAt(2);
    va::ClearCallLog();
    EXPECT_EQ(Raised([&] { Play(s, 0, a, 0, 0, notify); }), msg::WriteBlock);
    using C = va::Call;
    EXPECT_EQ(va::CallLog(), (std::vector<C>{C::Pause, C::Write, C::Restart}));
    EXPECT_FALSE(va::GetState().paused);
    ExpectPlayedOut(s, Expected({{0, a}}), {{0, a, 3000}}, Lost{512, 512});
    platform::DestroyWindow(notify);
}

TEST_F(ChannelTest, DeferredRequestsArePlacedByTheNextRequestDeferredFirst) {
    MixSession* s = ActiveSessionWithChannels(1);
    WaveRecord* a = MakeWave(300, 10);
    WaveRecord* b = MakeWave(200, 250);
    Play(s, 0, a, PlayDeferred);
    EXPECT_EQ(s->channels[0], nullptr);
    EXPECT_EQ(va::GetState().writes, 0);
    Play(s, 0, b);
    ASSERT_EQ(Count(s->channels[0]), 2);
    EXPECT_EQ(s->channels[0]->wave, a);
    EXPECT_EQ(s->channels[0]->next->startPos, 300);
    EXPECT_EQ(s->pending, nullptr);
    PlayToSilence();
    ExpectStream(Expected(500, {{0, a}, {300, b}}));
}

TEST_F(ChannelTest, DeferredRequestsOfClosedChannelsAndFreedWavesAreDropped) {
    MixSession* s = ActiveSessionWithChannels(2);
    WaveRecord* a = MakeWave(300, 10);
    WaveRecord* freed = MakeWave(300, 20);
    WaveRecord* b = MakeWave(200, 250);
    Play(s, 1, a, PlayDeferred);
    Play(s, 0, freed, PlayDeferred);
    SonvelCloseChannel(s, 1, 0);
    SonvelOpenChannel(s, 1, OpenOneChannel);
    Forget(freed);
    SonvelFreeWave(s, freed);
    Play(s, 0, b);
    EXPECT_EQ(s->channels[1], nullptr);
    ASSERT_EQ(Count(s->channels[0]), 1);
    EXPECT_EQ(s->channels[0]->wave, b);
    EXPECT_EQ(FreeEntryCount(), kPoolSize - 1);
}

// A deferred request that finds the pool empty is lost and leaves the waiting ones
// waiting; a request without the flag is lost too, but places the waiting ones first.
TEST_F(ChannelTest, PoolExhaustionKeepsTheWaitingRequestsUntilAPlainRequest) {
    MixSession* s = ActiveSessionWithChannels(1);
    WaveRecord* w = MakeRamp(100, 7);
    for (int i = 0; i < kPoolSize; ++i) Play(s, 0, w, PlayDeferred);
    EXPECT_EQ(Raised([&] { Play(s, 0, w, PlayDeferred); }), msg::NoEntry);
    int waiting = 0;
    const PlayEntry* e = s->pending;
    do {
        ++waiting;
        e = e->next;
    } while (e != s->pending);
    EXPECT_EQ(waiting, kPoolSize);
    EXPECT_EQ(s->channels[0], nullptr);

    EXPECT_EQ(Raised([&] { Play(s, 0, w); }), msg::NoEntry);
    EXPECT_EQ(s->pending, nullptr);
    EXPECT_EQ(Count(s->channels[0]), kPoolSize);
    std::vector<Segment> segments;
    for (int i = 0; i < kPoolSize; ++i) segments.push_back({i * 100LL, w});
    PlayToSilence();
    ExpectStream(Expected(segments));
    EXPECT_EQ(FreeEntryCount(), kPoolSize);
}

TEST_F(ChannelTest, FreeingAWaveRemovesEveryPlayOfItAndKeepsTheOthersInOrder) {
    MixSession* s = ActiveSessionWithChannels(2);
    WaveRecord* w = MakeWave(5000, 50);
    WaveRecord* x = MakeWave(100, 60);
    WaveRecord* y = MakeWave(100, 70);
    Play(s, 0, w);
    Play(s, 0, x);
    Play(s, 0, w);
    Play(s, 0, y);
    Play(s, 0, w);
    Play(s, 1, y);
    Play(s, 1, w);
    const long live = platform::test_hooks::LiveAllocations();
    Forget(w);
    SonvelFreeWave(s, w);
    EXPECT_EQ(platform::test_hooks::LiveAllocations(), live - 2);
    ASSERT_EQ(Count(s->channels[0]), 2);
    EXPECT_EQ(s->channels[0]->wave, x);
    EXPECT_EQ(s->channels[0]->next->wave, y);
    ASSERT_EQ(Count(s->channels[1]), 1);
    EXPECT_EQ(s->channels[1]->wave, y);
    EXPECT_EQ(FreeEntryCount(), kPoolSize - 3);
    EXPECT_EQ(Raised([&] { SonvelFreeWave(s, nullptr); }), msg::InvalidPointer);
    PlayToSilence();  // what is in flight plays out from the device's own copies
}

TEST_F(ChannelTest, FreeingWhatIsNotALiveWaveRaisesAndTouchesNothing) {
    MixSession* s = ActiveSessionWithChannels(1);
    WaveRecord* w = MakeWave(5000, 50);
    WaveRecord* freed = MakeWave(100, 60);
    Forget(freed);
    SonvelFreeWave(s, freed);
    Play(s, 0, w);
    WaveRecord onTheStack = *w;  // a copy of a live wave is not that wave
    const long live = platform::test_hooks::LiveAllocations();
    const struct {
        const char* what;
        void* pointer;
    } cases[] = {
        {"freed already", freed},
        {"a copy on the stack", &onTheStack},
        {"a wave's sample data", w->data},
        {"the session", s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Raised([&] { SonvelFreeWave(s, static_cast<WaveRecord*>(c.pointer)); }),
                  msg::InvalidPointer);
        EXPECT_EQ(platform::test_hooks::LiveAllocations(), live);
        ASSERT_EQ(Count(s->channels[0]), 1);
        EXPECT_EQ(s->channels[0]->wave, w);
    }
    PlayToSilence();
    ExpectStream(Expected(5000, {{0, w}}));
}

TEST_F(ChannelTest, EndOfPlayMessagesInChannelAndQueueOrder) {
    MixSession* s = ActiveSessionWithChannels(2);
    platform::HWND notify = MakeNotifyWindow();
    WaveRecord* a = MakeWave(200, 10);
    WaveRecord* b = MakeWave(100, 20);
    WaveRecord* c = MakeWave(250, 30);
    Play(s, 0, a, PlayDeferred, 0, notify);
    Play(s, 1, c, 0, 0, notify);  // places a, then c: both end inside the first block
    Play(s, 0, b, 0, 0, notify);
    Play(s, 0, b);  // no notify window: no message
    Advance(512);   // one pump retires a and c, in channel order
    ASSERT_EQ(Received().size(), 2u);
    PlayToSilence();
    ASSERT_EQ(Received().size(), 3u);
    EXPECT_EQ(Received()[0].wParam, 0u);
    EXPECT_EQ(Received()[0].lParam, reinterpret_cast<platform::LPARAM>(a));
    EXPECT_EQ(Received()[1].wParam, 1u);
    EXPECT_EQ(Received()[1].lParam, reinterpret_cast<platform::LPARAM>(c));
    EXPECT_EQ(Received()[2].wParam, 0u);
    EXPECT_EQ(Received()[2].lParam, reinterpret_cast<platform::LPARAM>(b));
    // Silent again: the next play starts from position 0.
    Play(s, 0, b);
    EXPECT_EQ(s->channels[0]->startPos, 0);
    platform::DestroyWindow(notify);
}

}  // namespace
}  // namespace sonvel::testing
