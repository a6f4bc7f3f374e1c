// The session's queue of end-of-play notices, for programs without windows. Filled by
// the pump (on whichever thread pumps or pulls) and emptied by SonvelTakeNotice; a
// fixed ring, so that queuing on the sound path never allocates.
#include <mutex>

#include "sonvel/platform/window.h"
#include "sonvel/engine_state.h"
#include "sonvel/messages.h"

namespace sonvel {
namespace {

struct NoticeQueue {
    std::mutex mutex;
    SonvelNotice ring[kNoticeCapacity] = {};
    int head = 0;
    int count = 0;
    platform::QueueSignal* signal = nullptr;  // of the thread that asked first
};

// Constant-initialised, so the first notice from an audio thread allocates nothing.
NoticeQueue g_notices;

}  // namespace

void AttachNoticeSignal() {
    std::lock_guard lock(g_notices.mutex);
    if (g_notices.signal != nullptr) return;
    g_notices.signal = new platform::QueueSignal;
    if (g_notices.count > 0) g_notices.signal->Raise();
}

void QueueNotice(std::int32_t channel, WaveRecord* wave, std::uintptr_t value) {
    std::lock_guard lock(g_notices.mutex);
    if (g_notices.count == kNoticeCapacity) return;
    g_notices.ring[(g_notices.head + g_notices.count) % kNoticeCapacity] = {channel, wave, value};
    ++g_notices.count;
    if (g_notices.signal != nullptr) g_notices.signal->Raise();
}

void ClearNotices() {
    platform::QueueSignal* signal = nullptr;
    {
        std::lock_guard lock(g_notices.mutex);
        g_notices.head = 0;
        g_notices.count = 0;
        signal = g_notices.signal;
        g_notices.signal = nullptr;
    }
    delete signal;  // lowers it
}

bool SonvelTakeNotice(HMixSession session, SonvelNotice* notice) {
    ValidateSession(session);
    if (notice == nullptr) RaiseError(msg::InvalidPointer);
    std::lock_guard lock(g_notices.mutex);
    if (g_notices.count == 0) return false;
    *notice = g_notices.ring[g_notices.head];
    g_notices.head = (g_notices.head + 1) % kNoticeCapacity;
    --g_notices.count;
    if (g_notices.count == 0 && g_notices.signal != nullptr) g_notices.signal->Lower();
    return true;
}

}  // namespace sonvel
