// The wave-out device: count and capabilities, open with window notification (or a
// format query), prepare, write, pause, restart, reset, byte position, close.
//
// Blocks play in the order written. A block's bytes are copied when it is written, so
// the caller may rewrite its buffer at once without changing what is heard. When a
// block has been played its header gets WHDR_DONE and MM_WOM_DONE (lParam = the
// header) is posted to the callback window; the flag is set on the window's own thread
// just before that notice is delivered, so the caller never shares the header with the
// device thread. Reset hands every queued block back at once (WHDR_DONE set before
// it returns, one notice each) and restarts the byte count at 0.
//
// Two backends: the real one over SDL 2, and a virtual device for tests
// (platform/virtual_wave_out.h) that replaces it while installed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sonvel/platform/export.h"
#include "sonvel/platform/types.h"

namespace platform {

constexpr int WAVE_MAPPER = -1;
constexpr std::uint32_t WAVE_FORMAT_QUERY = 0x0001;
constexpr std::uint32_t CALLBACK_WINDOW = 0x00010000;
constexpr UINT MM_WOM_DONE = 0x3BD;

constexpr std::uint32_t WAVECAPS_PITCH = 0x0001;
constexpr std::uint32_t WAVECAPS_PLAYBACKRATE = 0x0002;
constexpr std::uint32_t WAVECAPS_VOLUME = 0x0004;
constexpr std::uint32_t WAVECAPS_LRVOLUME = 0x0008;
constexpr std::uint32_t WAVECAPS_SYNC = 0x0010;
constexpr std::uint32_t WAVECAPS_SAMPLEACCURATE = 0x0020;

// Product name of device 0 (and of WAVE_MAPPER): the system's default output.
inline constexpr const char* kDefaultOutputName = "Default Output";

struct WAVEOUTCAPS {
    char szPname[32];  // product name, at most 31 characters and a NUL
    std::uint16_t wChannels;
    std::uint32_t dwSupport;
};

constexpr std::uint32_t TIME_MS = 0x0001;
constexpr std::uint32_t TIME_BYTES = 0x0004;

// Position record. The byte count is 64 bits wide so that it does not wrap in any
// realistic time of continuous play.
struct MMTIME {
    std::uint32_t wType;
    union {
        std::uint32_t ms;
        std::uint64_t cb;
    } u;
};

// Number of output devices: 0 when no output can be opened at all.
SONVEL_API std::uint32_t WaveOutGetNumDevs();

// Fills `caps` with the device's product name, channel count and WAVECAPS_* bits.
// 0 = filled. Device 0 and WAVE_MAPPER are the default output.
SONVEL_API MMRESULT WaveOutGetDevCaps(int deviceId, WAVEOUTCAPS* caps, std::uint32_t capsSize);

// With CALLBACK_WINDOW: opens the device for `format` and stores the handle; notices
// go to `callback`. With WAVE_FORMAT_QUERY: only asks whether the device can play the
// format (0 = yes); nothing opens and `device` may be null.
SONVEL_API MMRESULT WaveOutOpen(HWAVEOUT* device, int deviceId, const PCMWAVEFORMAT* format,
                                HWND callback, std::uintptr_t instance, std::uint32_t flags);

// Every call below returns 0 on success, MMSYSERR_INVALHANDLE for a device that is not
// open and MMSYSERR_INVALPARAM for a null or short header.
// Marks the header WHDR_PREPARED, which WaveOutWrite requires.
SONVEL_API MMRESULT WaveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header,
                                         std::uint32_t headerSize);
// Clears WHDR_PREPARED; WAVERR_STILLPLAYING while the block is queued.
SONVEL_API MMRESULT WaveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header,
                                           std::uint32_t headerSize);
// Clears WHDR_DONE and queues a copy of the header's dwBufferLength bytes;
// WAVERR_UNPREPARED for a header that is not prepared.
SONVEL_API MMRESULT WaveOutWrite(HWAVEOUT device, WAVEHDR* header, std::uint32_t headerSize);
// Pause holds playing (queued blocks stay queued); Restart resumes it.
SONVEL_API MMRESULT WaveOutPause(HWAVEOUT device);
SONVEL_API MMRESULT WaveOutRestart(HWAVEOUT device);
// Stops playing and hands every queued block back (see above).
SONVEL_API MMRESULT WaveOutReset(HWAVEOUT device);
// Bytes played since open or the last reset, in time->u.cb (type TIME_BYTES).
SONVEL_API MMRESULT WaveOutGetPosition(HWAVEOUT device, MMTIME* time, std::uint32_t timeSize);
// Closes the device; WAVERR_STILLPLAYING while blocks are queued (reset first).
SONVEL_API MMRESULT WaveOutClose(HWAVEOUT device);

// A pull device has no output of its own and no thread: its caller takes what it
// plays, with WaveOutPull, and every call above works on it as on any device (written
// blocks are copied, the byte count is what was pulled). It posts no notices: a block
// pulled to its end gets WHDR_DONE before WaveOutPull returns, on the pulling thread,
// so the pulling thread and the thread that writes the headers must not run at once
// (the caller keeps them apart with a lock of its own). Any playable PCM format.
SONVEL_API MMRESULT WaveOutOpenPull(HWAVEOUT* device, const PCMWAVEFORMAT* format);
// Plays up to `size` bytes of the queued blocks, in order, into `out`; returns how
// many (fewer once the queue runs out; 0 while paused, and for a handle that is not an
// open pull device). Allocates nothing.
SONVEL_API std::size_t WaveOutPull(HWAVEOUT device, void* out, std::size_t size);

}  // namespace platform
