// Pull sessions: the caller's audio callback plays the part of the device. A pull
// copies what the blocks in flight hold, then pumps exactly as a device's block-done
// notices would make the owning thread do: finished blocks are taken back and
// refilled, finished plays retired.
#include <cstring>
#include <mutex>

#include "sonvel/platform/wave_out.h"
#include "sonvel/engine_state.h"
#include "sonvel/messages.h"

namespace sonvel {
namespace {

// Constant-initialised: taking it for the first time allocates nothing.
std::recursive_mutex g_pullLock;

}  // namespace

std::uint8_t SilenceOf(const PCMWAVEFORMAT& format) {
    return format.wBitsPerSample == 16 ? 0 : static_cast<std::uint8_t>(kSilence);
}

void SonvelLockPull() { g_pullLock.lock(); }
void SonvelUnlockPull() { g_pullLock.unlock(); }

std::size_t SonvelPull(HMixSession session, void* buffer, std::size_t bytes) {
    std::lock_guard lock(g_pullLock);
    CurrentSession = ValidateSession(session);
    if (session->pull == 0) RaiseError(msg::NotPullSession);
    if (buffer == nullptr && bytes > 0) RaiseError(msg::InvalidPointer);

    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t played = 0;
    if (session->active != 0 && session->waveOut != nullptr) {
        // A block pulled to its end is refilled before the next byte is taken, so the
        // stream never runs dry while anything is left to mix.
        bool stalled = false;
        while (played < bytes) {
            const std::size_t got =
                platform::WaveOutPull(session->waveOut, out + played, bytes - played);
            played += got;
            PumpBlocks();
            if (got == 0 && (stalled || InFlightHead == nullptr)) break;
            stalled = got == 0;
        }
    }
    if (played < bytes) std::memset(out + played, SilenceOf(session->format), bytes - played);
    return played;
}

}  // namespace sonvel
