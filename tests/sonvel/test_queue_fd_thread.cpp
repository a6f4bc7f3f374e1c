// The engine driven by poll() on the thread's queue descriptor: block-done notices and
// end-of-play messages make it readable, dispatching them all makes it quiet, and a
// loop on it alone plays a sound through SDL's audio thread to its end.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <poll.h>

#include "end_of_play_counter.h"
#include "engine_fixture.h"
#include "sonvel/messages.h"

namespace sonvel::testing {
namespace {

bool Readable(int fd, int timeoutMs = 0) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN) != 0;
}

class QueueFdTest : public EngineTest {};

TEST_F(QueueFdTest, BlockDoneMakesItReadableAndDispatchingMakesItQuiet) {
    const int fd = platform::MessageQueueFd();
    MixSession* session = ActiveSessionWithChannels(1);
    Play(session, 0, MakeRamp(static_cast<std::size_t>(session->blockLength) * 3));
    DispatchAll();
    EXPECT_FALSE(Readable(fd));
    va::Play(static_cast<std::size_t>(session->blockLength));
    EXPECT_TRUE(Readable(fd));
    DispatchAll();
    EXPECT_FALSE(Readable(fd));
}

// A refused write raises out of the pump, and so out of the dispatch: with nothing else
// waiting the descriptor is quiet all the same.
TEST_F(QueueFdTest, PumpRaisingOutOfTheDispatchLeavesItQuiet) {
    const int fd = platform::MessageQueueFd();
    MixSession* session = ActiveSessionWithChannels(1);
    Play(session, 0, MakeRamp(static_cast<std::size_t>(session->blockLength) * 6));
    va::Play(static_cast<std::size_t>(session->blockLength));
    va::FailWriteAt(1);
    EXPECT_EQ(Raised([] { platform::DispatchPendingMessages(); }), msg::WriteBlock);
    EXPECT_EQ(platform::PendingMessageCount(), 0);
    EXPECT_FALSE(Readable(fd));
}

// The notify window lives on another thread, whose loop polls its own descriptor.
TEST_F(QueueFdTest, EndOfPlayMakesTheNotifyWindowsThreadReadable) {
    std::atomic<HWND> notify{nullptr};
    std::atomic<bool> sawReadable{false};
    std::thread listener([&] {
        const int fd = platform::MessageQueueFd();
        notify = MakeEndOfPlayCounter();
        while (EndOfPlayCount() == 0) {
            if (!Readable(fd, 10000)) break;
            sawReadable = true;
            platform::DispatchPendingMessages();
        }
        EXPECT_FALSE(Readable(fd));
        platform::DestroyWindow(notify);
    });
    while (notify.load() == nullptr) std::this_thread::yield();
    MixSession* session = ActiveSessionWithChannels(1);
    Play(session, 0, MakeWave(100, 200), 0, 0, notify.load());
    PlayToSilence();
    listener.join();
    EXPECT_TRUE(sawReadable);
    EXPECT_EQ(EndOfPlayCount(), 1);
}

// SDL's audio thread posts the block-done notices; this thread's loop is poll() alone.
TEST_F(QueueFdTest, PollLoopPlaysThroughSdlToTheEnd) {
    va::Uninstall();
    const int fd = platform::MessageQueueFd();
    MixSession* session = ActiveSessionWithChannels(1);
    HWND notify = MakeEndOfPlayCounter();
    Play(session, 0, MakeRamp(3000), 0, 1, notify);  // twice over, several blocks
    int wakeups = 0;
    while (EndOfPlayCount() == 0) {
        ASSERT_TRUE(Readable(fd, 5000)) << "no notice within 5 s";
        ++wakeups;
        platform::DispatchPendingMessages();
    }
    EXPECT_GE(wakeups, 2);
    platform::DispatchPendingMessages();
    EXPECT_FALSE(Readable(fd, 100)) << "nothing left to play, nothing posted";
    platform::DestroyWindow(notify);
}

}  // namespace
}  // namespace sonvel::testing
