// Nothing is allocated on the sound path: steady pumping, re-mixes (rewrite and
// shift), flushes, plays and end-of-play notices on the virtual device and on a pull
// session, and playing through SDL's dummy driver, whose audio thread posts the
// block-done notices.
//
// This program counts every heap allocation while armed: operator new, and (outside
// the sanitizer builds, which take malloc over themselves) malloc and its kin.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "end_of_play_counter.h"
#include "engine_fixture.h"

// The replacements below pair operator new with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

void Count() {
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
}

// Counts what is allocated while it lives.
class AllocationCount {
public:
    AllocationCount() {
        g_allocations = 0;
        g_counting = true;
    }
    ~AllocationCount() { g_counting = false; }
    long Stop() {
        g_counting = false;
        return g_allocations.load();
    }
};

}  // namespace

void* operator new(std::size_t size) {
    Count();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);

void* malloc(std::size_t size) {
    Count();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    Count();
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
    Count();
    return __libc_realloc(p, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    Count();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    Count();
    *out = __libc_memalign(alignment, size);
    return *out == nullptr ? ENOMEM : 0;
}
}
#endif

namespace sonvel::testing {
namespace {

constexpr std::uint16_t kEndless = kEndlessLoops;

struct RemixCase {
    const char* name;
    const char* ini;
    friend void PrintTo(const RemixCase& c, std::ostream* os) { *os << c.name; }
};

class NoAllocationTest : public EngineTest, public ::testing::WithParamInterface<RemixCase> {};

// Seven channels loop without end; the eighth gets a short sound that must start at
// once (a re-mix) every tenth block, and is flushed now and then.
TEST_P(NoAllocationTest, PumpingAndRemixingAllocateNothing) {
    WriteIni(GetParam().ini);
    SessionConfig config{sizeof(SessionConfig), ConfigStereo | ConfigSampleRate, 2, 44};
    MixSession* session = ActiveSessionWithChannels(8, &config);
    HWND notify = MakeEndOfPlayCounter();
    // Whole frames in every format.
    const int frame = session->format.nBlockAlign;
    for (int ch = 0; ch < 7; ++ch) {
        const int length = (3000 + 250 * ch) / frame * frame;
        Play(session, ch, MakeRamp(static_cast<std::size_t>(length), static_cast<std::uint8_t>(ch)),
             0, kEndless);
    }
    WaveRecord* shortSound = MakeWave(700, 200);

    int remixes = 0;
    const auto run = [&](int blocks) {
        for (int b = 0; b < blocks; ++b) {
            if (b % 10 == 3) {
                Play(session, 7, shortSound, PlayAtOnce | PlayReplace, 0, notify);
                ++remixes;
            }
            if (b % 250 == 7) SonvelFlushChannel(session, 7, 0);
            Advance(static_cast<std::size_t>(session->blockLength));
            va::ClearPlayed();
            va::ClearCallLog();
        }
    };
    run(300);  // the rings and records reach their working size
    remixes = 0;
    AllocationCount count;
    run(10000);
    EXPECT_EQ(count.Stop(), 0);
    EXPECT_EQ(remixes, 1000);
    EXPECT_GT(EndOfPlayCount(), 100);  // the short sounds were heard to their end
    platform::DestroyWindow(notify);
}

// The same eight channels while gains, fades, the master gain and pauses change all the
// time, at once (re-mixing) and after the mixed output, so that runs of every kind
// (unity, steady gains, ramps, silence) are mixed.
TEST_P(NoAllocationTest, GainsFadesAndPausesAllocateNothing) {
    WriteIni(GetParam().ini);
    SessionConfig config{sizeof(SessionConfig), ConfigStereo | ConfigSampleRate, 2, 44};
    MixSession* session = ActiveSessionWithChannels(8, &config);
    for (int ch = 0; ch < 8; ++ch)
        Play(session, ch,
             MakeRamp(static_cast<std::size_t>(3000 + 250 * ch), static_cast<std::uint8_t>(ch)), 0,
             kEndless);

    int calls = 0;
    const auto run = [&](int blocks) {
        for (int b = 0; b < blocks; ++b) {
            const int ch = b % 8;
            const std::uint32_t now = (b / 8) % 2 == 0 ? GainAtOnce : 0;
            switch (b % 10) {
                case 1: SonvelFadeChannel(session, ch, 0.2f, 0.9f, 30, now); break;
                case 3: SonvelSetChannelGains(session, ch, 0.5f, 0.5f, now); break;
                case 4: SonvelSetChannelBalance(session, ch, -0.3f, now); break;
                case 5: SonvelPauseChannel(session, ch, now != 0 ? 0 : KeepMixed); break;
                case 7: SonvelResumeChannel(session, (b - 2) % 8, now != 0 ? 0 : KeepMixed); break;
                case 8: SonvelSetMasterGain(session, b % 20 == 8 ? 0.7f : 1.0f, now); break;
                case 9: SonvelSetChannelGains(session, ch, 1.0f, 1.0f, 0); break;
                default: continue;
            }
            ++calls;
            Advance(static_cast<std::size_t>(session->blockLength));
            va::ClearPlayed();
            va::ClearCallLog();
        }
    };
    run(300);
    calls = 0;
    AllocationCount count;
    run(10000);
    EXPECT_EQ(count.Stop(), 0);
    EXPECT_EQ(calls, 7000);
}

INSTANTIATE_TEST_SUITE_P(
    Remix, NoAllocationTest,
    ::testing::Values(
        RemixCase{"Rewrite", "[default]\nRemix=1\nGoodWavePos=1\n"},
        RemixCase{"Shift", "[default]\nRemix=2\nGoodWavePos=1\n"},
        RemixCase{"SixteenBitRewrite", "[default]\nRemix=1\nGoodWavePos=1\nBitsPerSample=16\n"},
        RemixCase{"SixteenBitShift", "[default]\nRemix=2\nGoodWavePos=0\nBitsPerSample=16\n"}),
    [](const auto& test) { return std::string(test.param.name); });

// A pull session: the pulls, the plays that must start at once in output already
// pulled, flushes, and the notices of its queue.
TEST_P(NoAllocationTest, PullingAllocatesNothing) {
    WriteIni(GetParam().ini);
    SessionConfig config{sizeof(SessionConfig), ConfigStereo | ConfigSampleRate, 2, 44};
    MixSession* session = SonvelPullInit(&config, nullptr);
    SonvelActivate(session, true);
    SonvelOpenChannel(session, 0, OpenAllChannels);
    for (int ch = 0; ch < 7; ++ch)
        Play(session, ch,
             MakeRamp(static_cast<std::size_t>(3000 + 250 * ch), static_cast<std::uint8_t>(ch)), 0,
             kEndless);
    WaveRecord* shortSound = MakeWave(700, 200);
    std::vector<std::uint8_t> buffer(1000);
    int heard = 0;
    const auto run = [&](int pulls) {
        for (int b = 0; b < pulls; ++b) {
            if (b % 10 == 3) Play(session, 7, shortSound, PlayAtOnce | PlayNotifyQueue);
            if (b % 250 == 7) SonvelFlushChannel(session, 7, 0);
            SonvelPull(session, buffer.data(), buffer.size());
            SonvelNotice notice{};
            while (SonvelTakeNotice(session, &notice)) ++heard;
        }
    };
    run(300);
    heard = 0;
    AllocationCount count;
    run(10000);
    EXPECT_EQ(count.Stop(), 0);
    EXPECT_GT(heard, 100);
}

// The real backend on SDL's dummy driver: its audio thread plays the blocks and posts
// their notices while this thread pumps.
TEST_F(EngineTest, SdlDummyDevicePlaysWithoutAllocating) {
    va::Uninstall();
    MixSession* session = ActiveSessionWithChannels(1);
    HWND notify = MakeEndOfPlayCounter();
    WaveRecord* wave = MakeRamp(2048);
    // Warm up: one sound heard to its end.
    Play(session, 0, wave, 0, 0, notify);
    while (EndOfPlayCount() == 0) {
        ASSERT_TRUE(platform::WaitMessage(5000));
        platform::DispatchPendingMessages();
    }
    Play(session, 0, wave, 0, 3, notify);  // four times over: about 0.75 s of blocks
    AllocationCount count;
    while (EndOfPlayCount() == 1) {
        ASSERT_TRUE(platform::WaitMessage(5000));
        platform::DispatchPendingMessages();
    }
    EXPECT_EQ(count.Stop(), 0);
    platform::DestroyWindow(notify);
}

}  // namespace
}  // namespace sonvel::testing
