// Internal: what a wave-out backend provides, and the open-device object that every
// HWAVEOUT points to. The public calls (wave_out.cpp) check their arguments, pick the
// backend in use (the virtual device while installed, the real one otherwise) and dispatch here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sonvel/platform/types.h"
#include "sonvel/platform/wave_out.h"
#include "sonvel/platform/wave_out_stream.h"

namespace platform {

namespace wave_out_detail {

struct DeviceInfo {
    std::string name;
    std::uint16_t channels = 2;
    std::uint32_t support = 0;
};

class WaveOutBackend;

}  // namespace wave_out_detail

// One open device. Its operations run on the caller's thread; the sample bytes live in
// the stream, which the backend's output side drains.
struct WaveOutDevice {
    // `markInRender`: see BlockStream.
    WaveOutDevice(wave_out_detail::WaveOutBackend& owner, HWND callback,
                  const PCMWAVEFORMAT& format, bool markInRender = false);
    virtual ~WaveOutDevice() = default;
    WaveOutDevice(const WaveOutDevice&) = delete;
    WaveOutDevice& operator=(const WaveOutDevice&) = delete;

    // Arguments are checked by the caller; the header is never null.
    virtual MMRESULT Prepare(WAVEHDR& header);
    virtual MMRESULT Unprepare(WAVEHDR& header);
    virtual MMRESULT Write(WAVEHDR& header);
    virtual MMRESULT Pause();
    virtual MMRESULT Restart();
    virtual MMRESULT Reset();
    virtual std::uint64_t Position();
    // WAVERR_STILLPLAYING while blocks are queued; otherwise closes the stream and then
    // stops the backend's output (StopOutput). The caller frees the object afterwards.
    MMRESULT Close();
    // Closes at once, queued blocks or not, touching no header.
    void Abandon();

    wave_out_detail::WaveOutBackend& owner;
    const PCMWAVEFORMAT format;
    const std::shared_ptr<wave_out_detail::BlockStream> stream;

protected:
    // Ends the backend's own output side; after it returns nothing drains the stream.
    virtual void StopOutput() {}
};

namespace wave_out_detail {

class WaveOutBackend {
public:
    virtual ~WaveOutBackend() = default;

    virtual std::uint32_t DeviceCount() = 0;
    // `deviceId` is in 0..DeviceCount()-1 (the mapper already resolved to 0).
    virtual MMRESULT Describe(int deviceId, DeviceInfo& info) = 0;
    // The format already passed the general PCM checks.
    virtual MMRESULT QueryFormat(int deviceId, const PCMWAVEFORMAT& format) = 0;
    virtual MMRESULT Open(int deviceId, const PCMWAVEFORMAT& format, HWND callback,
                          std::shared_ptr<WaveOutDevice>& device) = 0;
};

// The real devices: SDL's on Linux, the system's own on Windows.
WaveOutBackend& SystemBackend();
// The virtual device while installed, else null.
WaveOutBackend* InstalledVirtualBackend();

// Open handles. Lookups hand out shared ownership so that a handle closed on another
// thread is never used after it was freed.
void RegisterDevice(std::shared_ptr<WaveOutDevice> device);
std::shared_ptr<WaveOutDevice> FindDevice(HWAVEOUT handle);
void UnregisterDevice(HWAVEOUT handle);
// Drops every open device of `backend` without the usual checks (the virtual device
// being uninstalled or reinstalled).
void DiscardDevicesOf(const WaveOutBackend& backend);

}  // namespace wave_out_detail
}  // namespace platform
