// A virtual wave-out device for tests. While installed it takes the place of the real
// devices: the test chooses which devices exist and what they report, plays the queued
// blocks forward by exact byte counts (no real time passes), reads back every byte
// played, and makes operations fail at the N-th call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sonvel/platform/export.h"
#include "sonvel/platform/types.h"
#include "sonvel/platform/wave_out.h"

namespace platform::virtual_audio {

struct Device {
    std::string name = "Virtual Output";
    std::uint16_t channels = 2;
    std::uint32_t support = 0;  // WAVECAPS_* bits, WAVECAPS_SYNC among them
    bool capsQueryFails = false;
    // True for formats the device refuses (format query and open); none by default.
    std::function<bool(const PCMWAVEFORMAT&)> refuses;
};

// Replaces the real devices by these (an empty list means no device at all) and
// clears every record and fault switch below.
SONVEL_API void Install(std::vector<Device> devices);
// Back to the real devices.
SONVEL_API void Uninstall();
SONVEL_API bool Installed();

// The n-th call from now (1 = the next one) of the operation fails with `code`; n = 0
// disarms. Each switch fires once.
SONVEL_API void FailOpenAt(int n, MMRESULT code = MMSYSERR_ALLOCATED);
SONVEL_API void FailPrepareAt(int n, MMRESULT code = MMSYSERR_NOMEM);
SONVEL_API void FailWriteAt(int n, MMRESULT code = MMSYSERR_ERROR);

// Plays up to `bytes` bytes of the queued blocks, in order; nothing while paused or
// closed. Each block played to its end gets WHDR_DONE and its notice is posted to the
// callback window (delivered by the next DispatchPendingMessages on the window's
// thread). Returns the number of bytes played. A queue waker that Play's notices run
// must not play or clear the record itself.
SONVEL_API std::size_t Play(std::size_t bytes);
// Plays every block queued now (not the ones written while their notices are
// handled). Returns the number of bytes played.
SONVEL_API std::size_t PlayQueued();

// Every byte played since Install, across opens and resets. The record and the call
// log below grow as they fill; clearing them keeps their room, so a test that clears
// them as it goes sees play allocate nothing.
SONVEL_API const std::vector<std::uint8_t>& Played();
SONVEL_API void ClearPlayed();

// Moves the device's byte count on without playing (for long-play tests).
SONVEL_API void AddToPosition(std::uint64_t bytes);

// The device operations that succeeded, in the order they were made since Install
// or the last ClearCallLog (format queries are not listed).
enum class Call { Open, Prepare, Unprepare, Write, Pause, Restart, Reset, Close };
SONVEL_API std::vector<Call> CallLog();
SONVEL_API void ClearCallLog();

struct State {
    bool open = false;
    bool paused = false;
    int deviceId = 0;
    PCMWAVEFORMAT format{};
    std::size_t queuedBlocks = 0;
    std::size_t queuedBytes = 0;
    std::uint64_t position = 0;  // what WaveOutGetPosition reports
    int opens = 0, closes = 0, queries = 0, prepares = 0, unprepares = 0, writes = 0;
    int pauses = 0, restarts = 0, resets = 0;
    int maxQueuedBlocks = 0;  // most blocks queued at once since Install
};
SONVEL_API State GetState();

}  // namespace platform::virtual_audio
