// What the two loader targets share: session formats, loading a memory image the way a
// caller does, and the checks every load must pass whatever the input.
#pragma once

#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "sonvel/engine_state.h"
#include "sonvel/platform/riff_reader.h"
#include "sonvel/platform/test_hooks.h"

namespace sonvel::fuzzing {

constexpr PCMWAVEFORMAT SessionFormat(std::uint16_t channels, std::uint32_t rate,
                                      std::uint16_t bits = 8) {
    const auto align = static_cast<std::uint16_t>(channels * bits / 8);
    return PCMWAVEFORMAT{1, channels, rate, rate * align, align, bits};
}

// Loads the image into the session as it stands, or gives null where the loader refused
// it; either way the caller's MMIOINFO is as it was and no memory file is left open.
inline WaveRecord* LoadImage(MixSession* session, const std::uint8_t* data, std::size_t size) {
    platform::MMIOINFO info{};
    info.fccIOProc = platform::FOURCC_MEM;
    info.pchBuffer = reinterpret_cast<char*>(const_cast<std::uint8_t*>(data));
    info.cchBuffer = static_cast<std::int32_t>(size);
    const platform::MMIOINFO callersCopy = info;
    WaveRecord* wave = nullptr;
    try {
        wave = SonvelOpenWave(session, &info, nullptr, WaveFromMemory);
    } catch (const ESonvelError&) {}
    Check(std::memcmp(&info, &callersCopy, sizeof(info)) == 0, "the caller's MMIOINFO changed");
    Check(platform::test_hooks::OpenMmioFiles() == 0, "a memory file left open");
    return wave;
}

// A loaded wave holds whole frames of the session's format, every byte readable (ASan
// checks the block's extent).
inline void CheckWholeFrames(const WaveRecord* wave, const PCMWAVEFORMAT& format) {
    Check(wave->length > 0 && wave->length % format.nBlockAlign == 0,
          "length not whole frames of the format");
    unsigned sum = 0;
    for (std::int32_t k = 0; k < wave->length; ++k) sum += wave->data[k];
    (void)sum;
}

}  // namespace sonvel::fuzzing
