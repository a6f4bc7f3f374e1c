#include "sonvel/platform/window.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <pthread.h>
#endif

#include "sonvel/platform/module.h"
#include "sonvel/platform/os.h"
#include "sonvel/platform/test_hooks.h"
#include "sonvel/platform/text_compare.h"
#include "sonvel/platform/window_detail.h"

namespace platform {
namespace {

constexpr std::uint32_t kErrorInvalidParameter = 87;
constexpr std::uint32_t kErrorClassDoesNotExist = 1411;
constexpr std::uint32_t kErrorClassHasWindows = 1412;

// A dispatch also delivers messages that arrive while it runs, but only this many
// beyond those already waiting when it began. A procedure that keeps posting to itself
// thus cannot hold one call forever; what is left stays queued and the thread's waker
// is called again so that its event loop comes back for it after its other work.
constexpr int kLateArrivalAllowance = 256;

// Slots a thread's queue starts with: far more than the notices of a device's blocks
// in flight, so that the device threads' posts find room without allocating.
constexpr std::size_t kInitialQueueSlots = 64;

using window_detail::DeliveryAction;
using Waker = std::shared_ptr<const std::function<void()>>;

struct QueuedMessage {
    HWND window = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::function<void()> beforeDelivery;
    DeliveryAction action;
};

// The messages waiting for a thread, oldest first. A ring that doubles when full and
// never shrinks: a post allocates only when more messages wait than ever before, and
// none is ever lost for want of room.
class MessageRing {
public:
    explicit MessageRing(std::size_t capacity) : slots_(capacity) {}

    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }

    void push_back(QueuedMessage&& message) {
        if (count_ == slots_.size()) Grow();
        slots_[Index(count_)] = std::move(message);
        ++count_;
    }

    // Moves the oldest message out.
    QueuedMessage take_front() {
        QueuedMessage front = std::move(slots_[head_]);
        slots_[head_] = QueuedMessage{};
        head_ = Index(1);
        --count_;
        return front;
    }

    // Moves every message `drop` selects into `dropped`; the others keep their order.
    template <typename Predicate>
    void Extract(Predicate drop, std::vector<QueuedMessage>& dropped) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < count_; ++i) {
            QueuedMessage& m = slots_[Index(i)];
            if (drop(m)) {
                dropped.push_back(std::move(m));
                m = QueuedMessage{};
                continue;
            }
            if (kept != i) {
                slots_[Index(kept)] = std::move(m);
                m = QueuedMessage{};
            }
            ++kept;
        }
        count_ = kept;
    }

private:
    std::size_t Index(std::size_t offset) const { return (head_ + offset) & (slots_.size() - 1); }

    void Grow() {
        std::vector<QueuedMessage> bigger(slots_.size() * 2);
        for (std::size_t i = 0; i < count_; ++i) bigger[i] = std::move(slots_[Index(i)]);
        slots_.swap(bigger);
        head_ = 0;
    }

    std::vector<QueuedMessage> slots_;  // a power of two of them
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

// One per thread that owns windows or dispatches. Shared with that thread's windows so
// that a post racing with the thread's exit still has somewhere to go.
struct MessageQueue {
    std::mutex mutex;
    std::condition_variable arrived;
    MessageRing messages{kInitialQueueSlots};
    Waker waker;
    int wakerCallsInFlight = 0;
    std::condition_variable wakerIdle;
    // The wake-up (a descriptor, or a Win32 event), once asked for: readable or
    // signalled exactly while `raised`, which holds while messages wait or a QueueSignal
    // is raised.
    os::Signal signal = os::kNoSignal;
    bool raised = false;
    int raisedSignals = 0;

    bool WaitingLocked() const { return !messages.empty() || raisedSignals > 0; }

    // Caller holds the mutex.
    void RaiseLocked() {
        if (signal == os::kNoSignal || raised) return;
        raised = os::RaiseSignal(signal);
    }
    void ClearLocked() {
        if (signal == os::kNoSignal || !raised || raisedSignals > 0) return;
        raised = !os::LowerSignal(signal);
    }
    void CloseLocked() {
        if (signal != os::kNoSignal) os::CloseSignal(signal);
        signal = os::kNoSignal;
        raised = false;
    }
    // Made on first call; raised at once when messages already wait.
    os::Signal OpenLocked() {
        if (signal == os::kNoSignal) {
            signal = os::OpenSignal();
            if (WaitingLocked()) RaiseLocked();
        }
        return signal;
    }
};

struct ClassRecord {
    WNDPROC procedure = nullptr;
    HINSTANCE instance = nullptr;
    std::uint16_t atom = 0;
    int windows = 0;
};

struct WindowRecord {
    WNDPROC procedure = nullptr;
    std::string className;
    std::shared_ptr<MessageQueue> queue;
};

// Lock order: the registry's mutex before a queue's mutex, never the other way.
struct Registry {
    std::mutex mutex;
    std::map<std::string, ClassRecord, CaseInsensitiveLess> classes;
    std::unordered_map<std::uint64_t, WindowRecord> windows;
    std::uint64_t nextWindowId = 1;
    std::uint16_t nextAtom = 0xC000;
    std::atomic<std::uint32_t> classFailureCode{0};
    std::atomic<bool> classFailureWithoutCode{false};
    std::atomic<bool> creationFailure{false};
};

// Never destroyed: windows may be destroyed from other objects' destructors at exit.
Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

// Window handles are ids, never addresses, and ids are never reused: a message still
// queued for a destroyed window can never reach a newer one.
constexpr unsigned kHandleShift = 4;

HWND HandleFromId(std::uint64_t id) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(id << kHandleShift));
}

std::uint64_t IdFromHandle(HWND window) {
    const auto value = reinterpret_cast<std::uintptr_t>(window);
    if (value == 0 || (value & ((1u << kHandleShift) - 1)) != 0) return 0;
    return value >> kHandleShift;
}

// Caller holds the registry's mutex.
WindowRecord* FindWindowLocked(Registry& registry, HWND window) {
    const std::uint64_t id = IdFromHandle(window);
    if (id == 0) return nullptr;
    const auto it = registry.windows.find(id);
    return it == registry.windows.end() ? nullptr : &it->second;
}

WNDPROC LiveProcedure(HWND window) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    const WindowRecord* record = FindWindowLocked(registry, window);
    return record ? record->procedure : nullptr;
}

void DestroyWindowsOwnedBy(const MessageQueue* queue);
// `threadEnding`: called as the thread ends, when no waker can be running on it (and
// its thread-local records may be gone).
void ReplaceWaker(MessageQueue& queue, Waker waker, bool threadEnding = false);

// The calling thread's queue, made on first use. When the thread ends, its windows go
// with it (nothing could dispatch to them any more) and its waker is cleared.
class ThreadQueue {
public:
    ~ThreadQueue() {
        if (!queue_) return;
        DestroyWindowsOwnedBy(queue_.get());
        ReplaceWaker(*queue_, {}, true);
        std::lock_guard lock(queue_->mutex);
        queue_->CloseLocked();
    }
    const std::shared_ptr<MessageQueue>& Get() {
        if (!queue_) queue_ = std::make_shared<MessageQueue>();
        return queue_;
    }

private:
    std::shared_ptr<MessageQueue> queue_;
};

#ifdef _WIN32
// mingw may free a thread_local object's storage before its destructor runs at thread
// exit; a thread key's destructor is handed its value instead, so nothing freed is read.
ThreadQueue& CurrentThreadQueue() {
    static const pthread_key_t key = [] {
        pthread_key_t made{};
        pthread_key_create(&made, [](void* queue) { delete static_cast<ThreadQueue*>(queue); });
        return made;
    }();
    auto* queue = static_cast<ThreadQueue*>(pthread_getspecific(key));
    if (queue == nullptr) {
        queue = new ThreadQueue;
        pthread_setspecific(key, queue);
    }
    return *queue;
}
#else
thread_local ThreadQueue threadQueue;
ThreadQueue& CurrentThreadQueue() { return threadQueue; }
#endif

// Queues whose waker this thread is running right now (a waker may itself replace the
// waker; it must not then wait for its own call to end). Plain arrays: they must still
// be usable while the thread's other thread-local objects are being destroyed.
constexpr int kMaxNestedWakers = 8;
thread_local const MessageQueue* wakersRunningHere[kMaxNestedWakers];
thread_local int wakerDepth = 0;

int OwnWakerCalls(const MessageQueue* queue) {
    const int recorded = std::min(wakerDepth, kMaxNestedWakers);
    return static_cast<int>(std::count(wakersRunningHere, wakersRunningHere + recorded, queue));
}

// Runs a waker copied under the queue's lock, which counted the call as in flight.
void RunWaker(MessageQueue& queue, const Waker& waker) {
    struct Finish {
        MessageQueue& queue;
        ~Finish() {
            --wakerDepth;
            {
                std::lock_guard lock(queue.mutex);
                --queue.wakerCallsInFlight;
            }
            queue.wakerIdle.notify_all();
        }
    };
    if (wakerDepth < kMaxNestedWakers) wakersRunningHere[wakerDepth] = &queue;
    ++wakerDepth;
    Finish finish{queue};
    (*waker)();
}

// Once this returns, the previous waker is not running on another thread and will not
// be called again, so whatever it refers to may go away.
void ReplaceWaker(MessageQueue& queue, Waker waker, bool threadEnding) {
    Waker previous;
    {
        std::unique_lock lock(queue.mutex);
        previous = std::exchange(queue.waker, std::move(waker));
        const int ownCalls = threadEnding ? 0 : OwnWakerCalls(&queue);
        queue.wakerIdle.wait(lock, [&] { return queue.wakerCallsInFlight <= ownCalls; });
    }
    // `previous` is destroyed here, outside the lock.
}

void DropMessagesFor(MessageQueue& queue, HWND window, std::vector<QueuedMessage>& dropped) {
    std::lock_guard lock(queue.mutex);
    queue.messages.Extract([window](const QueuedMessage& m) { return m.window == window; },
                           dropped);
    if (queue.messages.empty()) queue.ClearLocked();
}

void DestroyWindowsOwnedBy(const MessageQueue* queue) {
    std::vector<HWND> owned;
    {
        Registry& registry = TheRegistry();
        std::lock_guard lock(registry.mutex);
        for (const auto& [id, record] : registry.windows) {
            if (record.queue.get() == queue) owned.push_back(HandleFromId(id));
        }
    }
    for (HWND window : owned) DestroyWindow(window);
}

bool Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
          std::function<void()> beforeDelivery, DeliveryAction action) {
    std::shared_ptr<MessageQueue> queue;
    Waker waker;
    {
        Registry& registry = TheRegistry();
        std::lock_guard registryLock(registry.mutex);
        const WindowRecord* record = FindWindowLocked(registry, window);
        if (record == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        queue = record->queue;
        // Queued under the registry's lock so that DestroyWindow, which drops the
        // window's messages under the same lock, cannot miss this one.
        std::lock_guard queueLock(queue->mutex);
        queue->messages.push_back(
            {window, message, wParam, lParam, std::move(beforeDelivery), std::move(action)});
        queue->RaiseLocked();
        if (queue->waker) {
            waker = queue->waker;
            ++queue->wakerCallsInFlight;
        }
    }
    queue->arrived.notify_all();
    if (waker) RunWaker(*queue, waker);
    return true;
}

// Once the queue is found empty the descriptor stops being readable.
bool TakeNext(MessageQueue& queue, QueuedMessage& next) {
    std::lock_guard lock(queue.mutex);
    if (queue.messages.empty()) {
        queue.ClearLocked();
        return false;
    }
    next = queue.messages.take_front();
    return true;
}

// The window may be destroyed by anything that runs before its procedure does,
// including the message's own action (a DeliveryAction never destroys windows).
bool Deliver(QueuedMessage& message) {
    WNDPROC procedure = LiveProcedure(message.window);
    if (procedure == nullptr) return false;
    const DeliveryAction& action = message.action;
    if (action.run != nullptr) {
        if (const std::shared_ptr<void> target = action.target.lock())
            action.run(target.get(), action.a, action.b);
    }
    if (message.beforeDelivery) {
        message.beforeDelivery();
        procedure = LiveProcedure(message.window);
        if (procedure == nullptr) return false;
    }
    procedure(message.window, message.message, message.wParam, message.lParam);
    return true;
}

}  // namespace

std::uint16_t RegisterClass(const WNDCLASS& windowClass) {
    Registry& registry = TheRegistry();
    if (registry.classFailureWithoutCode.load()) {
        SetLastError(0);
        return 0;
    }
    if (const std::uint32_t code = registry.classFailureCode.load()) {
        SetLastError(code);
        return 0;
    }
    if (windowClass.lpszClassName == nullptr || windowClass.lpszClassName[0] == '\0' ||
        windowClass.lpfnWndProc == nullptr) {
        SetLastError(kErrorInvalidParameter);
        return 0;
    }
    std::lock_guard lock(registry.mutex);
    if (registry.classes.count(windowClass.lpszClassName) != 0) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    const std::uint16_t atom = registry.nextAtom;
    registry.nextAtom = atom == 0xFFFF ? 0xC000 : static_cast<std::uint16_t>(atom + 1);
    registry.classes.emplace(windowClass.lpszClassName,
                             ClassRecord{windowClass.lpfnWndProc, windowClass.hInstance, atom, 0});
    return atom;
}

bool UnregisterClass(const char* className, HINSTANCE /*instance*/) {
    if (className == nullptr) {
        SetLastError(kErrorClassDoesNotExist);
        return false;
    }
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    const auto it = registry.classes.find(className);
    if (it == registry.classes.end()) {
        SetLastError(kErrorClassDoesNotExist);
        return false;
    }
    if (it->second.windows > 0) {
        SetLastError(kErrorClassHasWindows);
        return false;
    }
    registry.classes.erase(it);
    return true;
}

HWND CreateWindowEx(std::uint32_t /*exStyle*/, const char* className, const char* /*title*/,
                    std::uint32_t /*style*/, int /*x*/, int /*y*/, int /*width*/, int /*height*/,
                    HWND /*parent*/, std::uintptr_t /*menu*/, HINSTANCE /*instance*/,
                    void* /*param*/) {
    Registry& registry = TheRegistry();
    if (registry.creationFailure.load()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (className == nullptr) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    std::shared_ptr<MessageQueue> queue = CurrentThreadQueue().Get();
    std::lock_guard lock(registry.mutex);
    const auto it = registry.classes.find(className);
    if (it == registry.classes.end()) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    const std::uint64_t id = registry.nextWindowId++;
    registry.windows.emplace(id, WindowRecord{it->second.procedure, it->first, std::move(queue)});
    ++it->second.windows;
    return HandleFromId(id);
}

bool DestroyWindow(HWND window) {
    std::vector<QueuedMessage> dropped;  // their actions are destroyed outside the locks
    Registry& registry = TheRegistry();
    {
        std::lock_guard lock(registry.mutex);
        const std::uint64_t id = IdFromHandle(window);
        const auto it = id == 0 ? registry.windows.end() : registry.windows.find(id);
        if (it == registry.windows.end()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        const std::shared_ptr<MessageQueue> queue = it->second.queue;
        const auto cls = registry.classes.find(it->second.className);
        if (cls != registry.classes.end()) --cls->second.windows;
        registry.windows.erase(it);
        DropMessagesFor(*queue, window, dropped);
    }
    return true;
}

bool IsWindow(HWND window) { return LiveProcedure(window) != nullptr; }

LRESULT DefWindowProc(HWND /*window*/, UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) {
    return 0;
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const WNDPROC procedure = LiveProcedure(window);
    if (procedure == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return procedure(window, message, wParam, lParam);
}

bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Post(window, message, wParam, lParam, {}, {});
}

bool PostMessageWithAction(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                           std::function<void()> beforeDelivery) {
    return Post(window, message, wParam, lParam, std::move(beforeDelivery), {});
}

namespace window_detail {

bool PostMessageWithAction(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                           DeliveryAction action) {
    return Post(window, message, wParam, lParam, {}, std::move(action));
}

}  // namespace window_detail

int DispatchPendingMessages() {
    const std::shared_ptr<MessageQueue> queue = CurrentThreadQueue().Get();
    // However the call ends (the queue drained, the allowance used up, a procedure
    // raising), the descriptor is left readable exactly when messages still wait.
    struct QuietWhenDrained {
        MessageQueue& queue;
        ~QuietWhenDrained() {
            std::lock_guard lock(queue.mutex);
            if (queue.messages.empty()) queue.ClearLocked();
        }
    } quietWhenDrained{*queue};
    int budget = 0;
    QueuedMessage next;
    {
        // The budget is counted and the first message taken under one lock.
        std::lock_guard lock(queue->mutex);
        budget = static_cast<int>(std::min<std::size_t>(queue->messages.size(), 1u << 20)) +
                 kLateArrivalAllowance;
        if (queue->messages.empty()) {
            queue->ClearLocked();
            return 0;
        }
        next = queue->messages.take_front();
    }
    int delivered = 0;
    int taken = 0;
    for (bool have = true; have; have = taken < budget && TakeNext(*queue, next)) {
        ++taken;
        if (Deliver(next)) ++delivered;
        next = QueuedMessage{};
    }
    if (taken < budget) return delivered;  // drained; later posts wake the loop themselves
    Waker waker;
    {
        std::lock_guard lock(queue->mutex);
        if (!queue->messages.empty() && queue->waker) {
            waker = queue->waker;
            ++queue->wakerCallsInFlight;
        }
    }
    if (waker) RunWaker(*queue, waker);
    return delivered;
}

bool WaitMessage(int timeoutMs) {
    const std::shared_ptr<MessageQueue> queue = CurrentThreadQueue().Get();
    std::unique_lock lock(queue->mutex);
    const auto waiting = [&] { return queue->WaitingLocked(); };
    if (timeoutMs < 0) {
        queue->arrived.wait(lock, waiting);
        return true;
    }
    return queue->arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), waiting);
}

void SetQueueWaker(std::function<void()> waker) {
    ReplaceWaker(*CurrentThreadQueue().Get(),
                 waker ? std::make_shared<const std::function<void()>>(std::move(waker)) : nullptr);
}

#ifdef _WIN32
void* MessageQueueEvent() {
    MessageQueue& queue = *CurrentThreadQueue().Get();
    std::lock_guard lock(queue.mutex);
    const os::Signal signal = queue.OpenLocked();
    return signal == os::kNoSignal ? nullptr : reinterpret_cast<void*>(signal);
}
#else
int MessageQueueFd() {
    MessageQueue& queue = *CurrentThreadQueue().Get();
    std::lock_guard lock(queue.mutex);
    return static_cast<int>(queue.OpenLocked());
}
#endif

QueueSignal::QueueSignal() : queue_(CurrentThreadQueue().Get()) {}

QueueSignal::~QueueSignal() { Lower(); }

void QueueSignal::Raise() {
    auto& queue = *static_cast<MessageQueue*>(queue_.get());
    {
        std::lock_guard lock(queue.mutex);
        if (raised_) return;
        raised_ = true;
        ++queue.raisedSignals;
        queue.RaiseLocked();
    }
    queue.arrived.notify_all();
}

void QueueSignal::Lower() {
    auto& queue = *static_cast<MessageQueue*>(queue_.get());
    std::lock_guard lock(queue.mutex);
    if (!raised_) return;
    raised_ = false;
    --queue.raisedSignals;
    if (queue.messages.empty()) queue.ClearLocked();
}

int PendingMessageCount() {
    const std::shared_ptr<MessageQueue> queue = CurrentThreadQueue().Get();
    std::lock_guard lock(queue->mutex);
    return static_cast<int>(queue->messages.size());
}

namespace test_hooks {

void FailClassRegistration(std::uint32_t errorCode) {
    TheRegistry().classFailureCode.store(errorCode);
}

void FailClassRegistrationWithoutCode(bool fail) {
    TheRegistry().classFailureWithoutCode.store(fail);
}

void FailWindowCreation(bool fail) { TheRegistry().creationFailure.store(fail); }

int LiveWindows() {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    return static_cast<int>(registry.windows.size());
}

}  // namespace test_hooks

}  // namespace platform
