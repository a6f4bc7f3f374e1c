// The Qt event loop delivers the UI thread's platform messages, woken by the posts
// themselves (from any thread), with nothing polling.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <thread>
#include <vector>

#include "sonvel/platform/window.h"
#include "qt_test_support.h"
#include "vcl/controls.h"

namespace {

using namespace vcl;

// Posts messages to windows and lets a local Qt event loop deliver them, with the handler itself
// ending the loop once it has seen the last one. The handlers run inside exec on the test's
// thread, so the counters and vectors they fill need no lock. A ten-second timer ends a loop that
// was not woken, and the checks after it then fail instead of hanging. The final test uses no
// loop: it dispatches by hand after an application object has been deleted.
class QueueWakerTest : public qt_support::QtTest {};

TEST_F(QueueWakerTest, PostsFromOtherThreadsWakeTheLoop) {
    constexpr int kThreads = 4;
    constexpr int kPostsEach = 500;
    TWinControl target(nullptr);
    QEventLoop loop;
    std::vector<std::vector<platform::LPARAM>> seen(kThreads);
    int total = 0;
    // WParam is the posting thread and LParam its running number, so the messages are sorted by
    // sender as they arrive; the 2000th (4 * 500) ends the loop.
    target.SetOnMessage([&](TMessage& message) {
        seen.at(message.WParam).push_back(message.LParam);
        if (++total == kThreads * kPostsEach) loop.quit();
    });
    // Handle() makes the window on first request, so it is called here, before the posters start;
    // they get a copy of the handle and leave the control alone.
    const platform::HWND handle = target.Handle();

    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([handle, t] {
            for (int i = 0; i < kPostsEach; ++i)
                platform::PostMessage(handle, 0x3BD, static_cast<platform::WPARAM>(t), i);
        });
    }
    // Only the handler ends the loop; the single shot is a guard against hanging.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    // Needed on a timeout too: destroying a thread that is still joinable terminates the program.
    for (std::thread& poster : posters) poster.join();

    ASSERT_EQ(total, kThreads * kPostsEach);
    for (int t = 0; t < kThreads; ++t) {
        const auto& fromThread = seen[static_cast<std::size_t>(t)];
        ASSERT_EQ(fromThread.size(), static_cast<std::size_t>(kPostsEach));
        // Order is required within one poster's messages; how the four posters interleave is left
        // open.
        for (int i = 0; i < kPostsEach; ++i)
            EXPECT_EQ(fromThread[static_cast<std::size_t>(i)], i) << "thread " << t;
    }
}

TEST_F(QueueWakerTest, MessagePostedByAHandlerIsDeliveredToo) {
    TWinControl target(nullptr);
    QEventLoop loop;
    std::vector<platform::WPARAM> order;
    target.SetOnMessage([&](TMessage& message) {
        order.push_back(message.WParam);
        // The 0 posted from outside leads to 1, 2 and 3 posted from inside the handler, and 3 ends
        // the loop.
        if (message.WParam < 3) {
            platform::PostMessage(target.Handle(), 0x3BD, message.WParam + 1, 0);
        } else {
            loop.quit();
        }
    });
    // Joined before exec starts, so the message is already waiting when the loop begins and must
    // still wake it.
    std::thread([handle = target.Handle()] { platform::PostMessage(handle, 0x3BD, 0, 0); }).join();
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(order, (std::vector<platform::WPARAM>{0, 1, 2, 3}));
}

TEST_F(QueueWakerTest, FailingMessageHandlerIsReportedAndTheRestStillArrive) {
    TWinControl target(nullptr);
    QEventLoop loop;
    std::vector<platform::WPARAM> delivered;
    std::string reported;
    // Replaces the message box that HandleException would otherwise open, which would wait for a
    // click.
    Application->OnException = [&](const std::exception& error) { reported = error.what(); };
    target.SetOnMessage([&](TMessage& message) {
        delivered.push_back(message.WParam);
        // Message 2 is still queued when this leaves the handler, and it must arrive without a
        // further post to wake the loop.
        if (message.WParam == 1) throw Exception("pump failed");
        if (message.WParam == 2) loop.quit();
    });
    for (platform::WPARAM i = 0; i < 3; ++i) platform::PostMessage(target.Handle(), 0x3BD, i, 0);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    // The lambda refers to a local string, while Application lives on after this test.
    Application->OnException = nullptr;
    EXPECT_EQ(reported, "pump failed");
    EXPECT_EQ(delivered, (std::vector<platform::WPARAM>{0, 1, 2}));
}

platform::LRESULT PlainProc(platform::HWND window, platform::UINT message, platform::WPARAM wParam,
                            platform::LPARAM lParam) {
    return platform::DefWindowProc(window, message, wParam, lParam);
}

// An application object that goes away while initialized must take its waker and its
// exception handler with it: a later post (here from another thread) or a reported
// failure would otherwise call into the freed object.
TEST(ApplicationLifetime, DestroyedApplicationIsNeverCalledBack) {
    // Takes the global object's own registrations out first, so that what follows depends on the
    // second object alone.
    Application->Finalize();
    platform::WNDCLASS windowClass{};
    windowClass.lpfnWndProc = PlainProc;
    windowClass.lpszClassName = "ApplicationLifetimeTarget";
    platform::RegisterClass(windowClass);
    const platform::HWND target = platform::CreateWindowEx(0, "ApplicationLifetimeTarget", "", 0, 0,
                                                           0, 0, 0, nullptr, 0, nullptr, nullptr);
    ASSERT_NE(target, nullptr);

    auto* second = new TApplication(nullptr);
    second->Initialize();
    delete second;

    std::thread([target] { platform::PostMessage(target, 0x3BD, 0, 0); }).join();
    // The count of 1 shows that the post was queued and delivered with no application object
    // listening.
    EXPECT_EQ(platform::DispatchPendingMessages(), 1);
    HandleException(Exception("reported after the application went"));

    platform::DestroyWindow(target);
    // The global object must still be able to start again after another one has come and gone.
    Application->Initialize();
    Application->Finalize();
}

}  // namespace
