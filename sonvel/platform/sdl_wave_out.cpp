// The real wave-out devices, over SDL 2's audio subsystem. Device 0 is the system's
// default output; 1 and up are SDL's named playback devices in SDL's order.
//
// SDL's audio thread calls back for sound; the callback copies from the queued block
// copies and posts block-done notices. Pause is a flag the callback honours (silence,
// position held), so the SDL device itself runs from open to close and a restart
// resumes on the next callback with no gap.
//
// SDL is mapped when a real device is first asked for, not when the process starts: it
// pulls in X11, Wayland, PulseAudio, ALSA, D-Bus and more (some 3 MiB resident), which a
// process that only loads waves, renders through a pull or plays on the virtual device
// never uses.
#include <SDL.h>
#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "sonvel/platform/wave_out_backend.h"

namespace platform::wave_out_detail {
namespace {

// Sample frames per SDL callback: 5.8 ms at 44100 Hz, 23 ms at 11025 Hz. An engine
// block at its usual settings is 2048 frames, so the ring of blocks, not this buffer,
// sets the latency.
constexpr Uint16 kBufferFrames = 256;
constexpr Uint16 kBufferFramesAboveFortyEightKilohertz = 512;

// SDL devices of ours open now. Drivers that only have a default output (dummy, disk)
// open one at a time: a failure while we hold one is reported as the device being busy.
std::atomic<int> openSdlDevices{0};

// The SDL functions the backend calls.
struct SdlFunctions {
    decltype(&::SDL_SetHint) SetHint;
    decltype(&::SDL_InitSubSystem) InitSubSystem;
    decltype(&::SDL_free) Free;
    decltype(&::SDL_GetNumAudioDevices) GetNumAudioDevices;
    decltype(&::SDL_GetAudioDeviceName) GetAudioDeviceName;
    decltype(&::SDL_GetAudioDeviceSpec) GetAudioDeviceSpec;
    decltype(&::SDL_GetDefaultAudioInfo) GetDefaultAudioInfo;
    decltype(&::SDL_OpenAudioDevice) OpenAudioDevice;
    decltype(&::SDL_PauseAudioDevice) PauseAudioDevice;
    decltype(&::SDL_CloseAudioDevice) CloseAudioDevice;
};

template <typename Function>
bool Resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

// From the SDL 2 shared library (the one already in the process, if the program links
// SDL itself). False when it cannot be had: then there is no real device, as when no
// audio driver works. Never unloaded: its audio threads may outlive any one device.
bool LoadSdl(SdlFunctions& f) {
    void* library = ::dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    return library != nullptr && Resolve(library, "SDL_SetHint", f.SetHint) &&
           Resolve(library, "SDL_InitSubSystem", f.InitSubSystem) &&
           Resolve(library, "SDL_free", f.Free) &&
           Resolve(library, "SDL_GetNumAudioDevices", f.GetNumAudioDevices) &&
           Resolve(library, "SDL_GetAudioDeviceName", f.GetAudioDeviceName) &&
           Resolve(library, "SDL_GetAudioDeviceSpec", f.GetAudioDeviceSpec) &&
           Resolve(library, "SDL_GetDefaultAudioInfo", f.GetDefaultAudioInfo) &&
           Resolve(library, "SDL_OpenAudioDevice", f.OpenAudioDevice) &&
           Resolve(library, "SDL_PauseAudioDevice", f.PauseAudioDevice) &&
           Resolve(library, "SDL_CloseAudioDevice", f.CloseAudioDevice);
}

// SDL, loaded and with its audio subsystem up, or null.
const SdlFunctions* Sdl() {
    static std::once_flag once;
    static SdlFunctions sdl{};
    static bool ready = false;
    std::call_once(once, [] {
        if (!LoadSdl(sdl)) return;
        // Audio pulls in SDL's event subsystem, which would take over SIGINT and SIGTERM.
        sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        ready = sdl.InitSubSystem(SDL_INIT_AUDIO) == 0;
    });
    return ready ? &sdl : nullptr;
}

SDL_AudioSpec AudioFormatFor(const PCMWAVEFORMAT& format) {
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(format.nSamplesPerSec);
    wanted.format = format.wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    wanted.channels = static_cast<Uint8>(format.nChannels);
    wanted.samples =
        format.nSamplesPerSec > 48000 ? kBufferFramesAboveFortyEightKilohertz : kBufferFrames;
    return wanted;
}

// Whether the default output can be had when SDL lists no named device.
bool DefaultOutputOpens(const SdlFunctions& sdl) {
    char* name = nullptr;
    SDL_AudioSpec reported{};
    if (sdl.GetDefaultAudioInfo(&name, &reported, 0) == 0) {
        sdl.Free(name);
        return true;
    }
    SDL_AudioSpec want{};
    want.freq = 11025;
    want.format = AUDIO_U8;
    want.channels = 1;
    want.samples = kBufferFrames;
    const SDL_AudioDeviceID probe = sdl.OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (probe == 0) return false;
    sdl.CloseAudioDevice(probe);
    return true;
}

class SdlDevice final : public WaveOutDevice {
public:
    SdlDevice(WaveOutBackend& backend, HWND callback, const PCMWAVEFORMAT& waveFormat)
        : WaveOutDevice(backend, callback, waveFormat),
          silence_(waveFormat.wBitsPerSample == 8 ? 0x80 : 0x00) {}
    ~SdlDevice() override { StopOutput(); }

    // Null name: the default output.
    bool Start(const SdlFunctions& sdl, const char* deviceName) {
        SDL_AudioSpec want = AudioFormatFor(format);
        want.callback = &SdlDevice::Fill;
        want.userdata = this;
        // No allowed changes: SDL converts to whatever the hardware takes.
        device_ = sdl.OpenAudioDevice(deviceName, 0, &want, nullptr, 0);
        if (device_ == 0) return false;
        sdl_ = &sdl;
        ++openSdlDevices;
        sdl.PauseAudioDevice(device_, 0);
        return true;
    }

protected:
    void StopOutput() override {
        // Joins SDL's audio thread; our stream lock is not held here, so the callback
        // can always finish.
        if (device_ == 0) return;
        sdl_->CloseAudioDevice(device_);
        device_ = 0;
        --openSdlDevices;
    }

private:
    static void SDLCALL Fill(void* userdata, Uint8* out, int length) {
        auto* self = static_cast<SdlDevice*>(userdata);
        const auto size = static_cast<std::size_t>(length);
        const std::size_t played = self->stream->Render(out, size);
        // Paused or starved: silence, and the position does not move for it.
        if (played < size) std::memset(out + played, self->silence_, size - played);
    }

    const std::uint8_t silence_;
    const SdlFunctions* sdl_ = nullptr;
    SDL_AudioDeviceID device_ = 0;
};

class SdlWaveOutBackend final : public WaveOutBackend {
public:
    std::uint32_t DeviceCount() override {
        const SdlFunctions* sdl = Sdl();
        if (sdl == nullptr) return 0;
        const int named = sdl->GetNumAudioDevices(0);
        if (named > 0) return 1 + static_cast<std::uint32_t>(named);
        return DefaultOutputOpens(*sdl) ? 1 : 0;
    }

    MMRESULT Describe(int deviceId, DeviceInfo& info) override {
        const SdlFunctions* sdl = Sdl();
        if (sdl == nullptr) return MMSYSERR_BADDEVICEID;
        SDL_AudioSpec reported{};
        if (deviceId == 0) {
            info.name = kDefaultOutputName;
            char* name = nullptr;
            if (sdl->GetDefaultAudioInfo(&name, &reported, 0) == 0) sdl->Free(name);
        } else {
            const char* name = sdl->GetAudioDeviceName(deviceId - 1, 0);
            if (name == nullptr) return MMSYSERR_BADDEVICEID;  // the list changed meanwhile
            info.name = name;
            sdl->GetAudioDeviceSpec(deviceId - 1, 0, &reported);
        }
        info.channels = reported.channels > 0 ? reported.channels : 2;
        info.support = 0;
        return MMSYSERR_NOERROR;
    }

    MMRESULT QueryFormat(int /*deviceId*/, const PCMWAVEFORMAT& /*format*/) override {
        // SDL converts any PCM format that passed the general checks.
        return MMSYSERR_NOERROR;
    }

    MMRESULT Open(int deviceId, const PCMWAVEFORMAT& format, HWND callback,
                  std::shared_ptr<WaveOutDevice>& device) override {
        const SdlFunctions* sdl = Sdl();
        if (sdl == nullptr) return MMSYSERR_BADDEVICEID;
        std::string name;
        if (deviceId > 0) {
            const char* listed = sdl->GetAudioDeviceName(deviceId - 1, 0);
            if (listed == nullptr) return MMSYSERR_BADDEVICEID;
            name = listed;
        }
        auto opened = std::make_shared<SdlDevice>(*this, callback, format);
        if (!opened->Start(*sdl, deviceId > 0 ? name.c_str() : nullptr)) {
            return openSdlDevices > 0 ? MMSYSERR_ALLOCATED : MMSYSERR_ERROR;
        }
        device = std::move(opened);
        return MMSYSERR_NOERROR;
    }
};

}  // namespace

WaveOutBackend& SystemBackend() {
    static SdlWaveOutBackend& backend = *new SdlWaveOutBackend;
    return backend;
}

}  // namespace platform::wave_out_detail
