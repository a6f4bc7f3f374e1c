// The Win32 backend over the system's wave-out device (under Wine, ALSA's null sink),
// held to the real backends' contract; and how its device list maps the system's.
#define REAL_WAVE_OUT_SUITE Win32WaveOut
#include "real_wave_out_contract.h"

namespace real_wave_out_contract {

// The test environment makes ALSA's default output a null sink.
void PrepareRealOutput() {}

TEST_F(Win32WaveOut, TheSystemsDevicesFollowTheDefaultOutput) {
    // One system device (the null sink): ours are the default output and that device.
    ASSERT_EQ(WaveOutGetNumDevs(), 2u);
    WAVEOUTCAPS caps{};
    ASSERT_EQ(WaveOutGetDevCaps(1, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_GT(std::string(caps.szPname).size(), 0u);
    EXPECT_STRNE(caps.szPname, kDefaultOutputName);
    EXPECT_GE(caps.wChannels, 1);

    // The named device plays as the default output does.
    HWAVEOUT device = nullptr;
    const PCMWAVEFORMAT format = Pcm(1, 11025, 8);
    ASSERT_EQ(WaveOutOpen(&device, 1, &format, window.handle, 0, CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
    Block a(Ramp(220, 1));
    PrepareAndWrite(device, a);
    ASSERT_TRUE(AwaitNotices(window, 1));
    EXPECT_EQ(PositionOf(device), 220u);
    CloseAfterReset(device, {&a});
}

}  // namespace real_wave_out_contract
