// A pull from an audio thread while the owning thread makes requests under the pull
// lock and waits for notices on its queue's descriptor (ThreadSanitizer runs this).
#include <poll.h>

#include <atomic>
#include <thread>

#include "engine_fixture.h"

namespace sonvel::testing {
namespace {

// The owner keeps at most three plays unheard at a time and counts their notices until all forty
// are in, while the second thread pulls without pause; the two share only the session and the two
// atomics.
TEST_F(EngineTest, AudioThreadPullsWhileOwnerRequests) {
    MixSession* session = SonvelPullInit(nullptr, nullptr);
    WaveRecord* loop = MakeRamp(3000);
    WaveRecord* blip = MakeWave(900, 200);
    std::vector<WaveRecord*> waves;
    // Lengths are 500, 800, 1100 and 1400; wave i is played only on channel i, so a notice's
    // channel tells which wave it must name.
    for (int i = 0; i < 4; ++i) waves.push_back(MakeRamp(static_cast<std::size_t>(500 + 300 * i)));
    {
        PullLock lock;
        SonvelActivate(session, true);
        SonvelOpenChannel(session, 0, OpenAllChannels);
        Play(session, 7, loop, 0, kEndlessLoops);
    }

    std::atomic<bool> stop{false};
    std::atomic<long> pulled{0};
    std::thread audio([&] {
        std::uint8_t buffer[512];
        while (!stop.load()) {
            pulled += static_cast<long>(SonvelPull(session, buffer, sizeof buffer));
            std::this_thread::yield();
        }
    });

    const int fd = platform::MessageQueueFd();
    constexpr int kPlays = 40;
    int asked = 0;
    int heard = 0;
    while (heard < kPlays) {
        if (asked < kPlays && asked - heard < 3) {
            // Held to the end of this block only, so the owner never sleeps in poll with the lock
            // taken.
            PullLock lock;
            const std::uint32_t atOnce = asked % 4 == 1 ? PlayAtOnce : 0;
            Play(session, asked % 4, waves[static_cast<std::size_t>(asked % 4)],
                 atOnce | PlayNotifyQueue, 0, reinterpret_cast<HWND>(asked + 1));
            // A flushed play on its own channel never reports.
            Play(session, 5, blip, PlayNotifyQueue | PlayReplace, 0, nullptr);
            if (asked % 5 == 0) SonvelFlushChannel(session, 5, 0);
            ++asked;
        }
        pollfd p{fd, POLLIN, 0};
        // A timeout returns 0 and passes; the loop then simply goes round again.
        ASSERT_GE(::poll(&p, 1, 5000), 0);
        SonvelNotice notice{};
        while (SonvelTakeNotice(session, &notice)) {
            // Plays on channel 5 are not in asked, so counting their notices would end the loop
            // early.
            if (notice.channel == 5) continue;
            EXPECT_EQ(notice.wave, waves[static_cast<std::size_t>(notice.channel)]);
            EXPECT_GE(notice.value, 1u);
            ++heard;
        }
    }
    // Must come before the join, since the audio loop ends on nothing else.
    stop = true;
    audio.join();
    EXPECT_EQ(heard, kPlays);
    EXPECT_GT(pulled.load(), 40 * 500);
}

}  // namespace
}  // namespace sonvel::testing
