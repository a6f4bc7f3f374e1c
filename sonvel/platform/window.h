// Window classes, hidden windows with a window procedure, and per-thread message
// queues. A window belongs to the thread that created it; a message posted to it from
// any thread is queued for that thread and delivered when that thread dispatches.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "sonvel/platform/export.h"
#include "sonvel/platform/types.h"

namespace platform {

constexpr std::uint32_t WS_DISABLED = 0x08000000;

// Stock objects a class may name (they only need to be distinct values here).
using HCURSOR = std::uintptr_t;
using HBRUSH = std::uintptr_t;
constexpr HCURSOR IDC_ARROW = 32512;
constexpr HBRUSH LTGRAY_BRUSH = 1;

struct WNDCLASS {
    std::uint32_t style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    std::uintptr_t hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    const char* lpszMenuName;
    const char* lpszClassName;
};

// Registers a window class by name (process-wide). Non-zero on success. Registering a
// name that exists fails with last-error 1410.
SONVEL_API std::uint16_t RegisterClass(const WNDCLASS& windowClass);
// False when no class of that name is registered.
SONVEL_API bool UnregisterClass(const char* className, HINSTANCE instance);

// Creates a hidden window of a registered class, owned by the calling thread; its
// messages go to the class's window procedure. Null on failure (unknown class:
// last-error 1407). The window is never shown.
SONVEL_API HWND CreateWindowEx(std::uint32_t exStyle, const char* className, const char* title,
                               std::uint32_t style, int x, int y, int width, int height,
                               HWND parent, std::uintptr_t menu, HINSTANCE instance, void* param);
// Queued messages for the window are dropped; it receives nothing more.
SONVEL_API bool DestroyWindow(HWND window);
// True while the window exists.
SONVEL_API bool IsWindow(HWND window);

// What a window procedure returns for messages it does not handle: 0.
SONVEL_API LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Calls the window's procedure directly, on the calling thread.
SONVEL_API LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Queues the message for the window's thread and returns at once; safe from any
// thread. False (last-error 1400) when the window does not exist.
SONVEL_API bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Like PostMessage; `beforeDelivery` runs on the window's thread right before the
// window procedure receives the message, and not at all when the message is dropped.
SONVEL_API bool PostMessageWithAction(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                      std::function<void()> beforeDelivery);

// Delivers every message queued for the calling thread, oldest first, including
// messages posted while dispatching. Returns how many were delivered. A message for a
// window destroyed meanwhile is dropped. Of the messages that arrive while it runs, one
// call takes at most a fixed allowance (256) beyond those waiting when it began, so a
// procedure that keeps posting to itself cannot hold it forever; if any are left, the
// thread's waker is called once more before it returns. A window procedure may call it
// again (nested loops), and may destroy windows, its own included. An exception from a
// window procedure leaves the call; the messages after it stay queued.
SONVEL_API int DispatchPendingMessages();

// Blocks until a message is queued for the calling thread, or a QueueSignal of its
// queue is raised, or `timeoutMs` passes (negative = no limit). True when a message or
// a signal is waiting.
SONVEL_API bool WaitMessage(int timeoutMs = -1);

// A toolkit's event loop registers a waker per thread: it is called, from whichever
// thread posts, each time a message is queued for that thread, so the loop can wake
// and call DispatchPendingMessages on its own thread. Pass an empty function to clear.
// The waker is called outside every lock of the queue; once SetQueueWaker returns, the
// previous waker is not running on any other thread and is never called again. When a
// thread ends, its windows are destroyed and its waker cleared.
SONVEL_API void SetQueueWaker(std::function<void()> waker);

#ifdef _WIN32
// Windows' counterpart of the descriptor: a manual-reset event (a HANDLE) that is
// signalled exactly while messages wait for the calling thread; made on first call,
// owned by the thread's queue, closed when the thread ends. Wait for it (beside the
// thread's own messages: MsgWaitForMultipleObjects), then call DispatchPendingMessages();
// never reset or close it yourself. Null when no event could be made. It keeps the rule
// below.
SONVEL_API void* MessageQueueEvent();
#else
// A descriptor that is readable (POLLIN) exactly while messages wait for the calling
// thread (or a QueueSignal of its queue is raised, below); made on first call, owned by the thread's queue, closed when the thread ends.
// Poll it, then call DispatchPendingMessages(); never read or close it yourself.
SONVEL_API int MessageQueueFd();
#endif
//
// The rule, which every platform's wake-up object for a queue keeps (a descriptor here,
// a waitable event elsewhere): a post makes it readable, and it is quiet whenever no
// message waits, after every way out of DispatchPendingMessages (it returns with the
// queue drained, it stops at its allowance of late arrivals, a window procedure raises)
// and after DestroyWindow drops the last waiting messages. A loop on it never wakes for
// nothing and never sleeps while a message waits.

// Marks a thread's queue as needing attention for something other than its messages
// (a library's own queue of events that the thread comes to take). Made on the thread
// whose queue it marks; Raise and Lower from any thread, without allocating. While any
// signal of a queue is raised, MessageQueueFd is readable and WaitMessage returns at
// once; the waker is not called, and DispatchPendingMessages does not lower it. The
// signal keeps the queue alive; once the thread has ended, raising changes nothing.
class SONVEL_API QueueSignal {
public:
    QueueSignal();
    ~QueueSignal();  // lowers it
    QueueSignal(const QueueSignal&) = delete;
    QueueSignal& operator=(const QueueSignal&) = delete;

    void Raise();
    void Lower();

private:
    std::shared_ptr<void> queue_;
    bool raised_ = false;  // guarded by the queue's lock
};

// Number of messages waiting for the calling thread (tests).
SONVEL_API int PendingMessageCount();

}  // namespace platform
