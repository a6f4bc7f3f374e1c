// The output device: activation, the hidden callback window, the output blocks, the
// play clock, the pump that keeps the device fed, re-mixing and retiring plays.
#include <algorithm>
#include <string>

#include "sonvel/platform/clock.h"
#include "sonvel/platform/memory.h"
#include "sonvel/platform/sound.h"
#include "sonvel/platform/wave_out.h"
#include "sonvel/platform/window.h"
#include "sonvel/engine_state.h"
#include "sonvel/messages.h"

namespace sonvel {
namespace {

// The low word of an open's result is its error code.
constexpr platform::MMRESULT kResultCode = 0xFFFF;

StreamPos DeviceBytes(platform::HWAVEOUT device) {
    platform::MMTIME time{};
    time.wType = platform::TIME_BYTES;
    platform::WaveOutGetPosition(device, &time, sizeof(time));
    return static_cast<StreamPos>(time.u.cb);
}

// Stream bytes passed by the mixer after the block that the device never got: blocks
// it refused, whose sound is lost. The next block, or the mix position, lies that much
// beyond the block's end.
StreamPos LostAfter(const OutputBlock* block) {
    const MixSession* session = CurrentSession;
    const StreamPos next = block->next != nullptr ? block->next->startPos : session->mixPosition;
    return std::max<StreamPos>(0, next - (block->startPos + session->blockLength));
}

// A refused block is free again at once. With other blocks in flight the pump comes back
// for it; with none, no block-done notice would ever come, so mixing goes on into the
// next blocks before the failure is raised (a device that refuses as many blocks as the
// ring holds is given up on).
void FillFreeBlocks() {
    MixSession* session = CurrentSession;
    int refused = 0;
    for (;;) {
        try {
            if (!FillAndWriteBlock(TakeFreeBlock())) break;
        } catch (const ESonvelError&) {
            if (InFlightHead != nullptr || ++refused == session->blockCount) throw;
        }
    }
    if (refused > 0) RaiseError(msg::WriteBlock);
}

}  // namespace

void FillFreeBlocksPaused() {
    MixSession* session = CurrentSession;
    const bool pauseHere = InFlightHead == nullptr;
    if (pauseHere) platform::WaveOutPause(session->waveOut);
    try {
        FillFreeBlocks();
    } catch (...) {
        // What was written before the refused block must still play.
        if (pauseHere) platform::WaveOutRestart(session->waveOut);
        throw;
    }
    if (pauseHere) platform::WaveOutRestart(session->waveOut);
}

StreamPos AddOffset(StreamPos devicePosition, StreamPos offset) { return devicePosition + offset; }
StreamPos SubtractOffset(StreamPos devicePosition, StreamPos offset) {
    return devicePosition - offset;
}

StreamPos CurrentPlayPosition(platform::HWAVEOUT device, std::uint8_t goodWavePos) {
    MixSession* session = CurrentSession;
    StreamPos position = 0;
    // A pull session's only clock is the count of bytes pulled.
    if (goodWavePos == 1 || session->pull != 0) {
        const AdjustRoutine adjust = session->positionAdjust ? session->positionAdjust : AddOffset;
        position = adjust(DeviceBytes(device), session->positionOffset);
    } else {
        // Unsigned 32-bit difference: right across the clock's wrap.
        const std::uint32_t elapsed = platform::TimeGetTime() - session->timeBase;
        position = static_cast<StreamPos>(elapsed) * session->format.nAvgBytesPerSec / 1000;
        // Down to a whole frame (for 8-bit stereo: an odd count lowered by one).
        if (session->format.nBlockAlign >= 2) position -= position % session->format.nBlockAlign;
        position += session->timeSkip;
    }
    // Neither the device's count nor the time holds a refused block: once past the block
    // before one, the stream is that much further on.
    if (session == ActiveSession) {
        for (const OutputBlock* block = InFlightHead; block != nullptr; block = block->next) {
            if (position >= block->startPos + session->blockLength) position += LostAfter(block);
        }
    }
    // A 16-bit play starts on a whole frame even where the device's count does not stand
    // on one.
    if (SixteenBit(session)) position -= position % session->format.nBlockAlign;
    return position;
}

void SetPlayPosition(StreamPos position) {
    MixSession* session = CurrentSession;
    const StreamPos device = session->waveOut != nullptr ? DeviceBytes(session->waveOut) : 0;
    if (position > device) {
        session->positionOffset = position - device;
        session->positionAdjust = AddOffset;
    } else {
        session->positionOffset = device - position;
        session->positionAdjust = SubtractOffset;
    }
    const StreamPos elapsedMs = position * 1000 / session->format.nAvgBytesPerSec;
    session->timeBase = platform::TimeGetTime() - static_cast<std::uint32_t>(elapsedMs);
    session->timeSkip = 0;
    session->mixPosition = position;
}

void AdvanceClock(StreamPos bytes) {
    MixSession* session = CurrentSession;
    const StreamPos offset = (session->positionAdjust == SubtractOffset ? -session->positionOffset
                                                                        : session->positionOffset) +
                             bytes;
    session->positionOffset = offset > 0 ? offset : -offset;
    session->positionAdjust = offset > 0 ? AddOffset : SubtractOffset;
    session->timeSkip += bytes;
}

void ResetKeepingPosition(platform::HWAVEOUT device) {
    const StreamPos position = CurrentPlayPosition(device, CurrentSession->goodWavePos);
    platform::WaveOutReset(device);
    SetPlayPosition(position);
}

void AllocateBlocks(platform::HWAVEOUT device) {
    for (int n = 0; n < kMaxBlocks; ++n) {
        auto* block = static_cast<OutputBlock*>(
            platform::GlobalAllocLock(platform::GMEM_SHARE, sizeof(OutputBlock)));
        if (block == nullptr) {
            for (int k = n - 1; k >= 0; --k) {
                platform::GlobalUnlockFree(BlockTable[k]);
                BlockTable[k] = nullptr;
            }
            RaiseError(msg::OutOfMemory);
        }
        BlockTable[n] = block;
        block->header = WAVEHDR{};
        block->header.lpData = reinterpret_cast<char*>(block->samples);
        block->header.dwBufferLength = static_cast<std::uint32_t>(CurrentSession->blockLength);
        block->free = 1;
        block->startPos = 0;
        block->session = nullptr;
        block->next = nullptr;
    }
    for (OutputBlock* block : BlockTable) {
        const platform::MMRESULT result =
            platform::WaveOutPrepareHeader(device, &block->header, sizeof(WAVEHDR));
        if (result != 0) {
            FreeBlocks(device);
            RaiseError(std::string(msg::PrepareHeader) + std::to_string(result));
        }
        block->header.dwFlags |= platform::WHDR_DONE;
    }
}

void FreeBlocks(platform::HWAVEOUT device) {
    for (OutputBlock*& block : BlockTable) {
        if (block == nullptr) continue;
        platform::WaveOutUnprepareHeader(device, &block->header, sizeof(WAVEHDR));
        platform::GlobalUnlockFree(block);
        block = nullptr;
    }
}

namespace {

// The ring for a device just opened; if it cannot be had, the device (and the callback
// window, for a device session) is given back before the failure goes on.
void AllocateBlocksOrClose(MixSession* session) {
    try {
        AllocateBlocks(session->waveOut);
    } catch (...) {
        platform::WaveOutClose(session->waveOut);
        session->waveOut = nullptr;
        if (session->callbackWindow != nullptr) {
            platform::DestroyWindow(session->callbackWindow);
            session->callbackWindow = nullptr;
        }
        throw;
    }
}

}  // namespace

void OpenDevice() {
    MixSession* session = CurrentSession;
    if (session->waveOut != nullptr) return;

    if (session->pull != 0) {
        // No window: the puller pumps, and no notice ever comes.
        const platform::MMRESULT result =
            platform::WaveOutOpenPull(&session->waveOut, &session->format);
        if (result != 0) {
            session->waveOut = nullptr;
            RaiseError(std::string(msg::OpenDevice) + std::to_string(result & kResultCode));
        }
        AllocateBlocksOrClose(session);
        return;
    }

    session->callbackWindow =
        platform::CreateWindowEx(0, kCallbackWindowClass, "", platform::WS_DISABLED, 0, 0, 0, 0,
                                 nullptr, 0, nullptr, nullptr);
    if (session->callbackWindow == nullptr) RaiseError(msg::CreateWindow);

    const platform::MMRESULT result =
        platform::WaveOutOpen(&session->waveOut, session->deviceId, &session->format,
                              session->callbackWindow, 0, platform::CALLBACK_WINDOW);
    if ((result & kResultCode) != 0) {
        session->waveOut = nullptr;
        platform::DestroyWindow(session->callbackWindow);
        session->callbackWindow = nullptr;
        RaiseError(std::string(msg::OpenDevice) + std::to_string(result & kResultCode));
    }

    AllocateBlocksOrClose(session);
}

void CloseDevice(MixSession* session) {
    if (!session->active || session->waveOut == nullptr) return;
    ResetKeepingPosition(session->waveOut);
    ReleaseAllBlocks();
    FreeBlocks(session->waveOut);
    platform::WaveOutClose(session->waveOut);
    session->waveOut = nullptr;
    // Block-done notices the reset queued die with the window.
    if (session->callbackWindow != nullptr) platform::DestroyWindow(session->callbackWindow);
    session->callbackWindow = nullptr;
}

bool FillAndWriteBlock(OutputBlock* block) {
    if (block == nullptr) return false;
    if (!FillBlock(block)) {
        MarkBlockFree(block);
        return false;
    }
    AppendBlock(block);
    if (!WriteBlock(block)) RaiseError(msg::WriteBlock);
    return true;
}

bool WriteBlock(OutputBlock* block) {
    MixSession* session = CurrentSession;
    if (platform::WaveOutWrite(session->waveOut, &block->header, sizeof(WAVEHDR)) == 0) return true;
    // With no block written before it, the device is already where the loss begins (or
    // starts there); otherwise the clock takes the loss once the block before has played.
    if (block == InFlightHead) AdvanceClock(session->blockLength);
    MarkBlockFree(block);
    UnlinkBlock(block);
    return false;
}

void SonvelActivate(HMixSession session, bool activate) {
    CurrentSession = ValidateSession(session);
    if (activate) {
        if (ActiveSession != nullptr) {
            if (ActiveSession == session) return;
            RaiseError(msg::DeviceTaken);
        }
        ActiveSession = session;
        // A sound of the simple sound service may be holding the output device; stop it
        // so that the device can be opened for mixing.
        platform::SndPlaySound(nullptr, 0);
        try {
            OpenDevice();
        } catch (...) {
            // Give up the claim so that the same session can try again.
            ActiveSession = nullptr;
            throw;
        }
        session->active = 1;
        SetPlayPosition(session->mixPosition);
        // Plays that end where the stream resumes are over (a time clock may have run
        // ahead of the device); nothing mixed, no pump would ever retire them.
        RetireFinished();
        FillFreeBlocks();
    } else {
        if (session->active) {
            session->mixPosition = CurrentPlayPosition(session->waveOut, session->goodWavePos);
            // Plays heard to their end in a block the device has not finished get no
            // block-done notice before the reset drops it.
            if (session->waveOut != nullptr) RetireFinished();
        }
        CloseDevice(session);
        session->active = 0;
        if (ActiveSession == session) ActiveSession = nullptr;
    }
}

void PumpBlocks() {
    // A notice with no session holding the device changes nothing, not even the current session.
    if (ActiveSession == nullptr || ActiveSession->waveOut == nullptr) return;
    CurrentSession = ActiveSession;

    OutputBlock* block = InFlightHead;
    while (block != nullptr) {
        SONVEL_ASSERT(block->free == 0);
        if ((block->header.dwFlags & platform::WHDR_DONE) != 0) {
            // Played: the bytes lost behind it are now part of the clock's offset.
            AdvanceClock(LostAfter(block));
            UnlinkBlock(block);
            MarkBlockFree(block);
            block = InFlightHead;
        } else {
            block = block->next;
        }
    }
    RetireFinished();
    FillFreeBlocks();
}

platform::LRESULT CallbackWindowProc(HWND window, platform::UINT message, platform::WPARAM wParam,
                                     platform::LPARAM lParam) {
    if (message == platform::MM_WOM_DONE) {
        PumpBlocks();
        return 0;
    }
    return platform::DefWindowProc(window, message, wParam, lParam);
}

void ShiftAfterMixed(PlayEntry* entry) {
    MixSession* session = CurrentSession;
    const PlayEntry* before = nullptr;
    for (const PlayEntry* e = session->channels[entry->params.channel]; e != nullptr && e != entry;
         e = e->next) {
        before = e;
    }
    // Each end follows from the new start: an endless play stays endless, one behind
    // an endless play never starts, and a play moved back keeps its length.
    for (; entry != nullptr; before = entry, entry = entry->next) {
        entry->startPos = before != nullptr ? std::max(session->mixPosition, before->endPos)
                                            : session->mixPosition;
        entry->endPos = EndOf(entry);
    }
}

void RemixShift(StreamPos /*position*/, PlayEntry* entry) {
    if (entry != nullptr) ShiftAfterMixed(entry);
    PumpBlocks();
}

void RemixPlaced(PlayEntry* const moved[kChannelCount], PlayEntry* last) {
    MixSession* session = CurrentSession;
    if (session->remix != RemixShift) {
        session->remix(last->startPos, last);
        return;
    }
    // Every play of the batch that starts inside mixed output moves, not only the
    // last one placed, and all of them before the pump mixes any.
    for (int ch = 0; ch < kChannelCount; ++ch) {
        if (moved[ch] != nullptr) ShiftAfterMixed(moved[ch]);
    }
    PumpBlocks();
}

// Mixes again from the play position, whatever position the change begins at: from
// later on, the sound the other channels have in flight up to there would be dropped
// by the reset; from earlier, sound already heard would be played again. Either way
// the clock would part from the stream.
void RemixRewrite(StreamPos /*position*/, PlayEntry* /*entry*/) {
    MixSession* session = CurrentSession;
    const StreamPos played = CurrentPlayPosition(session->waveOut, session->goodWavePos);
    session->mixPosition = played;
    ReleaseAllBlocks();

    for (OutputBlock* block = TakeFreeBlock(); block != nullptr; block = TakeFreeBlock()) {
        if (!FillBlock(block)) {
            MarkBlockFree(block);
            break;
        }
        AppendBlock(block);
    }

    // The first re-mixed byte is the first the device plays after the reset.
    const StreamPos mixed = session->mixPosition;
    platform::WaveOutReset(session->waveOut);
    SetPlayPosition(played);
    session->mixPosition = mixed;

    platform::WaveOutPause(session->waveOut);
    // A refused block's sound is lost, but the blocks after it are still written and the
    // device restarted before the failure is raised: stopping there would leave the device
    // paused with blocks that never come back, silent for good.
    bool refused = false;
    for (OutputBlock* block = InFlightHead; block != nullptr;) {
        OutputBlock* next = block->next;
        if (!WriteBlock(block)) refused = true;
        block = next;
    }
    platform::WaveOutRestart(session->waveOut);
    if (refused) RaiseError(msg::WriteBlock);
}

void ResetIdlePosition() {
    MixSession* session = CurrentSession;
    if (InFlightHead != nullptr) return;
    for (PlayEntry* channel : session->channels) {
        if (channel != nullptr && channel != ClosedChannel()) return;
    }
    RebaseChannelMix(session->mixPosition);
    SetPlayPosition(0);
}

void RetireFinished() {
    MixSession* session = CurrentSession;
    // Always the device's own count, whatever goodWavePos says: the end-of-play message
    // promises the sound was heard, and the clock estimate can run ahead of a device that
    // started late or stalled (an entry retired early would also vanish from a re-mix).
    const StreamPos played = CurrentPlayPosition(session->waveOut, 1);
    for (int i = 0; i < kChannelCount; ++i) {
        // A paused channel's plays wait for it, however far the device has played.
        if (session->channels[i] == ClosedChannel() || session->mix[i].paused) continue;
        while (session->channels[i] != nullptr && played >= session->channels[i]->endPos) {
            PlayEntry* entry = session->channels[i];
            session->channels[i] = entry->next;
            if ((entry->params.flags & PlayNotifyQueue) != 0) {
                QueueNotice(i, entry->wave,
                            reinterpret_cast<std::uintptr_t>(entry->params.notifyWindow));
            } else if (entry->params.notifyWindow != nullptr) {
                platform::PostMessage(entry->params.notifyWindow, SonvelEndOfPlay,
                                      static_cast<platform::WPARAM>(i),
                                      reinterpret_cast<platform::LPARAM>(entry->wave));
            }
            ReturnEntry(entry);
        }
    }
    FlushFadedChannels(played);
}

}  // namespace sonvel
