// A memory image through the decoded path (whatever the RIFF path refuses goes to
// libsndfile) into each session format, by whole ratios and exactly. Any input must
// leave nothing allocated or open and the caller's MMIOINFO as it was; a decoded wave
// must hold whole frames of the session's format, every byte readable.
#include <cstdint>

#include "load_support.h"
#include "sonvel/decode.h"

namespace {

using namespace sonvel;
using namespace sonvel::fuzzing;

struct Case {
    PCMWAVEFORMAT format;
    std::uint8_t exactRate;
};
constexpr Case kFormats[] = {{SessionFormat(1, 11025), 0},    {SessionFormat(1, 22050), 0},
                             {SessionFormat(1, 44100), 0},    {SessionFormat(2, 11025), 0},
                             {SessionFormat(2, 22050), 0},    {SessionFormat(2, 44100), 0},
                             {SessionFormat(2, 22050), 1},    {SessionFormat(2, 22050, 16), 0},
                             {SessionFormat(1, 44100, 16), 1}};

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
    for (const Case& f : kFormats) {
        // The loader reads only the session's device, format and rate conversion.
        session->format = f.format;
        session->exactRate = f.exactRate;
        WaveRecord* wave = LoadImage(session, data, size);
        Check(test_hooks::OpenDecoders() == 0, "a decoder left open");
        if (wave == nullptr) continue;
        CheckWholeFrames(wave, f.format);
        SonvelFreeWave(session, wave);
    }
    SonvelCloseSession(session);
    CheckEverythingReturned(before);
    return 0;
}
