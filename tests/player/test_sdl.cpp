// Playing on a real (SDL) device: it ends by itself, and Ctrl+C stops it cleanly.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "player_support.h"

namespace sonvel_play::testing {
namespace {

TEST(PlayerOnSdl, ShortFilesEndByThemselves) {
    TempDir dir;
    WriteWav(dir / "a.wav", 11025, 1, 8, std::vector<int>(1100, 150));
    WriteWav(dir / "b.wav", 22050, 2, 16, std::vector<int>(4000, -2000));
    const Outcome run = RunPlayer({"--stereo", (dir / "a.wav").string(), (dir / "b.wav").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "");
}

TEST(PlayerOnSdl, InterruptStopsAnEndlessPlayWithStatus130) {
    TempDir dir;
    WriteWav(dir / "a.wav", 11025, 1, 8, std::vector<int>(1100, 150));
    const std::string out = (dir / "log.out").string(), err = (dir / "log.err").string();
    const int pid = StartPlayer({"-v", "--loops", "forever", (dir / "a.wav").string()}, out, err);
    // The session is described once the handlers are in place and the device is near.
    for (int i = 0; i < 2000 && ReadFile(err).find("clock") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid, SIGINT);
    const Outcome run = WaitPlayer(pid, out, err);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 130) << run.err;
}

}  // namespace
}  // namespace sonvel_play::testing
