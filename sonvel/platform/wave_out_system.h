// Internal to the Windows build: the real wave-out device, behind an interface that
// names none of our Windows-style names (wave_out_system_win32.cpp includes
// <mmsystem.h>, whose macros would clash with them). Result codes are the system's,
// which have the same values as ours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::wave_out_system {

struct Caps {
    std::string name;  // UTF-8
    std::uint16_t channels = 2;
    std::uint32_t support = 0;
};

struct Format {
    std::uint16_t channels;
    std::uint32_t rate;
    std::uint16_t bits;
};

// Ids are the system's: -1 is its mapper (the default output), 0 and up its devices.
std::uint32_t DeviceCount();
std::uint32_t Describe(int id, Caps& caps);
std::uint32_t Query(int id, const Format& format);

// An open device, kept fed from `source` by a thread of its own: the thread copies
// what `source` gives into the device's buffers (its own, a few tens of milliseconds
// each) and writes them; `source` returns 0 when it has nothing now, and the thread
// then waits for Wake. Pause and Restart hold and resume the device's own output;
// Reset drops what the device still holds. Destroying it stops the thread, resets and
// closes the device.
class Output {
public:
    using Source = std::function<std::size_t(std::uint8_t* out, std::size_t size)>;

    static std::uint32_t Open(int id, const Format& format, Source source,
                              std::unique_ptr<Output>& opened);
    virtual ~Output() = default;

    virtual void Wake() = 0;
    virtual std::uint32_t Pause() = 0;
    virtual std::uint32_t Restart() = 0;
    virtual std::uint32_t Reset() = 0;
};

}  // namespace platform::wave_out_system
