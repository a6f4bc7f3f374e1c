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

TEST(PlayerOnSdl, TheStatusLineFitsTheTerminalAndIsRedrawnInPlace) {
    TempDir dir;
    WriteWav(dir / "a.wav", 11025, 1, 8, std::vector<int>(13000, 150));  // 1.2 s
    for (const int columns : {20, 33, 80}) {
        SCOPED_TRACE(columns);
        const Outcome run = RunPlayerOnTerminal({(dir / "a.wav").string()}, columns);
        EXPECT_EQ(run.status, 0) << run.err;
        // One line, drawn from its start each time and ended once (the terminal sends
        // the newline as "\r\n"); no draw reaches the last column, where it would wrap.
        const std::string& shown = run.err;
        ASSERT_GE(shown.size(), 2u) << shown;
        EXPECT_EQ(shown.substr(shown.size() - 2), "\r\n");
        EXPECT_EQ(shown.find('\n'), shown.size() - 1) << shown;
        int draws = 0;
        std::string last;
        for (std::size_t at = 0; (at = shown.find('\r', at)) + 2 < shown.size(); ++at) {
            const std::size_t end = shown.find("\x1b[K", at);
            ASSERT_NE(end, std::string::npos) << shown;
            last = shown.substr(at + 1, end - at - 1);
            EXPECT_LE(last.size(), static_cast<std::size_t>(columns - 1)) << last;
            ++draws;
        }
        EXPECT_GE(draws, 3) << "drawn once only: " << shown;
        EXPECT_NE(last.find("0:01.1"), std::string::npos) << last;
        EXPECT_NE(last.find("100 %"), std::string::npos) << last;
    }
}

}  // namespace
}  // namespace sonvel_play::testing
