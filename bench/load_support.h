// What the loading benchmarks share: a stereo 44100 Hz session on the virtual device, and
// a memory image loaded (and freed) once per iteration.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "sonvel/platform/riff_reader.h"
#include "sonvel/platform/virtual_wave_out.h"
#include "sonvel/sonvel.h"

namespace sonvel::bench {

// Holds the virtual device and the session together: the device is installed before the session is
// created and removed only after it is closed.
class StereoSession {
public:
    explicit StereoSession(bool exactRate = false) {
        platform::virtual_audio::Install({platform::virtual_audio::Device{}});
        const SessionConfig config{
            sizeof(SessionConfig),
            ConfigStereo | ConfigSampleRate | (exactRate ? ConfigExactRate : 0u), 2, 44};
        session_ = SonvelConfigureInit(&config);
    }
    ~StereoSession() {
        SonvelCloseSession(session_);
        platform::virtual_audio::Uninstall();
    }
    // A copy would close the same session and uninstall the device a second time.
    StereoSession(const StereoSession&) = delete;
    StereoSession& operator=(const StereoSession&) = delete;

    MixSession* get() const { return session_; }

private:
    MixSession* session_;
};

// Times loading and freeing as a pair; freeing each time keeps memory from growing with the
// iteration count. The image must outlive the call and fit a signed 32-bit length.
inline void LoadImageEachIteration(benchmark::State& state, MixSession* session,
                                   std::vector<std::uint8_t>& image) {
    platform::MMIOINFO info{};
    info.fccIOProc = platform::FOURCC_MEM;
    info.pchBuffer = reinterpret_cast<char*>(image.data());
    info.cchBuffer = static_cast<std::int32_t>(image.size());
    for (auto _ : state) {
        WaveRecord* wave = SonvelOpenWave(session, &info, nullptr, WaveFromMemory);
        // Makes the loaded data pointer count as used, so the load cannot be dropped as dead work.
        benchmark::DoNotOptimize(wave->data);
        SonvelFreeWave(session, wave);
    }
}

}  // namespace sonvel::bench
