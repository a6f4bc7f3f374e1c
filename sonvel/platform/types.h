// Basic handle and record types shared by the platform services.
// Handles are pointer-width; records keep the field order the engine relies on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Opaque handles.
struct Window;
using HWND = Window*;
struct WaveOutDevice;
using HWAVEOUT = WaveOutDevice*;
struct MmioFile;
using HMMIO = MmioFile*;
struct ResourceModule;
using HMODULE = ResourceModule*;  // nullptr names the program's own resource table
using HINSTANCE = HMODULE;
struct ResourceEntry;
using HRSRC = ResourceEntry*;
struct LoadedResource;
using HGLOBAL = LoadedResource*;

using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// Result code of the multimedia services: 0 is success.
using MMRESULT = std::uint32_t;
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;

// The 16-byte PCM format record.
struct PCMWAVEFORMAT {
    std::uint16_t wFormatTag;
    std::uint16_t nChannels;
    std::uint32_t nSamplesPerSec;
    std::uint32_t nAvgBytesPerSec;
    std::uint16_t nBlockAlign;
    std::uint16_t wBitsPerSample;
};
static_assert(sizeof(PCMWAVEFORMAT) == 16, "PCMWAVEFORMAT is a 16-byte record");

// Wave-out buffer header.
struct WAVEHDR {
    char* lpData;
    std::uint32_t dwBufferLength;
    std::uint32_t dwBytesRecorded;
    std::uintptr_t dwUser;
    std::uint32_t dwFlags;
    std::uint32_t dwLoops;
    WAVEHDR* lpNext;
    std::uintptr_t reserved;
};
constexpr std::uint32_t WHDR_DONE = 0x1;
constexpr std::uint32_t WHDR_PREPARED = 0x2;
constexpr std::uint32_t WHDR_INQUEUE = 0x10;

// Four-character code, first character in the lowest byte.
using FOURCC = std::uint32_t;
constexpr FOURCC MakeFourCC(char a, char b, char c, char d) {
    return static_cast<FOURCC>(static_cast<unsigned char>(a)) |
           (static_cast<FOURCC>(static_cast<unsigned char>(b)) << 8) |
           (static_cast<FOURCC>(static_cast<unsigned char>(c)) << 16) |
           (static_cast<FOURCC>(static_cast<unsigned char>(d)) << 24);
}

}  // namespace platform
