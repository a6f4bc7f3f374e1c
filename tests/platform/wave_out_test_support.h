// Helpers for the wave-out tests: a hidden window that records the block-done notices
// it receives (with the header's flags as they were at delivery), and a prepared block.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "sonvel/platform/types.h"
#include "sonvel/platform/wave_out.h"
#include "sonvel/platform/window.h"

namespace wave_out_test {

// The header pointer leads to the live block, whose dwFlags can change after the notice, so
// flagsAtDelivery keeps a copy from the moment the message arrived.
struct Notice {
    platform::UINT message;
    platform::WPARAM wParam;
    platform::WAVEHDR* header;
    std::uint32_t flagsAtDelivery;
};

// One at a time per thread; its procedure appends to `notices`.
class NoticeWindow {
public:
    NoticeWindow() {
        // A function-local static runs the registration once per process; later windows reuse its
        // result, since registering the same class name twice would fail.
        static const bool registered = [] {
            platform::WNDCLASS wc{};
            wc.lpfnWndProc = &NoticeWindow::Procedure;
            wc.lpszClassName = "WaveOutTestListener";
            return platform::RegisterClass(wc) != 0;
        }();
        EXPECT_TRUE(registered);
        // Set before the window exists, so that a done notice reaching the procedure has an object
        // to land in.
        current_ = this;
        handle = platform::CreateWindowEx(0, "WaveOutTestListener", "", platform::WS_DISABLED, 0, 0,
                                          0, 0, nullptr, 0, nullptr, nullptr);
        EXPECT_NE(handle, nullptr);
    }
    ~NoticeWindow() {
        // The window goes first and current_ after it, the reverse of the constructor.
        platform::DestroyWindow(handle);
        current_ = nullptr;
    }
    NoticeWindow(const NoticeWindow&) = delete;
    NoticeWindow& operator=(const NoticeWindow&) = delete;

    std::vector<platform::WAVEHDR*> Headers() const {
        std::vector<platform::WAVEHDR*> headers;
        for (const Notice& n : notices) headers.push_back(n.header);
        return headers;
    }

    platform::HWND handle = nullptr;
    std::vector<Notice> notices;

private:
    static platform::LRESULT Procedure(platform::HWND window, platform::UINT message,
                                       platform::WPARAM wParam, platform::LPARAM lParam) {
        if (message == platform::MM_WOM_DONE && current_ != nullptr) {
            // For MM_WOM_DONE, lParam carries the address of the finished block's header.
            auto* header = reinterpret_cast<platform::WAVEHDR*>(lParam);
            current_->notices.push_back({message, wParam, header, header->dwFlags});
            return 0;
        }
        return platform::DefWindowProc(window, message, wParam, lParam);
    }
    // The procedure is static and gets no object, so this pointer leads it to one. A second window
    // on the same thread would take over the first one's notices.
    static inline thread_local NoticeWindow* current_ = nullptr;
};

// A sample buffer with its header.
struct Block {
    explicit Block(std::vector<std::uint8_t> bytes) : data(std::move(bytes)) {
        // The header points into the storage of `data`, so `data` must not be resized while the
        // header is in use. This is also why copying is deleted: a copied header would still point
        // at the other block's bytes.
        header.lpData = reinterpret_cast<char*>(data.data());
        header.dwBufferLength = static_cast<std::uint32_t>(data.size());
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    std::vector<std::uint8_t> data;
    platform::WAVEHDR header{};
};

// `count` bytes counting up from `first`, wrapping within 1..255 (never 0).
inline std::vector<std::uint8_t> Ramp(std::size_t count, std::uint8_t first) {
    std::vector<std::uint8_t> bytes(count);
    unsigned v = first;
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(v);
        // From 254 the values run 254, 255, 1, 2: 254 % 255 + 1 is 255, and 255 % 255 + 1 is 1.
        v = v % 255 + 1;
    }
    return bytes;
}

inline platform::PCMWAVEFORMAT Pcm(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    // Bytes per frame: 2 channels of 16 bits give 4, and at 11025 Hz the byte rate is then 44100.
    const auto align = static_cast<std::uint16_t>(channels * bits / 8);
    return {1, channels, rate, rate * align, align, bits};
}

inline std::uint64_t PositionOf(platform::HWAVEOUT device) {
    platform::MMTIME time{};
    // The unit has to be asked for before the call; the result is then read from the union's byte
    // count.
    time.wType = platform::TIME_BYTES;
    EXPECT_EQ(platform::WaveOutGetPosition(device, &time, sizeof time), platform::MMSYSERR_NOERROR);
    return time.u.cb;
}

}  // namespace wave_out_test
