// The real wave-out devices on Windows. Device 0 is the system's default output (its
// mapper); 1 and up are the system's devices in its order, as SDL's named devices are
// on Linux. The stand-in's rules hold over the system's device: written blocks are
// copied into the stream, notices are posted to our hidden windows, pause holds the
// position, reset hands every block back, and close refuses while blocks are queued.
#include "sonvel/platform/wave_out_backend.h"
#include "sonvel/platform/wave_out_system.h"

namespace platform::wave_out_detail {
namespace {

wave_out_system::Format SystemFormat(const PCMWAVEFORMAT& format) {
    return {format.nChannels, format.nSamplesPerSec, format.wBitsPerSample};
}

int SystemId(int deviceId) { return deviceId - 1; }  // 0 becomes the mapper, -1

class Win32Device final : public WaveOutDevice {
public:
    Win32Device(WaveOutBackend& backend, HWND callback, const PCMWAVEFORMAT& waveFormat)
        : WaveOutDevice(backend, callback, waveFormat) {}
    ~Win32Device() override { StopOutput(); }

    MMRESULT Start(int deviceId) {
        // The stream outlives nothing here: the output is stopped before it goes.
        BlockStream* blocks = stream.get();
        return wave_out_system::Output::Open(
            SystemId(deviceId), SystemFormat(format),
            [blocks](std::uint8_t* out, std::size_t size) { return blocks->Render(out, size); },
            output_);
    }

    MMRESULT Write(WAVEHDR& header) override {
        const MMRESULT r = WaveOutDevice::Write(header);
        if (r == MMSYSERR_NOERROR) output_->Wake();
        return r;
    }
    MMRESULT Pause() override {
        WaveOutDevice::Pause();
        return output_->Pause();
    }
    MMRESULT Restart() override {
        WaveOutDevice::Restart();
        return output_->Restart();
    }
    MMRESULT Reset() override {
        WaveOutDevice::Reset();
        return output_->Reset();
    }

protected:
    void StopOutput() override { output_.reset(); }

private:
    std::unique_ptr<wave_out_system::Output> output_;
};

class Win32Backend final : public WaveOutBackend {
public:
    std::uint32_t DeviceCount() override {
        const std::uint32_t named = wave_out_system::DeviceCount();
        return named > 0 ? named + 1 : 0;
    }

    MMRESULT Describe(int deviceId, DeviceInfo& info) override {
        wave_out_system::Caps caps;
        if (const MMRESULT r = wave_out_system::Describe(SystemId(deviceId), caps)) return r;
        info.name = deviceId == 0 ? std::string(kDefaultOutputName) : caps.name;
        info.channels = caps.channels;
        info.support = caps.support;
        return MMSYSERR_NOERROR;
    }

    MMRESULT QueryFormat(int deviceId, const PCMWAVEFORMAT& format) override {
        return wave_out_system::Query(SystemId(deviceId), SystemFormat(format));
    }

    MMRESULT Open(int deviceId, const PCMWAVEFORMAT& format, HWND callback,
                  std::shared_ptr<WaveOutDevice>& device) override {
        auto opened = std::make_shared<Win32Device>(*this, callback, format);
        if (const MMRESULT r = opened->Start(deviceId)) return r;
        device = std::move(opened);
        return MMSYSERR_NOERROR;
    }
};

}  // namespace

WaveOutBackend& SystemBackend() {
    static Win32Backend& backend = *new Win32Backend;
    return backend;
}

}  // namespace platform::wave_out_detail
