// The public wave-out calls: argument checks common to every backend, the handle
// registry, and the device behaviour both backends share.
#include "sonvel/platform/wave_out.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "sonvel/platform/wave_out_backend.h"
#include "sonvel/platform/window.h"

namespace platform {

using wave_out_detail::DeviceInfo;
using wave_out_detail::WaveOutBackend;

namespace {

constexpr std::uint16_t kPcmTag = 1;
constexpr std::uint32_t kLowestRate = 1000;
constexpr std::uint32_t kHighestRate = 192000;
// Selects bits 16 to 18 of the open flags, which hold the callback type; WAVE_FORMAT_QUERY lies
// outside them.
constexpr std::uint32_t kCallbackTypeMask = 0x00070000;
constexpr std::uint32_t kCallbackNull = 0;

// Chosen afresh for each count, capability or open call. Calls by handle go to the registered
// device instead, whatever backend is in use by then.
WaveOutBackend& BackendInUse() {
    if (WaveOutBackend* virtualBackend = wave_out_detail::InstalledVirtualBackend()) {
        return *virtualBackend;
    }
    return wave_out_detail::SystemBackend();
}

// The mapper means the default output, which is device 0. -1 when out of range.
int ResolveDeviceId(WaveOutBackend& backend, int deviceId) {
    const int id = deviceId == WAVE_MAPPER ? 0 : deviceId;
    if (id < 0) return -1;
    // With an empty device list even the mapper fails here, since 0 >= 0.
    if (static_cast<std::uint32_t>(id) >= backend.DeviceCount()) return -1;
    return id;
}

// Plain PCM whose block alignment and byte rate agree with its other fields: the
// device counts bytes by frames, so a format that contradicts itself is refused.
bool IsPlayablePcm(const PCMWAVEFORMAT& f) {
    if (f.wFormatTag != kPcmTag) return false;
    if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return false;
    if (f.nChannels != 1 && f.nChannels != 2) return false;
    if (f.nSamplesPerSec < kLowestRate || f.nSamplesPerSec > kHighestRate) return false;
    // For 16-bit stereo at 44100 Hz this is 2 * 2 = 4 bytes, so the byte rate must be 176400. An
    // accepted format has a byte rate between 1000 and 768000: the product cannot overflow, and
    // WaveOutGetPosition can divide by it.
    const std::uint32_t frameBytes = f.nChannels * (f.wBitsPerSample / 8u);
    return f.nBlockAlign == frameBytes && f.nAvgBytesPerSec == f.nSamplesPerSec * frameBytes;
}

// Cut to 31 bytes, never inside a UTF-8 sequence (the name is also an INI section name).
void CopyProductName(const std::string& name, char (&out)[32]) {
    std::size_t length = std::min<std::size_t>(name.size(), sizeof out - 1);
    // A cut is clean when the first byte left out starts a character. If a two-byte character
    // fills bytes 30 and 31, length 31 points at its second byte, so it steps back to 30 and the
    // whole character is dropped.
    if (length < name.size()) {
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
    }
    // Zeroing the whole array supplies the closing NUL, as at most 31 bytes are copied over it.
    std::memset(out, 0, sizeof out);
    std::memcpy(out, name.data(), length);
}

// Holds the open devices. The handle given to callers is the device's own address; it is only
// compared with the keys here, never dereferenced before it is found.
struct Registry {
    std::mutex mutex;
    std::map<const WaveOutDevice*, std::shared_ptr<WaveOutDevice>> devices;
};

Registry& TheRegistry() {
    // Never destroyed: devices still open at exit must not be torn down during static
    // destruction, while other services they use may already be gone.
    static Registry& registry = *new Registry;
    return registry;
}

// Owner of the pull devices. It lists no device: pull devices are opened by their own
// call, never by number.
class PullBackend final : public WaveOutBackend {
public:
    std::uint32_t DeviceCount() override { return 0; }
    MMRESULT Describe(int, DeviceInfo&) override { return MMSYSERR_BADDEVICEID; }
    MMRESULT QueryFormat(int, const PCMWAVEFORMAT&) override { return MMSYSERR_BADDEVICEID; }
    MMRESULT Open(int, const PCMWAVEFORMAT&, HWND, std::shared_ptr<WaveOutDevice>&) override {
        return MMSYSERR_BADDEVICEID;
    }
};

PullBackend& ThePullBackend() {
    // The one instance also serves as a mark: WaveOutPull recognises a pull device by its owner
    // being this address.
    static PullBackend& backend = *new PullBackend;
    return backend;
}

bool HeaderArgumentsValid(const WAVEHDR* header, std::uint32_t headerSize) {
    // A larger size is accepted; only a header too short to hold the known fields is refused.
    return header != nullptr && headerSize >= sizeof(WAVEHDR);
}

}  // namespace

namespace wave_out_detail {

void RegisterDevice(std::shared_ptr<WaveOutDevice> device) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    // Taken before the pointer is moved into the map.
    const WaveOutDevice* key = device.get();
    r.devices.emplace(key, std::move(device));
}

// Returns shared ownership, so the device lives through the caller's operation even if another
// thread closes it meanwhile. Null for a handle that is not registered.
std::shared_ptr<WaveOutDevice> FindDevice(HWAVEOUT handle) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.devices.find(handle);
    return it == r.devices.end() ? nullptr : it->second;
}

void UnregisterDevice(HWAVEOUT handle) {
    // Declared before the lock so that it is destroyed after it, as locals go in reverse order.
    std::shared_ptr<WaveOutDevice> last;  // freed after the lock is let go
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.devices.find(handle);
    if (it == r.devices.end()) return;
    last = std::move(it->second);
    r.devices.erase(it);
}

// Takes one backend's devices out of the registry, so their handles stop working at once, and then
// shuts them down. Devices of other backends, pull devices included, stay open.
void DiscardDevicesOf(const WaveOutBackend& backend) {
    std::vector<std::shared_ptr<WaveOutDevice>> discarded;  // freed after the lock is let go
    {
        Registry& r = TheRegistry();
        std::lock_guard lock(r.mutex);
        for (auto it = r.devices.begin(); it != r.devices.end();) {
            if (&it->second->owner == &backend) {
                discarded.push_back(std::move(it->second));
                it = r.devices.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Outside the lock because Abandon calls StopOutput, which on the virtual device takes the
    // records mutex; CurrentDevice holds that mutex while it asks for the registry.
    for (auto& device : discarded) device->Abandon();
}

}  // namespace wave_out_detail

// --- behaviour shared by the backends' devices ---

WaveOutDevice::WaveOutDevice(WaveOutBackend& ownerBackend, HWND callback,
                             const PCMWAVEFORMAT& deviceFormat, bool markInRender)
    : owner(ownerBackend),
      format(deviceFormat),
      stream(std::make_shared<wave_out_detail::BlockStream>(
          callback, reinterpret_cast<std::uintptr_t>(this), markInRender)) {}

MMRESULT WaveOutDevice::Prepare(WAVEHDR& header) {
    // Only the first prepare reserves. Preparing a header twice thus makes one reservation,
    // matching the single Unreserve when the flag is cleared.
    if ((header.dwFlags & WHDR_PREPARED) == 0) stream->Reserve(header.dwBufferLength);
    header.dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOutDevice::Unprepare(WAVEHDR& header) {
    // Comes first, so that a refusal leaves both the flag and the reservation as they were and the
    // caller can try again later.
    if (const MMRESULT r = stream->Release(header)) return r;
    // A header that was never prepared has nothing reserved; unpreparing it can still succeed,
    // without touching the count of reservations.
    if ((header.dwFlags & WHDR_PREPARED) != 0) stream->Unreserve();
    header.dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOutDevice::Write(WAVEHDR& header) {
    if ((header.dwFlags & WHDR_PREPARED) == 0) return WAVERR_UNPREPARED;
    return stream->Write(header);
}

MMRESULT WaveOutDevice::Pause() {
    stream->SetPaused(true);
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOutDevice::Restart() {
    stream->SetPaused(false);
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOutDevice::Reset() {
    stream->Reset();
    return MMSYSERR_NOERROR;
}

std::uint64_t WaveOutDevice::Position() { return stream->Position(); }

MMRESULT WaveOutDevice::Close() {
    // The stream decides first. If it refuses, the output is not stopped and the device stays
    // usable.
    if (const MMRESULT r = stream->Close()) return r;
    StopOutput();
    return MMSYSERR_NOERROR;
}

// Unlike Close, this cannot be refused: it ends the stream whatever is still queued and then stops
// the output.
void WaveOutDevice::Abandon() {
    stream->Abandon();
    StopOutput();
}

// --- public calls ---

std::uint32_t WaveOutGetNumDevs() { return BackendInUse().DeviceCount(); }

MMRESULT WaveOutGetDevCaps(int deviceId, WAVEOUTCAPS* caps, std::uint32_t capsSize) {
    if (caps == nullptr) return MMSYSERR_INVALPARAM;
    WaveOutBackend& backend = BackendInUse();
    const int id = ResolveDeviceId(backend, deviceId);
    if (id < 0) return MMSYSERR_BADDEVICEID;
    DeviceInfo info;
    // On failure the caller's record is left untouched.
    if (const MMRESULT r = backend.Describe(id, info)) return r;

    // Built in full here and then copied by size. A caller passing 34 bytes gets the name and the
    // channel count but no support bits; bytes beyond the full record are not written.
    WAVEOUTCAPS filled{};
    CopyProductName(info.name, filled.szPname);
    filled.wChannels = info.channels;
    filled.dwSupport = info.support;
    // A smaller record gets as much as fits.
    std::memcpy(caps, &filled, std::min<std::size_t>(capsSize, sizeof filled));
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOutOpen(HWAVEOUT* device, int deviceId, const PCMWAVEFORMAT* format, HWND callback,
                     std::uintptr_t /*instance*/, std::uint32_t flags) {
    const bool query = (flags & WAVE_FORMAT_QUERY) != 0;
    if (!query) {
        // The handle is cleared before the other checks, so each later failure leaves it null. A
        // query leaves it alone.
        if (device == nullptr) return MMSYSERR_INVALPARAM;
        *device = nullptr;
    }
    if (format == nullptr) return MMSYSERR_INVALPARAM;

    WaveOutBackend& backend = BackendInUse();
    const int id = ResolveDeviceId(backend, deviceId);
    // The device is checked before the format, so a bad number together with a bad format reports
    // the bad number.
    if (id < 0) return MMSYSERR_BADDEVICEID;
    if (!IsPlayablePcm(*format)) return WAVERR_BADFORMAT;
    // Returns before the callback type is looked at, so a query needs no window.
    if (query) return backend.QueryFormat(id, *format);

    const std::uint32_t callbackType = flags & kCallbackTypeMask;
    if (callbackType == CALLBACK_WINDOW) {
        if (!IsWindow(callback)) return MMSYSERR_INVALPARAM;
    } else if (callbackType == kCallbackNull) {
        // Without a callback type the window argument is ignored, even when one was given.
        callback = nullptr;
    } else {
        return MMSYSERR_INVALPARAM;  // only window notification is offered
    }

    std::shared_ptr<WaveOutDevice> opened;
    if (const MMRESULT r = backend.Open(id, *format, callback, opened)) return r;
    *device = opened.get();
    // Comes after the handle is stored, because the move empties the pointer. From here on the
    // registry owns the device and the handle is accepted by the other calls.
    wave_out_detail::RegisterDevice(std::move(opened));
    return MMSYSERR_NOERROR;
}

// Goes straight to the pull backend without asking which backend is in use, so it works the same
// whether or not the virtual device is installed.
MMRESULT WaveOutOpenPull(HWAVEOUT* device, const PCMWAVEFORMAT* format) {
    if (device == nullptr) return MMSYSERR_INVALPARAM;
    *device = nullptr;
    if (format == nullptr) return MMSYSERR_INVALPARAM;
    if (!IsPlayablePcm(*format)) return WAVERR_BADFORMAT;
    std::shared_ptr<WaveOutDevice> opened;
    try {
        // No window is passed, and the last argument has Render mark finished headers itself, as
        // there is no window thread to do it.
        opened = std::make_shared<WaveOutDevice>(ThePullBackend(), nullptr, *format, true);
    } catch (const std::bad_alloc&) {
        return MMSYSERR_NOMEM;
    }
    *device = opened.get();
    wave_out_detail::RegisterDevice(std::move(opened));
    return MMSYSERR_NOERROR;
}

std::size_t WaveOutPull(HWAVEOUT device, void* out, std::size_t size) {
    auto open = wave_out_detail::FindDevice(device);
    // The owner test keeps callers from draining the queue of a device that plays through its own
    // output.
    if (!open || &open->owner != &ThePullBackend() || out == nullptr) return 0;
    return open->stream->Render(static_cast<std::uint8_t*>(out), size);
}

MMRESULT WaveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, std::uint32_t headerSize) {
    auto open = wave_out_detail::FindDevice(device);
    if (!open) return MMSYSERR_INVALHANDLE;
    if (!HeaderArgumentsValid(header, headerSize)) return MMSYSERR_INVALPARAM;
    return open->Prepare(*header);
}

MMRESULT WaveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, std::uint32_t headerSize) {
    auto open = wave_out_detail::FindDevice(device);
    if (!open) return MMSYSERR_INVALHANDLE;
    if (!HeaderArgumentsValid(header, headerSize)) return MMSYSERR_INVALPARAM;
    return open->Unprepare(*header);
}

MMRESULT WaveOutWrite(HWAVEOUT device, WAVEHDR* header, std::uint32_t headerSize) {
    auto open = wave_out_detail::FindDevice(device);
    if (!open) return MMSYSERR_INVALHANDLE;
    if (!HeaderArgumentsValid(header, headerSize)) return MMSYSERR_INVALPARAM;
    // A null buffer is allowed for an empty block, where there is nothing to copy.
    if (header->lpData == nullptr && header->dwBufferLength > 0) return MMSYSERR_INVALPARAM;
    return open->Write(*header);
}

MMRESULT WaveOutPause(HWAVEOUT device) {
    auto open = wave_out_detail::FindDevice(device);
    return open ? open->Pause() : MMSYSERR_INVALHANDLE;
}

MMRESULT WaveOutRestart(HWAVEOUT device) {
    auto open = wave_out_detail::FindDevice(device);
    return open ? open->Restart() : MMSYSERR_INVALHANDLE;
}

MMRESULT WaveOutReset(HWAVEOUT device) {
    auto open = wave_out_detail::FindDevice(device);
    return open ? open->Reset() : MMSYSERR_INVALHANDLE;
}

MMRESULT WaveOutGetPosition(HWAVEOUT device, MMTIME* time, std::uint32_t timeSize) {
    auto open = wave_out_detail::FindDevice(device);
    if (!open) return MMSYSERR_INVALHANDLE;
    if (time == nullptr || timeSize < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
    const std::uint64_t bytes = open->Position();
    if (time->wType == TIME_MS) {
        // Multiplies first, in 64 bits, to keep the fraction of a second: 88200 bytes at 176400
        // bytes per second give 500 ms, where dividing first would give 0. The result is rounded
        // down and cut to 32 bits.
        time->u.ms = static_cast<std::uint32_t>(bytes * 1000 / open->format.nAvgBytesPerSec);
    } else {
        // Bytes are the native unit; any other request is answered in bytes.
        time->wType = TIME_BYTES;
        time->u.cb = bytes;
    }
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOutClose(HWAVEOUT device) {
    auto open = wave_out_detail::FindDevice(device);
    if (!open) return MMSYSERR_INVALHANDLE;
    // The handle is removed only after a successful close, so after WAVERR_STILLPLAYING the caller
    // can reset and close again with the same handle.
    if (const MMRESULT r = open->Close()) return r;
    // The local pointer still holds the device here, so it is freed no earlier than the return
    // from this call.
    wave_out_detail::UnregisterDevice(device);
    return MMSYSERR_NOERROR;
}

}  // namespace platform
