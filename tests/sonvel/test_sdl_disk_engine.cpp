// End to end through the real SDL path: a wave played by the engine on SDL's disk
// driver comes out in the file byte for byte, in order, and the end-of-play notice
// arrives through the program's own message loop.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "notify_window.h"
#include "sonvel/platform/memory.h"
#include "sonvel/engine_state.h"
#include "sonvel/sonvel.h"
#include "tests/support/message_loop.h"

namespace sonvel::testing {
namespace {

// Plays a pseudo-random wave in a session made with these flags and checks that the
// disk file holds it exactly, with nothing but `silence` around it.
void PlayThroughTheDiskDriver(std::uint32_t configFlags, std::uint8_t silence) {
    const auto file = std::filesystem::temp_directory_path() /
                      ("sonvel-disk-" + std::to_string(::getpid()) + ".raw");
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    ::setenv("SDL_DISKAUDIODELAY", "0", 1);

    const SessionConfig config{sizeof(SessionConfig), configFlags, 0, 0};
    MixSession* session = SonvelConfigureInit(&config);
    SonvelActivate(session, true);
    SonvelOpenChannel(session, 0, OpenOneChannel);

    // A pattern no silence or simple ramp can fake: a short pseudo-random sequence.
    std::vector<std::uint8_t> pattern(5000);
    std::uint32_t seed = 12345;
    for (auto& byte : pattern) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(seed >> 16);
    }
    auto* wave = static_cast<WaveRecord*>(
        platform::GlobalAllocLock(platform::GMEM_ZEROINIT, sizeof(WaveRecord)));
    wave->data = static_cast<std::uint8_t*>(
        platform::GlobalAllocLock(platform::GMEM_MOVEABLE, pattern.size()));
    std::memcpy(wave->data, pattern.data(), pattern.size());
    wave->length = static_cast<std::int32_t>(pattern.size());
    AddLiveWave(wave);  // as if loaded, so that SonvelFreeWave takes it

    platform::HWND notify = MakeNotifyWindow();
    PlayParams params{sizeof(PlayParams), session, 0, wave, notify, 0, 0};
    SonvelPlay(&params);

    test_support::DispatchUntil([] { return !Received().empty(); }, std::chrono::seconds(10));
    ASSERT_EQ(Received().size(), 1u);
    EXPECT_EQ(Received()[0].lParam, reinterpret_cast<platform::LPARAM>(wave));

    SonvelFreeWave(session, wave);
    SonvelCloseSession(session);
    platform::DestroyWindow(notify);

    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> written((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
    std::filesystem::remove(file);
    const auto at = std::search(written.begin(), written.end(), pattern.begin(), pattern.end());
    ASSERT_NE(at, written.end()) << "the wave is not in the output (" << written.size()
                                 << " bytes)";
    const auto quiet = [silence](std::uint8_t b) { return b == silence; };
    EXPECT_TRUE(std::all_of(written.begin(), at, quiet));
    EXPECT_TRUE(
        std::all_of(at + static_cast<std::ptrdiff_t>(pattern.size()), written.end(), quiet));
}

TEST(SdlDiskEngineTest, APlayedWaveAppearsInTheFileExactly) { PlayThroughTheDiskDriver(0, 128); }

// SDL is opened for 16-bit signed samples, and the device's silence is 0.
TEST(SdlDiskEngineTest, SixteenBitOutputAppearsInTheFileExactly) {
    PlayThroughTheDiskDriver(ConfigSixteenBit, 0);
}

}  // namespace
}  // namespace sonvel::testing
