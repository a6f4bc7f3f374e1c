// The real wave-out device (winmm), fed by a thread of ours. Every block the engine
// writes has already been copied into the device's stream (wave_out_stream.h); the
// thread copies from there into buffers of its own, so the system never reads memory
// the engine may be rewriting.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "sonvel/platform/os_win32.h"
#include "sonvel/platform/wave_out_system.h"

namespace platform::wave_out_system {
namespace {

// Buffers at the device, each about 20 ms long: enough to ride out a late thread
// wake-up, short beside an engine block (186 ms at its usual settings).
constexpr std::size_t kBuffers = 4;
constexpr std::uint32_t kBuffersPerSecond = 50;
// Applies below 6400 frames a second, where a fiftieth of a second is shorter than this.
constexpr std::uint32_t kLeastFrames = 128;
// A close waits this long at most for the device to play out what it holds.
constexpr ULONGLONG kDrainLimitMs = 1000;
// A finished buffer ends the wait sooner; the step makes the drain look at the clock even if none
// finishes.
constexpr DWORD kDrainStepMs = 10;

UINT DeviceId(int id) { return id < 0 ? WAVE_MAPPER : static_cast<UINT>(id); }

// The derived fields must agree with the others: 16-bit stereo at 44100 gives a block align of 4
// and 176400 bytes a second.
WAVEFORMATEX FormatRecord(const Format& f) {
    WAVEFORMATEX w{};
    w.wFormatTag = WAVE_FORMAT_PCM;
    w.nChannels = f.channels;
    w.nSamplesPerSec = f.rate;
    w.wBitsPerSample = f.bits;
    w.nBlockAlign = static_cast<WORD>(f.channels * (f.bits / 8u));
    w.nAvgBytesPerSec = f.rate * w.nBlockAlign;
    w.cbSize = 0;
    return w;
}

// Two threads meet here: the caller's, which opens, pauses and resets, and the feeder in Run,
// which alone fills and writes the buffers until it is joined. They share the two events and the
// atomic flags.
class DeviceOutput final : public Output {
public:
    DeviceOutput(const Format& format, Source source)
        : source_(std::move(source)),
          frameBytes_(static_cast<std::size_t>(format.channels) * (format.bits / 8u)) {
        // At 44100 this gives 882 frames, or 3528 bytes in 16-bit stereo. The buffers are not
        // resized later, because the prepared headers point into them.
        const std::uint32_t frames = std::max(kLeastFrames, format.rate / kBuffersPerSecond);
        bufferBytes_ = frames * frameBytes_;
        for (auto& b : buffers_) b.bytes.resize(bufferBytes_);
    }

    // Also cleans up after a Start that failed part way, hence the check before each step. The
    // feeder is joined first so that nothing is written during the drain; the reset then gives all
    // buffers back, which unpreparing and closing require. The events go last, since the device
    // signals done_.
    ~DeviceOutput() override {
        if (thread_.joinable()) {
            stop_.store(true);
            ::SetEvent(wake_);
            thread_.join();
        }
        if (device_ != nullptr) {
            // What the device holds is played out first (a reset has already dropped it),
            // unless it is paused and would hold it for ever.
            const auto deadline = ::GetTickCount64() + kDrainLimitMs;
            while (!paused_.load() && AnyQueued() && ::GetTickCount64() < deadline) {
                ::WaitForSingleObject(done_, kDrainStepMs);
            }
            ::waveOutReset(device_);
            for (auto& b : buffers_) {
                // Start may have failed before it reached this header.
                if (b.header.dwFlags & WHDR_PREPARED)
                    ::waveOutUnprepareHeader(device_, &b.header, sizeof b.header);
            }
            ::waveOutClose(device_);
        }
        if (done_ != nullptr) ::CloseHandle(done_);
        if (wake_ != nullptr) ::CloseHandle(wake_);
    }

    MMRESULT Start(int id, const Format& format) {
        // Both events reset themselves and start unsignalled. A signal set while the feeder is
        // busy is kept for its next wait, and several merge into one, so Run looks at all the
        // buffers each time.
        done_ = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
        wake_ = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (done_ == nullptr || wake_ == nullptr) return MMSYSERR_NOMEM;
        const WAVEFORMATEX w = FormatRecord(format);
        const MMRESULT opened = ::waveOutOpen(&device_, DeviceId(id), &w,
                                              reinterpret_cast<DWORD_PTR>(done_), 0, CALLBACK_EVENT);
        if (opened != MMSYSERR_NOERROR) {
            // Keeps the destructor from resetting or closing a device that was not opened.
            device_ = nullptr;
            return opened;
        }
        for (auto& b : buffers_) {
            b.header = WAVEHDR{};
            b.header.lpData = reinterpret_cast<LPSTR>(b.bytes.data());
            b.header.dwBufferLength = static_cast<DWORD>(bufferBytes_);
            if (const MMRESULT r = ::waveOutPrepareHeader(device_, &b.header, sizeof b.header))
                return r;
        }
        // Started last, when the device, events and headers it uses are all in place.
        thread_ = std::thread([this] { Run(); });
        return MMSYSERR_NOERROR;
    }

    void Wake() override { ::SetEvent(wake_); }
    std::uint32_t Pause() override {
        // Only the destructor reads this flag, to skip a drain that could not progress.
        paused_.store(true);
        return ::waveOutPause(device_);
    }
    std::uint32_t Restart() override {
        paused_.store(false);
        const MMRESULT r = ::waveOutRestart(device_);
        // The feeder may be asleep because the source gave nothing while paused; this makes it ask
        // again.
        Wake();
        return r;
    }
    std::uint32_t Reset() override {
        const MMRESULT r = ::waveOutReset(device_);
        // The reset marks the device's buffers done, and the feeder must wake to take them back
        // and refill them.
        Wake();
        return r;
    }

private:
    struct Buffer {
        WAVEHDR header{};
        std::vector<std::uint8_t> bytes;
        // Tells a buffer at the device from one never written, since neither has WHDR_DONE set.
        bool queued = false;
    };

    bool AnyQueued() const {
        for (const auto& b : buffers_) {
            // The feeder clears `queued` only at the start of a turn, so a buffer that has
            // finished since is recognised by its flag.
            if (b.queued && (b.header.dwFlags & WHDR_DONE) == 0) return true;
        }
        return false;
    }

    void Run() {
        const HANDLE events[2] = {done_, wake_};
        while (!stop_.load()) {
            for (auto& b : buffers_) {
                if (b.queued && (b.header.dwFlags & WHDR_DONE) != 0) b.queued = false;
            }
            for (auto& b : buffers_) {
                if (b.queued) continue;
                // Each buffer is written as soon as it is filled, so the sound keeps its order
                // whichever buffers are free. A short result, say 1000 of 3528 bytes, is sent at
                // that length without padding.
                const std::size_t n = source_(b.bytes.data(), bufferBytes_);
                if (n == 0) break;
                b.header.dwBufferLength = static_cast<DWORD>(n);
                // A flag left from the last round would make the buffer look free while the device
                // still plays it.
                b.header.dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
                if (::waveOutWrite(device_, &b.header, sizeof b.header) != MMSYSERR_NOERROR) break;
                b.queued = true;
            }
            ::WaitForMultipleObjects(2, events, FALSE, INFINITE);
        }
    }

    const Source source_;
    const std::size_t frameBytes_;
    std::size_t bufferBytes_ = 0;
    std::array<Buffer, kBuffers> buffers_;
    HWAVEOUT device_ = nullptr;
    HANDLE done_ = nullptr;
    HANDLE wake_ = nullptr;
    std::atomic<bool> stop_{false};
    std::atomic<bool> paused_{false};
    std::thread thread_;
};

}  // namespace

// The mapper is not counted; Win32Backend adds one for it.
std::uint32_t DeviceCount() { return ::waveOutGetNumDevs(); }

std::uint32_t Describe(int id, Caps& caps) {
    WAVEOUTCAPSW w{};
    if (const MMRESULT r = ::waveOutGetDevCapsW(DeviceId(id), &w, sizeof w)) return r;
    // Guarantees an end for Narrow even if the name fills the whole array.
    w.szPname[MAXPNAMELEN - 1] = L'\0';
    caps.name = os::Narrow(w.szPname);
    caps.channels = w.wChannels > 0 ? w.wChannels : 2;
    caps.support = w.dwSupport;
    return MMSYSERR_NOERROR;
}

std::uint32_t Query(int id, const Format& format) {
    const WAVEFORMATEX w = FormatRecord(format);
    // The query flag only asks whether the format would be accepted; no device is opened, so no
    // handle is needed.
    return ::waveOutOpen(nullptr, DeviceId(id), &w, 0, 0, WAVE_FORMAT_QUERY);
}

std::uint32_t Output::Open(int id, const Format& format, Source source,
                           std::unique_ptr<Output>& opened) {
    auto output = std::make_unique<DeviceOutput>(format, std::move(source));
    // On failure `opened` is left alone and the local object's destructor undoes what Start had
    // done.
    if (const MMRESULT r = output->Start(id, format)) return r;
    opened = std::move(output);
    return MMSYSERR_NOERROR;
}

}  // namespace platform::wave_out_system
