// Window classes, windows and the per-thread message queues, including posts from
// other threads (this program also runs under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include "tests/support/system_win32.h"
#else
#include <fcntl.h>
#include <poll.h>
#endif

#include "sonvel/platform/module.h"
#include "sonvel/platform/test_hooks.h"
#include "sonvel/platform/window.h"

using namespace platform;

namespace {

// Procedures are plain function pointers, so the test's behaviour sits behind one.
std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> handler;

// Looks handler up on each call, so a test can change the behaviour of windows that already exist.
// There is no lock around it: set handler before another thread starts dispatching. With it empty,
// messages go to default processing.
LRESULT TrampolineProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return handler ? handler(window, message, wParam, lParam)
                   : DefWindowProc(window, message, wParam, lParam);
}

constexpr const char* kClass = "TestWindowClass";

// The zeroed structure leaves the instance null, and the tests unregister their classes with a
// null instance to match.
WNDCLASS TestClass(const char* name = kClass) {
    WNDCLASS c{};
    c.lpfnWndProc = TrampolineProc;
    c.hCursor = IDC_ARROW;
    c.hbrBackground = LTGRAY_BRUSH;
    c.lpszClassName = name;
    return c;
}

// Needs kClass registered, which WindowTest's SetUp sees to. The window belongs to the calling
// thread and is not recorded for TearDown, so the caller destroys it or lets its thread end; Make
// is the recording variant.
HWND NewWindow() {
    return CreateWindowEx(0, kClass, "", WS_DISABLED, 0, 0, 0, 0, nullptr, 0, nullptr, nullptr);
}

// One call of the procedure as the default handler saw it; lParam is not kept. The thread id lets
// a test prove where delivery happened.
struct Delivery {
    HWND window;
    UINT message;
    WPARAM wParam;
    std::thread::id thread;
};

// Gives each test a registered class, a recording handler and a window count to compare with at
// the end. TearDown requires that the test leaves neither windows nor queued messages behind.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_hooks::ResetAllFaults();
        // The class is never unregistered here, so when several tests share a process the first
        // one registers it and later ones find it there. Another error ends the set-up.
        if (RegisterClass(TestClass()) == 0) {
            ASSERT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
        }
        // Later checks count relative to this number, so windows alive before the test do not
        // disturb them.
        liveBefore_ = test_hooks::LiveWindows();
        handler = [this](HWND w, UINT m, WPARAM wp, LPARAM) {
            std::lock_guard lock(mutex_);
            deliveries_.push_back({w, m, wp, std::this_thread::get_id()});
            return LRESULT{0};
        };
    }
    // The order matters. A test's handler may refer to locals of a body that has already returned;
    // destroying the windows first discards their queued messages, so the dispatch that follows
    // has nothing to hand to it.
    void TearDown() override {
        test_hooks::ResetAllFaults();
        // A test may have destroyed some of these itself; DestroyWindow then just returns false,
        // which is ignored here.
        for (HWND w : windows_) DestroyWindow(w);
        DispatchPendingMessages();
        SetQueueWaker({});
        handler = nullptr;
        EXPECT_EQ(test_hooks::LiveWindows(), liveBefore_);
        EXPECT_EQ(PendingMessageCount(), 0);
    }
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void. On
    // failure the caller gets null.
    HWND Make() {
        HWND w = NewWindow();
        EXPECT_NE(w, nullptr);
        windows_.push_back(w);
        return w;
    }
    // Returns a copy taken under the lock, so the caller can index it while another thread might
    // still be recording.
    std::vector<Delivery> Deliveries() {
        std::lock_guard lock(mutex_);
        return deliveries_;
    }

    std::mutex mutex_;
    std::vector<Delivery> deliveries_;
    std::vector<HWND> windows_;
    int liveBefore_ = 0;
};

// Registers no shared class and sets no handler, so a test here removes the classes it adds.
// Faults are reset on both sides to keep an injected failure from reaching a neighbouring test.
class WindowClass : public ::testing::Test {
protected:
    void SetUp() override { test_hooks::ResetAllFaults(); }
    void TearDown() override { test_hooks::ResetAllFaults(); }
};

TEST_F(WindowClass, RegistrationRulesAndFailureHooks) {
    ASSERT_NE(RegisterClass(TestClass("ClassRules")), 0);
    // Class names compare without regard to case.
    SetLastError(0);
    EXPECT_EQ(RegisterClass(TestClass("CLASSRULES")), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);

    // The argument is the error code the failing registration reports; 0 turns the fault off
    // again.
    test_hooks::FailClassRegistration(5);
    EXPECT_EQ(RegisterClass(TestClass("ClassRulesOther")), 0);
    EXPECT_EQ(GetLastError(), 5u);
    test_hooks::FailClassRegistration(0);

    test_hooks::FailClassRegistrationWithoutCode(true);
    // Starting from 99 shows that this kind of failure sets the last error to 0 instead of leaving
    // the old value.
    SetLastError(99);
    EXPECT_EQ(RegisterClass(TestClass("ClassRulesOther")), 0);
    EXPECT_EQ(GetLastError(), 0u);
    test_hooks::FailClassRegistrationWithoutCode(false);

    // Succeeds under the name that was refused twice above, so a failed registration leaves no
    // trace of the class.
    EXPECT_NE(RegisterClass(TestClass("ClassRulesOther")), 0);

    // A class with windows stays; without them it goes and can be registered again.
    HWND w = CreateWindowEx(0, "classrules", "", 0, 0, 0, 0, 0, nullptr, 0, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    // Refused while w exists. Once w is destroyed the same call succeeds, and a second one fails
    // because the name is gone.
    EXPECT_FALSE(UnregisterClass("ClassRules", nullptr));
    EXPECT_TRUE(DestroyWindow(w));
    EXPECT_TRUE(UnregisterClass("ClassRules", nullptr));
    EXPECT_FALSE(UnregisterClass("ClassRules", nullptr));
    EXPECT_NE(RegisterClass(TestClass("ClassRules")), 0);
    EXPECT_TRUE(UnregisterClass("ClassRules", nullptr));
    EXPECT_TRUE(UnregisterClass("ClassRulesOther", nullptr));
}

TEST_F(WindowTest, CreationFailures) {
    SetLastError(0);
    EXPECT_EQ(CreateWindowEx(0, "NoSuchClass", "", 0, 0, 0, 0, 0, nullptr, 0, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);

    test_hooks::FailWindowCreation(true);
    EXPECT_EQ(NewWindow(), nullptr);
    // A refused creation must not be counted as a live window.
    EXPECT_EQ(test_hooks::LiveWindows(), liveBefore_);
    test_hooks::FailWindowCreation(false);

    HWND w = Make();
    EXPECT_TRUE(IsWindow(w));
    EXPECT_EQ(test_hooks::LiveWindows(), liveBefore_ + 1);
}

TEST_F(WindowTest, SendCallsTheProcedureAtOnceAndDefaultProcessingGivesZero) {
    HWND w = Make();
    handler = [](HWND, UINT m, WPARAM wp, LPARAM lp) {
        return static_cast<LRESULT>(m + wp + static_cast<WPARAM>(lp));
    };
    // 10 + 20 + 30 = 60 shows that the message and both parameters reach the procedure and that
    // its result comes back to the sender. Nothing passes through the queue.
    EXPECT_EQ(SendMessage(w, 10, 20, 30), 60);
    EXPECT_EQ(PendingMessageCount(), 0);
    // Calls default processing directly, past the summing handler, which would have returned a
    // different value.
    EXPECT_EQ(DefWindowProc(w, 0x3BD, 1, 2), 0);
    EXPECT_TRUE(DestroyWindow(w));
    SetLastError(0);
    EXPECT_EQ(SendMessage(w, 10, 20, 30), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowTest, PostedMessagesArriveInOrderWithTheirActionJustBefore) {
    HWND a = Make();
    HWND b = Make();
    std::vector<std::string> log;
    handler = [&](HWND w, UINT m, WPARAM, LPARAM) {
        log.push_back(std::string(w == a ? "a" : "b") + "-proc-" + std::to_string(m));
        return LRESULT{0};
    };
    ASSERT_TRUE(PostMessage(a, 1, 0, 0));
    ASSERT_TRUE(PostMessageWithAction(b, 2, 0, 0, [&] { log.push_back("b-action-2"); }));
    ASSERT_TRUE(PostMessage(a, 3, 0, 0));
    EXPECT_TRUE(log.empty()) << "posting must not deliver";
    EXPECT_EQ(PendingMessageCount(), 3);

    // An action and its message count as one delivery: four log entries, but three messages.
    EXPECT_EQ(DispatchPendingMessages(), 3);
    EXPECT_EQ(log, (std::vector<std::string>{"a-proc-1", "b-action-2", "b-proc-2", "a-proc-3"}));
    EXPECT_EQ(DispatchPendingMessages(), 0);
}

TEST_F(WindowTest, DestroyedWindowReceivesNothingAndItsActionsDoNotRun) {
    HWND gone = Make();
    HWND kept = Make();
    bool actionRan = false;
    PostMessageWithAction(gone, 1, 0, 0, [&] { actionRan = true; });
    PostMessage(kept, 2, 0, 0);
    PostMessage(gone, 3, 0, 0);
    ASSERT_TRUE(DestroyWindow(gone));
    EXPECT_FALSE(IsWindow(gone));
    // Three messages were queued and two were for the destroyed window. They leave the count at
    // destruction, not at the next dispatch.
    EXPECT_EQ(PendingMessageCount(), 1);

    SetLastError(0);
    EXPECT_FALSE(PostMessage(gone, 4, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(DestroyWindow(gone));
    EXPECT_FALSE(PostMessage(nullptr, 4, 0, 0));

    EXPECT_EQ(DispatchPendingMessages(), 1);
    EXPECT_FALSE(actionRan);
    ASSERT_EQ(Deliveries().size(), 1u);
    EXPECT_EQ(Deliveries()[0].window, kept);

    // A new window never takes the destroyed one's handle.
    std::set<HWND> seen{gone, kept};
    // The set already holds both earlier handles, so a repeat of either, or of one made in this
    // loop, makes insert report false.
    for (int i = 0; i < 50; ++i) {
        HWND w = NewWindow();
        ASSERT_TRUE(seen.insert(w).second);
        DestroyWindow(w);
    }
}

TEST_F(WindowTest, ProcedureMayDestroyItsWindowOrAnotherMidDispatch) {
    HWND self = Make();
    HWND other = Make();
    bool otherActionRan = false;
    handler = [&](HWND w, UINT m, WPARAM, LPARAM) {
        // The mutex is not recursive and stays held across both DestroyWindow calls, so this
        // relies on destruction not calling the procedure.
        std::lock_guard lock(mutex_);
        deliveries_.push_back({w, m, 0, std::this_thread::get_id()});
        if (m == 1) {
            DestroyWindow(self);
            DestroyWindow(other);
        }
        return LRESULT{0};
    };
    PostMessage(self, 1, 0, 0);
    PostMessage(self, 2, 0, 0);
    PostMessageWithAction(other, 3, 0, 0, [&] { otherActionRan = true; });
    // Only message 1 is delivered. Messages 2 and 3 vanish with their windows although the
    // dispatch had already begun, and so does the action attached to 3.
    EXPECT_EQ(DispatchPendingMessages(), 1);
    EXPECT_FALSE(otherActionRan);
    EXPECT_EQ(Deliveries().size(), 1u);
}

TEST_F(WindowTest, ActionThatDestroysTheWindowKeepsTheMessageFromTheProcedure) {
    HWND w = Make();
    PostMessageWithAction(w, 1, 0, 0, [w] { DestroyWindow(w); });
    // The return value counts calls of the procedure, so a message whose action ran but whose
    // window then vanished adds nothing.
    EXPECT_EQ(DispatchPendingMessages(), 0);
    EXPECT_TRUE(Deliveries().empty());
}

TEST_F(WindowTest, NestedDispatchDeliversTheRestInOrderOnce) {
    HWND w = Make();
    std::vector<UINT> order;
    int nestedDelivered = -1;
    handler = [&](HWND, UINT m, WPARAM, LPARAM) {
        order.push_back(m);
        if (m == 1) {
            PostMessage(w, 4, 0, 0);  // posted during a nested loop: delivered by it
            // The outer dispatch has taken only message 1, so this one delivers 2, 3 and 4 and
            // returns 3. The outer one then finds the queue empty and returns 1.
            nestedDelivered = DispatchPendingMessages();
        }
        return LRESULT{0};
    };
    PostMessage(w, 1, 0, 0);
    PostMessage(w, 2, 0, 0);
    PostMessage(w, 3, 0, 0);
    EXPECT_EQ(DispatchPendingMessages(), 1);
    EXPECT_EQ(nestedDelivered, 3);
    EXPECT_EQ(order, (std::vector<UINT>{1, 2, 3, 4}));
}

TEST_F(WindowTest, ProcedureThatKeepsPostingCannotHoldOneDispatchForever) {
    HWND w = Make();
    int received = 0;
    handler = [&](HWND, UINT, WPARAM, LPARAM) {
        ++received;
        PostMessage(w, 1, 0, 0);
        return LRESULT{0};
    };
    int wakes = 0;
    SetQueueWaker([&] { ++wakes; });
    PostMessage(w, 1, 0, 0);
    // The post above already woke once; resetting leaves only the wakes caused by the dispatch.
    wakes = 0;
    const int delivered = DispatchPendingMessages();
    EXPECT_GT(delivered, 1) << "messages posted during dispatch are delivered too";
    EXPECT_LT(delivered, 100000);
    EXPECT_EQ(delivered, received);
    // Every delivery posts one replacement, so exactly one message remains whenever the dispatch
    // stops.
    EXPECT_EQ(PendingMessageCount(), 1);
    // One wake per post, plus the one that asks the loop to come back for the rest.
    EXPECT_EQ(wakes, delivered + 1);
    SetQueueWaker({});
    // Takes the remaining message with it, so TearDown's dispatch cannot call the handler, whose
    // captured locals are gone by then.
    DestroyWindow(w);
}

TEST_F(WindowTest, MessageFromAnotherThreadIsDeliveredOnTheOwnerThread) {
    HWND w = Make();
    std::thread::id actionThread;
    std::thread poster([&] {
        EXPECT_TRUE(PostMessageWithAction(w, 0x3BD, 7, 0,
                                          [&] { actionThread = std::this_thread::get_id(); }));
    });
    // Blocks without a limit until the post arrives, so the dispatch below cannot run too early.
    EXPECT_TRUE(WaitMessage(-1));
    poster.join();
    EXPECT_EQ(DispatchPendingMessages(), 1);
    const auto got = Deliveries();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].wParam, 7u);
    EXPECT_EQ(got[0].thread, std::this_thread::get_id());
    // The action travels with the message and runs in the owner's dispatch, not on the posting
    // thread.
    EXPECT_EQ(actionThread, std::this_thread::get_id());
}

TEST_F(WindowTest, WaitMessageReturnsAtOnceWhenSomethingIsQueuedAndTimesOutOtherwise) {
    EXPECT_FALSE(WaitMessage(0));
    HWND w = Make();
    PostMessage(w, 1, 0, 0);
    EXPECT_TRUE(WaitMessage(0));
    // Waiting does not remove the message, so the same one satisfies both calls, and even an
    // unlimited wait returns at once.
    EXPECT_TRUE(WaitMessage(-1));
    DispatchPendingMessages();
    EXPECT_FALSE(WaitMessage(0));
}

// An event loop of its own thread, woken only by the waker, as a toolkit's loop is.
TEST_F(WindowTest, WakerLetsAnotherThreadsLoopDispatchItsOwnMessages) {
    // Kept below the 256 late arrivals one dispatch takes. A dispatch that hit that limit would
    // call the waker from the loop's own thread and break the check on wakerThreads.
    constexpr int kMessages = 200;
    std::mutex loopMutex;
    std::condition_variable loopWake;
    // Stays set until the loop takes it, so a wake that comes while the loop is dispatching is not
    // lost. Several wakes may merge into one dispatch.
    bool wakeRequested = false;
    // A flag under the loop's lock, not an atomic wait: mingw's libstdc++ 12 waits on an
    // atomic without a futex and can miss the notify that races its check.
    bool ready = false;
    std::set<std::thread::id> wakerThreads;
    std::thread::id loopThread;
    HWND w = nullptr;
    int received = 0;

    handler = [&](HWND, UINT, WPARAM, LPARAM) {
        ++received;
        return LRESULT{0};
    };
    std::thread loop([&] {
        loopThread = std::this_thread::get_id();
        // Set before ready is announced, so no post can come before it. It runs on the posting
        // thread, hence the lock around what it shares with the loop.
        SetQueueWaker([&] {
            std::lock_guard lock(loopMutex);
            wakerThreads.insert(std::this_thread::get_id());
            wakeRequested = true;
            loopWake.notify_one();
        });
        // Created on this thread so that its messages go to this thread's queue. The write is
        // published by setting ready under the lock, after which the main thread may read w.
        w = NewWindow();
        {
            std::lock_guard lock(loopMutex);
            ready = true;
        }
        loopWake.notify_all();
        while (received < kMessages) {
            std::unique_lock lock(loopMutex);
            loopWake.wait(lock, [&] { return wakeRequested; });
            wakeRequested = false;
            // Released before dispatching so that posters, whose waker takes this mutex, are not
            // held up while messages are delivered.
            lock.unlock();
            DispatchPendingMessages();
        }
        SetQueueWaker({});
        DestroyWindow(w);
    });
    {
        std::unique_lock lock(loopMutex);
        loopWake.wait(lock, [&] { return ready; });
    }
    for (int i = 0; i < kMessages; ++i) ASSERT_TRUE(PostMessage(w, 1, 0, 0));
    // After the join, received and wakerThreads can be read without the lock.
    loop.join();
    EXPECT_EQ(received, kMessages);
    EXPECT_EQ(wakerThreads, (std::set<std::thread::id>{std::this_thread::get_id()}));
}

TEST_F(WindowTest, ClearedWakerIsNeverCalledAgain) {
    HWND w = Make();
    std::atomic<int> calls{0};
    std::atomic<bool> cleared{false};
    std::atomic<bool> calledAfterClear{false};
    SetQueueWaker([&] {
        // A call still running after SetQueueWaker({}) has returned could see cleared set and fail
        // the test, so clearing has to wait for a call in progress.
        if (cleared) calledAfterClear = true;
        ++calls;
    });
    std::atomic<bool> stop{false};
    std::thread poster([&] {
        while (!stop) PostMessage(w, 1, 0, 0);
    });
    while (calls.load() < 10) std::this_thread::yield();
    SetQueueWaker({});
    cleared = true;
    for (int i = 0; i < 100; ++i) PostMessage(w, 1, 0, 0);
    stop = true;
    poster.join();
    EXPECT_FALSE(calledAfterClear);
    // The backlog can be larger than one dispatch accepts, so this repeats until nothing is
    // delivered. It ends because the poster has been joined.
    while (DispatchPendingMessages() > 0) {}
}

TEST_F(WindowTest, ManyPostersEachKeepTheirOrder) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    HWND w = Make();
    std::vector<int> lastSeen(kThreads, -1);
    bool inOrder = true;
    int received = 0;
    handler = [&](HWND, UINT m, WPARAM wp, LPARAM) {
        const auto sender = static_cast<std::size_t>(m);
        // The message number names the sender and wParam is its running count from 0, which is why
        // lastSeen starts at -1. Senders may interleave freely; a gap, repeat or swap within one
        // sender clears inOrder.
        if (static_cast<int>(wp) != lastSeen[sender] + 1) inOrder = false;
        lastSeen[sender] = static_cast<int>(wp);
        ++received;
        return LRESULT{0};
    };
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([w, t] {
            for (int i = 0; i < kPerThread; ++i)
                PostMessage(w, static_cast<UINT>(t), static_cast<WPARAM>(i), 0);
        });
    }
    while (received < kThreads * kPerThread) {
        // The handler runs inside this dispatch on this thread, so its counters need no lock
        // although four threads post.
        if (WaitMessage(-1)) DispatchPendingMessages();
    }
    for (auto& p : posters) p.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(PendingMessageCount(), 0);
}

// The queue's wake-up: a descriptor on Linux, an event on Windows; "readable" is
// signalled there.
#ifdef _WIN32
using Wakeup = void*;
Wakeup QueueWakeup() { return MessageQueueEvent(); }
bool Valid(Wakeup event) { return event != nullptr; }
// With the default timeout of 0 this only samples the state; a positive one waits up to that many
// milliseconds.
bool Readable(Wakeup event, int timeoutMs = 0) {
    return test_support::EventSignalled(event, timeoutMs);
}
bool StillOpen(Wakeup event) { return test_support::HandleOpen(event); }
#else
using Wakeup = int;
Wakeup QueueWakeup() { return MessageQueueFd(); }
bool Valid(Wakeup fd) { return fd >= 0; }
bool Readable(Wakeup fd, int timeoutMs = 0) {
    pollfd p{fd, POLLIN, 0};
    // poll also returns 1 for a closed or failed descriptor, so the POLLIN bit must be checked as
    // well.
    return ::poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN) != 0;
}
// Reading the descriptor flags fails once the number is closed. If the number has been reused,
// this reports the new descriptor as open.
bool StillOpen(Wakeup fd) { return ::fcntl(fd, F_GETFD) != -1; }
#endif

TEST_F(WindowTest, QueueDescriptorIsReadableExactlyWhileMessagesWait) {
    const Wakeup fd = QueueWakeup();
    ASSERT_TRUE(Valid(fd));
    EXPECT_EQ(QueueWakeup(), fd);
    EXPECT_FALSE(Readable(fd));

    HWND w = Make();
    PostMessage(w, 1, 0, 0);
    PostMessage(w, 2, 0, 0);
    EXPECT_TRUE(Readable(fd));
    EXPECT_TRUE(WaitMessage(0)) << "waiting and polling see the same queue";
    EXPECT_EQ(DispatchPendingMessages(), 2);
    EXPECT_FALSE(Readable(fd));

    // Messages that leave with their window leave the descriptor quiet too.
    HWND gone = NewWindow();
    PostMessage(gone, 3, 0, 0);
    EXPECT_TRUE(Readable(fd));
    DestroyWindow(gone);
    EXPECT_FALSE(Readable(fd));

    // What one dispatch leaves behind (a procedure that keeps posting) keeps it readable.
    handler = [&](HWND, UINT, WPARAM, LPARAM) {
        PostMessage(w, 1, 0, 0);
        return LRESULT{0};
    };
    PostMessage(w, 1, 0, 0);
    DispatchPendingMessages();
    EXPECT_TRUE(Readable(fd));
    // Messages now go to default processing, which posts nothing, so the next dispatch can drain
    // the queue.
    handler = nullptr;
    DispatchPendingMessages();
    EXPECT_FALSE(Readable(fd));
}

// However a dispatch ends, the descriptor is readable exactly when messages still wait.
TEST_F(WindowTest, QueueDescriptorFollowsTheQueueOnEveryWayOutOfADispatch) {
    const Wakeup fd = QueueWakeup();
    HWND w = Make();
    struct Raised {};
    // Messages already waiting do not count against it. With 1 waiting and 256 reposts, all 257
    // are delivered; with 257 reposts there are 258 messages, 257 are delivered and 1 is left.
    constexpr int kAllowance = 256;  // late arrivals one dispatch takes
    struct Case {
        const char* what;
        int posts;    // waiting when the dispatch begins
        int reposts;  // posted by the procedure while the dispatch runs
        int raiseAt;  // the delivery (1: the first) whose procedure raises; 0: none
        int left;     // waiting afterwards
    };
    const Case cases[] = {
        {"returns with the queue drained", 2, 0, 0, 0},
        {"a procedure raises at the last message", 2, 0, 2, 0},
        {"a procedure raises with a message still waiting", 2, 0, 1, 1},
        {"stops at exactly its allowance", 1, kAllowance, 0, 0},
        {"stops one short of the late arrivals", 1, kAllowance + 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int delivered = 0;
        int reposted = 0;
        handler = [&](HWND, UINT, WPARAM, LPARAM) {
            ++delivered;
            if (reposted < c.reposts) {
                ++reposted;
                PostMessage(w, 1, 0, 0);
            }
            // The message being delivered has already left the queue: with two posts, raising at
            // the first leaves 1 and raising at the second leaves 0.
            if (delivered == c.raiseAt) throw Raised{};
            return LRESULT{0};
        };
        for (int i = 0; i < c.posts; ++i) PostMessage(w, 1, 0, 0);
        bool raised = false;
        try {
            DispatchPendingMessages();
        } catch (const Raised&) {
            raised = true;
        }
        EXPECT_EQ(raised, c.raiseAt != 0);
        EXPECT_EQ(PendingMessageCount(), c.left);
        EXPECT_EQ(Readable(fd), c.left > 0);
        // Drains what the case left, so the next one starts empty, and drops the references to
        // this round's locals.
        handler = nullptr;
        DispatchPendingMessages();
        EXPECT_FALSE(Readable(fd));
    }
}

TEST_F(WindowTest, QueueDescriptorBelongsToItsThreadAndClosesWithIt) {
    const Wakeup mine = QueueWakeup();
    HWND w = Make();
    Wakeup theirs{};
    bool readableAtOnce = false;
    std::thread other([&] {
        HWND own = NewWindow();
        PostMessage(own, 1, 0, 0);  // queued before the descriptor was asked for
        // The descriptor must start out readable when messages are already queued, not only react
        // to later posts.
        theirs = QueueWakeup();
        readableAtOnce = Readable(theirs);
        PostMessage(w, 2, 0, 0);  // to this thread's window: this thread's descriptor
    });
    other.join();
    // Both were open when theirs was obtained, so equal values would mean one descriptor shared by
    // two threads.
    EXPECT_NE(theirs, mine);
    EXPECT_TRUE(readableAtOnce);
    EXPECT_FALSE(StillOpen(theirs)) << "closed when its thread ended";
    EXPECT_TRUE(Readable(mine));
    EXPECT_EQ(DispatchPendingMessages(), 1);
    EXPECT_FALSE(Readable(mine));
}

// A signal keeps the descriptor readable across messages coming and going, and wakes a
// waiting thread when another thread raises it; only lowering it makes it quiet.
TEST_F(WindowTest, QueueSignalKeepsTheDescriptorReadable) {
    const Wakeup fd = QueueWakeup();
    HWND w = Make();
    QueueSignal signal;
    QueueSignal other;
    signal.Raise();
    signal.Raise();  // raising twice counts once
    EXPECT_TRUE(Readable(fd));
    EXPECT_TRUE(WaitMessage(0));
    PostMessage(w, 1, 0, 0);
    EXPECT_EQ(DispatchPendingMessages(), 1);
    EXPECT_TRUE(Readable(fd)) << "a dispatch leaves a raised signal alone";
    other.Raise();
    // One Lower undoes both raises: once other is lowered too, the descriptor goes quiet.
    signal.Lower();
    EXPECT_TRUE(Readable(fd)) << "the other signal is still raised";
    other.Lower();
    EXPECT_FALSE(Readable(fd));
    PostMessage(w, 1, 0, 0);
    signal.Raise();
    // Lowering the last signal must not hide a message that is still queued.
    signal.Lower();
    EXPECT_TRUE(Readable(fd)) << "a message still waits";
    DispatchPendingMessages();
    EXPECT_FALSE(Readable(fd));

    std::thread raiser([&] { signal.Raise(); });
    // The signal was created on this thread, so raising it elsewhere wakes this one. The limit
    // turns a missed wake into a failure instead of a hang.
    EXPECT_TRUE(WaitMessage(5000));
    raiser.join();
    EXPECT_TRUE(Readable(fd));
    {
        QueueSignal temporary;
        temporary.Raise();
    }
    // With signal lowered, only temporary could still hold the descriptor readable, so quiet here
    // proves its destructor lowered it.
    signal.Lower();
    EXPECT_FALSE(Readable(fd)) << "a signal is lowered when it goes";
}

// A poll loop on this thread while another thread posts, with a waker set as well:
// every message is delivered here, and the descriptor ends quiet.
TEST_F(WindowTest, PollLoopDispatchesWhatAnotherThreadPosts) {
    constexpr int kMessages = 2000;
    HWND w = Make();
    const Wakeup fd = QueueWakeup();
    std::atomic<int> wakes{0};
    SetQueueWaker([&] { ++wakes; });
    std::thread poster([&] {
        for (int i = 0; i < kMessages; ++i) PostMessage(w, 1, static_cast<WPARAM>(i), 0);
    });
    int delivered = 0;
    // The round limit stops the loop if messages go missing, and the final count then reports the
    // loss.
    for (int rounds = 0; delivered < kMessages && rounds < 100000; ++rounds) {
        if (Readable(fd, 5000)) delivered += DispatchPendingMessages();
    }
    poster.join();
    // Takes anything the loop left behind, so the totals and the quiet descriptor are checked
    // against a finished poster.
    delivered += DispatchPendingMessages();
    EXPECT_EQ(delivered, kMessages);
    EXPECT_GE(wakes.load(), kMessages);  // one per post, and one more if a dispatch left some
    EXPECT_FALSE(Readable(fd));
    const auto got = Deliveries();
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kMessages));
    for (int i = 0; i < kMessages; ++i)
        EXPECT_EQ(got[static_cast<std::size_t>(i)].wParam, static_cast<WPARAM>(i));
    SetQueueWaker({});
}

TEST_F(WindowTest, WindowsGoWithTheThreadThatOwnsThem) {
    HWND orphan = nullptr;
    // Uses NewWindow because the thread's end is what must remove the window; nothing here
    // destroys it explicitly.
    std::thread owner([&] { orphan = NewWindow(); });
    owner.join();
    ASSERT_NE(orphan, nullptr);
    EXPECT_FALSE(IsWindow(orphan));
    EXPECT_FALSE(PostMessage(orphan, 1, 0, 0));
    EXPECT_EQ(test_hooks::LiveWindows(), liveBefore_);
}

}  // namespace
