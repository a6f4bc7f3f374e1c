// The input as SONVEL.INI: create a session, check that the tuning it chose lies in
// its documented ranges, activate on the virtual device, play, close.
#include <cstdint>
#include <fstream>
#include <vector>

#include "fuzz_support.h"
#include "sonvel/engine_state.h"
#include "sonvel/platform/test_hooks.h"

namespace {

using namespace sonvel;
using namespace sonvel::fuzzing;

void CheckTuning(const MixSession* s) {
    const std::uint32_t rate = s->format.nSamplesPerSec;
    Check(rate == 11025 || rate == 22050 || rate == 44100, "sample rate outside 11025/22050/44100");
    Check(s->format.nChannels == 1 || s->format.nChannels == 2, "channel count not 1 or 2");
    Check(s->format.nBlockAlign == s->format.nChannels && s->format.wBitsPerSample == 8,
          "not 8-bit PCM frames");
    Check(s->format.nAvgBytesPerSec == rate * s->format.nChannels,
          "byte rate does not follow the format");
    Check(s->blockCount >= 2 && s->blockCount <= kMaxBlocks, "WaveBlocks outside 2..6");
    Check(s->blockLength >= 512 && s->blockLength <= kBlockBytes, "WaveBlockLen outside 512..4096");
    Check(s->remix == RemixShift || s->remix == RemixRewrite, "no re-mix routine");
    Check(s->deviceId < 1, "device number beyond the devices there are");
    Check(s->exactRate == 0 || s->exactRate == 1, "rate conversion neither whole ratios nor exact");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetUpProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 14) return -1;
    std::ofstream(IniPath(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    SetUpRun();
    const long before = platform::test_hooks::LiveAllocations();

    // Odd sizes also ask for stereo at 44100 Hz through the record, which the INI's rate
    // must then yield to.
    const SessionConfig stereo{sizeof(SessionConfig), ConfigStereo | ConfigSampleRate, 2, 44};
    MixSession* session = nullptr;
    try {
        session = size % 2 != 0 ? SonvelConfigureInit(&stereo) : SonvelInit();
    } catch (const ESonvelError&) {
        // The INI may refuse the device ("not compatible").
        Check(CurrentSession == nullptr, "a refused creation left a session");
        CheckEverythingReturned(before);
        return 0;
    }
    CheckTuning(session);
    // A device that answers no capability query counts as mono.
    const bool knownDevice = session->deviceId >= -1;
    if (size % 2 != 0 && knownDevice && session->format.nChannels != 2)
        Fail("stereo asked for and refused");
    if (size % 2 != 0 && session->format.nSamplesPerSec != 44100)
        Fail("the record's rate did not win");

    std::vector<std::uint8_t> samples(3000, 200);
    WaveRecord wave{};
    wave.data = samples.data();
    wave.length = static_cast<std::int32_t>(samples.size());
    try {
        SonvelActivate(session, true);
        SonvelOpenChannel(session, 2, OpenFirstChannels);
        PlayParams params{sizeof(PlayParams), session, 0, &wave, nullptr, 0, 1};
        SonvelPlay(&params);
        params.channel = 1;
        params.flags = PlayAtOnce;
        SonvelPlay(&params);
        for (int i = 0; i < 4; ++i) {
            va::Play(static_cast<std::size_t>(session->blockLength));
            platform::test_hooks::AdvanceTestClock(20);
            platform::DispatchPendingMessages();
        }
        const auto state = va::GetState();
        Check(state.maxQueuedBlocks <= session->blockCount,
              "more blocks at the device than WaveBlocks");
    } catch (const ESonvelError&) {
        // A negative WaveOutDevice names no device: activation fails, as it should.
        Check(!knownDevice, "activation failed on a valid device");
    }
    SonvelCloseSession(session);
    CheckEverythingReturned(before);
    return 0;
}
