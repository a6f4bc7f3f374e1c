// A memory image through the decoded path (whatever the RIFF path refuses goes to
// libsndfile) into each session format, by whole ratios and exactly. Any input must
// leave nothing allocated or open and the caller's MMIOINFO as it was; a decoded wave
// must hold whole frames of the session's format, every byte readable.
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "sonvel/platform/riff_reader.h"
#include "sonvel/decode.h"
#include "sonvel/engine_state.h"

namespace {

using namespace sonvel;
using namespace sonvel::fuzzing;

constexpr PCMWAVEFORMAT Format(std::uint16_t channels, std::uint32_t rate,
                               std::uint16_t bits = 8) {
    const auto align = static_cast<std::uint16_t>(channels * bits / 8);
    return PCMWAVEFORMAT{1, channels, rate, rate * align, align, bits};
}
struct SessionFormat {
    PCMWAVEFORMAT format;
    std::uint8_t exactRate;
};
constexpr SessionFormat kFormats[] = {
    {Format(1, 11025), 0}, {Format(1, 22050), 0}, {Format(1, 44100), 0}, {Format(2, 11025), 0},
    {Format(2, 22050), 0}, {Format(2, 44100), 0}, {Format(2, 22050), 1},
    {Format(2, 22050, 16), 0}, {Format(1, 44100, 16), 1}};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetUpProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16) return -1;
    SetUpRun();
    const long before = platform::test_hooks::LiveAllocations();
    MixSession* session = SonvelInit();
    for (const SessionFormat& f : kFormats) {
        // The loader reads only the session's device, format and rate conversion.
        session->format = f.format;
        session->exactRate = f.exactRate;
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
        Check(test_hooks::OpenDecoders() == 0, "a decoder left open");
        if (wave == nullptr) continue;
        Check(wave->length > 0 && wave->length % f.format.nBlockAlign == 0,
              "length not whole frames of the format");
        unsigned sum = 0;
        for (std::int32_t k = 0; k < wave->length; ++k) sum += wave->data[k];
        (void)sum;
        SonvelFreeWave(session, wave);
    }
    SonvelCloseSession(session);
    CheckEverythingReturned(before);
    return 0;
}
