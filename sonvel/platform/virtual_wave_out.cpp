// The virtual wave-out device for tests: no thread and no real time. The test plays
// the queued blocks forward itself; finished blocks take the same posted-notice path
// as on the real device.
//
// Counters count the calls that succeeded (format queries: every query answered), so
// that opens == closes and prepares == unprepares after a clean run. A fault switch
// counts the calls of its operation that reach the device (the argument checks
// common to every device come first). Play and GetState work on the device opened
// last that is still open.
#include "sonvel/platform/virtual_wave_out.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "sonvel/platform/wave_out_backend.h"

namespace platform::virtual_audio {
namespace {

using wave_out_detail::DeviceInfo;
using wave_out_detail::WaveOutBackend;

// Makes the n-th call of one operation fail. After Arm(3, code), Next lets two calls pass while
// the countdown goes 3, 2, 1; the third brings it to 0 and gets the code. At 0 the switch is
// disarmed again, so later calls pass.
struct FaultSwitch {
    int countdown = 0;  // 0 = disarmed
    MMRESULT code = MMSYSERR_NOERROR;

    void Arm(int n, MMRESULT failure) {
        // A negative n disarms just as 0 does.
        countdown = n > 0 ? n : 0;
        code = failure;
    }
    // The code when this call is the one to fail.
    MMRESULT Next() {
        if (countdown == 0) return MMSYSERR_NOERROR;
        return --countdown == 0 ? code : MMSYSERR_NOERROR;
    }
};

class VirtualDevice;

// The mutex guards everything here but the played bytes. It is not recursive, so code holding it
// must not call Count, CurrentDevice or other functions that lock it.
struct Records {
    std::mutex mutex;
    bool installed = false;
    std::vector<Device> devices;
    FaultSwitch openFault, prepareFault, writeFault;
    State counters;  // only the counting fields are used
    int lastDeviceId = 0;
    PCMWAVEFORMAT lastFormat{};
    // Weak, so that this list does not keep a closed device alive. Entries of closed devices stay
    // until Install or Uninstall clears the list.
    std::vector<std::weak_ptr<VirtualDevice>> opened;  // open order
    // What was played, guarded by its own lock: the device renders straight into it.
    std::mutex playedMutex;
    std::vector<std::uint8_t> played;
    std::vector<Call> calls;
};

Records& TheRecords() {
    // Allocated once and never freed, so it stays usable even during static destruction at exit.
    static Records& records = *new Records;
    return records;
}

class VirtualDevice final : public WaveOutDevice {
public:
    using WaveOutDevice::WaveOutDevice;

    MMRESULT Prepare(WAVEHDR& header) override {
        Records& r = TheRecords();
        {
            std::lock_guard lock(r.mutex);
            // A call that is made to fail returns before the shared behaviour runs, so the header
            // keeps its flags, nothing is reserved and nothing is counted.
            if (const MMRESULT fault = r.prepareFault.Next()) return fault;
        }
        const MMRESULT result = WaveOutDevice::Prepare(header);
        if (result == MMSYSERR_NOERROR) Count(&State::prepares, Call::Prepare);
        return result;
    }

    MMRESULT Unprepare(WAVEHDR& header) override {
        const MMRESULT result = WaveOutDevice::Unprepare(header);
        if (result == MMSYSERR_NOERROR) Count(&State::unprepares, Call::Unprepare);
        return result;
    }

    MMRESULT Write(WAVEHDR& header) override {
        Records& r = TheRecords();
        {
            std::lock_guard lock(r.mutex);
            // Tested before the WHDR_PREPARED check in the base class: an unprepared header also
            // uses up one step of the countdown, and an armed failure wins over WAVERR_UNPREPARED.
            if (const MMRESULT fault = r.writeFault.Next()) return fault;
        }
        const MMRESULT result = WaveOutDevice::Write(header);
        if (result != MMSYSERR_NOERROR) return result;
        // Taken after the write, so the block just queued is included: with two blocks waiting, a
        // third makes this 3.
        const int queued = static_cast<int>(stream->QueuedBlocks());
        std::lock_guard lock(r.mutex);
        ++r.counters.writes;
        r.calls.push_back(Call::Write);
        r.counters.maxQueuedBlocks = std::max(r.counters.maxQueuedBlocks, queued);
        return result;
    }

    MMRESULT Pause() override {
        // Counting before the call is sound here, and in Restart and Reset, because the base
        // versions cannot return an error.
        Count(&State::pauses, Call::Pause);
        return WaveOutDevice::Pause();
    }

    MMRESULT Restart() override {
        Count(&State::restarts, Call::Restart);
        return WaveOutDevice::Restart();
    }

    MMRESULT Reset() override {
        Count(&State::resets, Call::Reset);
        return WaveOutDevice::Reset();
    }

protected:
    // Reached from Close once the stream has agreed to close, and from Abandon. A device discarded
    // while open therefore counts as closed too, while a refused close does not.
    void StopOutput() override { Count(&State::closes, Call::Close); }

private:
    // Counter and log entry change under one lock, so a reader never sees one without the other.
    // The caller must not hold the records mutex.
    static void Count(int State::*counter, Call call) {
        Records& r = TheRecords();
        std::lock_guard lock(r.mutex);
        ++(r.counters.*counter);
        r.calls.push_back(call);
    }
};

// The device opened last that is still open; null when none is.
std::shared_ptr<VirtualDevice> CurrentDevice() {
    Records& r = TheRecords();
    std::lock_guard lock(r.mutex);
    for (auto it = r.opened.rbegin(); it != r.opened.rend(); ++it) {
        if (auto device = it->lock()) {
            // Closed but still referenced elsewhere for a moment: not current.
            if (wave_out_detail::FindDevice(device.get())) return device;
        }
    }
    return nullptr;
}

class VirtualBackend final : public WaveOutBackend {
public:
    std::uint32_t DeviceCount() override {
        Records& r = TheRecords();
        std::lock_guard lock(r.mutex);
        return static_cast<std::uint32_t>(r.devices.size());
    }

    MMRESULT Describe(int deviceId, DeviceInfo& info) override {
        Records& r = TheRecords();
        std::lock_guard lock(r.mutex);
        // The public calls pass ids already resolved against DeviceCount, with WAVE_MAPPER turned
        // into 0; at() throws for an id outside the list.
        const Device& device = r.devices.at(static_cast<std::size_t>(deviceId));
        if (device.capsQueryFails) return MMSYSERR_NODRIVER;
        info.name = device.name;
        info.channels = device.channels;
        info.support = device.support;
        return MMSYSERR_NOERROR;
    }

    MMRESULT QueryFormat(int deviceId, const PCMWAVEFORMAT& format) override {
        Records& r = TheRecords();
        std::lock_guard lock(r.mutex);
        // Counted before the answer is known, so refused formats count as well.
        ++r.counters.queries;
        return RefusesLocked(deviceId, format) ? WAVERR_BADFORMAT : MMSYSERR_NOERROR;
    }

    MMRESULT Open(int deviceId, const PCMWAVEFORMAT& format, HWND callback,
                  std::shared_ptr<WaveOutDevice>& device) override {
        Records& r = TheRecords();
        std::lock_guard lock(r.mutex);
        // The fault comes before the format check, so an open that would be refused for its format
        // still moves the countdown on.
        if (const MMRESULT fault = r.openFault.Next()) return fault;
        if (RefusesLocked(deviceId, format)) return WAVERR_BADFORMAT;
        // The backend passes itself as owner; DiscardDevicesOf later finds the device by that
        // address.
        auto opened = std::make_shared<VirtualDevice>(*this, callback, format);
        // Must come before the move below, which empties the pointer. CurrentDevice still skips
        // the device until WaveOutOpen has registered it.
        r.opened.push_back(opened);
        ++r.counters.opens;
        r.calls.push_back(Call::Open);
        r.lastDeviceId = deviceId;
        r.lastFormat = format;
        device = std::move(opened);
        return MMSYSERR_NOERROR;
    }

private:
    // The caller holds the records mutex, and the test's predicate runs under it, so the predicate
    // must not call back into functions that lock the records. An empty predicate accepts every
    // format.
    static bool RefusesLocked(int deviceId, const PCMWAVEFORMAT& format) {
        const Device& device = TheRecords().devices.at(static_cast<std::size_t>(deviceId));
        return device.refuses && device.refuses(format);
    }
};

VirtualBackend& TheBackend() {
    static VirtualBackend& backend = *new VirtualBackend;
    return backend;
}

}  // namespace

void Install(std::vector<Device> devices) {
    // Done before locking, since each discarded device counts its close under the records mutex.
    // The resets below then wipe those closes from the new run.
    wave_out_detail::DiscardDevicesOf(TheBackend());
    Records& r = TheRecords();
    std::lock_guard lock(r.mutex);
    r.installed = true;
    r.devices = std::move(devices);
    r.openFault = {};
    r.prepareFault = {};
    r.writeFault = {};
    r.counters = {};
    r.calls.clear();
    r.lastDeviceId = 0;
    r.lastFormat = {};
    r.opened.clear();
    std::lock_guard playedLock(r.playedMutex);
    r.played.clear();
}

void Uninstall() {
    {
        Records& r = TheRecords();
        std::lock_guard lock(r.mutex);
        // Cleared first, so that new opens already go to the real devices while the virtual ones
        // are being discarded. The lock is let go in between because discarding counts closes.
        r.installed = false;
    }
    wave_out_detail::DiscardDevicesOf(TheBackend());
    Records& r = TheRecords();
    std::lock_guard lock(r.mutex);
    r.opened.clear();
}

bool Installed() {
    Records& r = TheRecords();
    std::lock_guard lock(r.mutex);
    return r.installed;
}

void FailOpenAt(int n, MMRESULT code) {
    Records& r = TheRecords();
    std::lock_guard lock(r.mutex);
    r.openFault.Arm(n, code);
}

void FailPrepareAt(int n, MMRESULT code) {
    Records& r = TheRecords();
    std::lock_guard lock(r.mutex);
    r.prepareFault.Arm(n, code);
}

void FailWriteAt(int n, MMRESULT code) {
    Records& r = TheRecords();
    std::lock_guard lock(r.mutex);
    r.writeFault.Arm(n, code);
}

std::size_t Play(std::size_t bytes) {
    // The records mutex is free again after this lookup, so a block written from within Render can
    // still be counted.
    auto device = CurrentDevice();
    if (!device) return 0;
    Records& r = TheRecords();
    std::lock_guard lock(r.playedMutex);
    const std::size_t before = r.played.size();
    // Makes room for no more than is queued, then trims to what was rendered. With 100 bytes
    // recorded, 500 asked and 300 queued, the record grows to 400; if the device is paused, Render
    // gives 0 and it shrinks back to 100.
    r.played.resize(before + std::min(bytes, device->stream->QueuedBytes()));
    const std::size_t played =
        device->stream->Render(r.played.data() + before, r.played.size() - before);
    r.played.resize(before + played);
    return played;
}

std::size_t PlayQueued() {
    auto device = CurrentDevice();
    // The byte count is fixed before playing starts, which keeps blocks added meanwhile out of
    // this call.
    return device ? Play(device->stream->QueuedBytes()) : 0;
}

// Refers to the live record, not a copy: a later Play changes it and may move its storage, so
// iterators into it do not last.
const std::vector<std::uint8_t>& Played() { return TheRecords().played; }

void ClearPlayed() {
    Records& r = TheRecords();
    std::lock_guard lock(r.playedMutex);
    r.played.clear();
}

void AddToPosition(std::uint64_t bytes) {
    if (auto device = CurrentDevice()) device->stream->AddToPosition(bytes);
}

State GetState() {
    Records& r = TheRecords();
    // Looked up before locking, because CurrentDevice takes the same mutex.
    auto device = CurrentDevice();
    std::lock_guard lock(r.mutex);
    State state = r.counters;
    // These two outlive the device: after a close they still tell the last successful open, while
    // the queue fields and the position stay at their zero defaults.
    state.deviceId = r.lastDeviceId;
    state.format = r.lastFormat;
    if (device) {
        state.open = true;
        state.paused = device->stream->Paused();
        state.queuedBlocks = device->stream->QueuedBlocks();
        state.queuedBytes = device->stream->QueuedBytes();
        state.position = device->stream->Position();
    }
    return state;
}

std::vector<Call> CallLog() {
    Records& r = TheRecords();
    std::lock_guard lock(r.mutex);
    return r.calls;
}

void ClearCallLog() {
    Records& r = TheRecords();
    std::lock_guard lock(r.mutex);
    r.calls.clear();
}

}  // namespace platform::virtual_audio

namespace platform::wave_out_detail {

WaveOutBackend* InstalledVirtualBackend() {
    // Asked anew by each public call that takes a device number, so installing takes effect at the
    // next such call. Calls on an open handle do not come through here.
    return virtual_audio::Installed() ? &virtual_audio::TheBackend() : nullptr;
}

}  // namespace platform::wave_out_detail
