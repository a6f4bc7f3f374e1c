// Windowed controls: the platform window behind Handle(), created on demand, reached by
// posted and sent messages on the UI thread, gone with the control.
#include <gtest/gtest.h>

#include <QWidget>
#include <thread>

#include "sonvel/platform/test_hooks.h"
#include "sonvel/platform/window.h"
#include "qt_test_support.h"
#include "vcl/controls.h"

namespace {

using namespace vcl;

// Follows a control's window through its life: made on demand, receiving messages, failing to be
// made, and destroyed with its control or parent. Messages wait in a queue until a test dispatches
// them by hand, so it can look at the state before and after delivery. Faults are reset on both
// sides of a test, and TearDown also drains the queue so that leftovers do not reach the next one.
class WinControlTest : public qt_support::QtTest {
protected:
    void SetUp() override {
        platform::test_hooks::ResetAllFaults();
        QtTest::SetUp();
    }
    void TearDown() override {
        platform::test_hooks::ResetAllFaults();
        platform::DispatchPendingMessages();
    }
};

TEST_F(WinControlTest, HandleIsMadeOnFirstRequestAndGoesWithTheControl) {
    // Windows are counted against this starting value, so others that already exist do not matter.
    const int windowsBefore = platform::test_hooks::LiveWindows();
    auto* control = new TWinControl(nullptr);
    EXPECT_FALSE(control->HandleAllocated());
    EXPECT_EQ(platform::test_hooks::LiveWindows(), windowsBefore);

    const platform::HWND handle = control->Handle();
    EXPECT_TRUE(platform::IsWindow(handle));
    EXPECT_EQ(control->Handle(), handle);
    EXPECT_EQ(platform::test_hooks::LiveWindows(), windowsBefore + 1);

    control->Free();
    EXPECT_FALSE(platform::IsWindow(handle));
    EXPECT_EQ(platform::test_hooks::LiveWindows(), windowsBefore);
}

TEST_F(WinControlTest, MessagesPostedFromAnyThreadReachTheControlOnItsOwnThread) {
    TWinControl control(nullptr);
    std::vector<TMessage> received;
    std::thread::id deliveredOn;
    control.SetOnMessage([&](TMessage& message) {
        // Stores a copy taken before Result is set; the 42 travels back through the reference
        // instead.
        received.push_back(message);
        deliveredOn = std::this_thread::get_id();
        message.Result = 42;
    });
    const platform::HWND handle = control.Handle();

    std::thread poster([handle] { platform::PostMessage(handle, 0x3BD, 3, 77); });
    poster.join();
    EXPECT_TRUE(received.empty());  // queued, not delivered on the posting thread
    platform::DispatchPendingMessages();

    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].Msg, 0x3BDu);
    EXPECT_EQ(received[0].WParam, 3u);
    EXPECT_EQ(received[0].LParam, 77);
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());
    // A sent message runs the handler at once and returns its Result, with no dispatch in between.
    EXPECT_EQ(platform::SendMessage(handle, 0x400, 0, 0), 42);
}

TEST_F(WinControlTest, MessagesForADestroyedControlAreDropped) {
    auto* control = new TWinControl(nullptr);
    int received = 0;
    control->SetOnMessage([&](TMessage&) { ++received; });
    // Left in the queue on purpose, so that it outlives the control freed on the next line.
    platform::PostMessage(control->Handle(), 0x3BD, 0, 0);
    control->Free();
    platform::DispatchPendingMessages();
    EXPECT_EQ(received, 0);
}

TEST_F(WinControlTest, WindowThatCannotBeMadeRaisesAndCanBeMadeLater) {
    TWinControl control(nullptr);
    control.SetName("Panel1");
    platform::test_hooks::FailWindowCreation(true);
    try {
        control.Handle();
        ADD_FAILURE() << "no error";
    } catch (const EWindowError& error) {
        EXPECT_STREQ(error.what(), "Error creating window handle for Panel1");
    }
    // The failed attempt must leave no half-made handle, or the retry below would not create a
    // window.
    EXPECT_FALSE(control.HandleAllocated());
    platform::test_hooks::FailWindowCreation(false);
    EXPECT_TRUE(platform::IsWindow(control.Handle()));
}

TEST_F(WinControlTest, ParentTakesItsChildControlsWithIt) {
    auto* parent = new TWinControl(nullptr);
    // With no owner, the parent link alone can free this child.
    auto* child = new TWinControl(nullptr);  // owned by nobody
    child->SetParent(parent);
    // Kept as a value because the child must not be touched once its parent is freed.
    const platform::HWND childHandle = child->Handle();
    EXPECT_EQ(child->Widget()->parentWidget(), parent->Widget());
    EXPECT_EQ(parent->ControlCount(), 1);
    parent->Free();
    EXPECT_FALSE(platform::IsWindow(childHandle));
}

}  // namespace
