// End to end through SDL's disk driver: the game started as the real program starts,
// one press of the dig button, and the file the driver wrote holds the dig sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

using namespace game_test;

TEST(SdlDiskOutput, OnePressPutsTheDigSoundIntoTheDriversOutput) {
    const std::filesystem::path output =
        std::filesystem::path(::testing::TempDir()) /
        ("pelkimo_disk_output_" + std::to_string(getpid()) + ".raw");
    std::filesystem::remove(output);

    const ProgramResult r = RunProgram(PELKIMO_AUTOPRESS, {"1"},
                                       {{"SDL_AUDIODRIVER", "disk"},
                                        {"SDL_DISKAUDIOFILE", output.string()},
                                        {"QT_QPA_PLATFORM", "offscreen"}},
                                       std::chrono::seconds(60));
    ASSERT_TRUE(r.started);
    ASSERT_FALSE(r.timedOut) << r.errorOutput;
    ASSERT_TRUE(r.exited) << "ended by signal " << r.signal << "\n" << r.errorOutput;
    ASSERT_EQ(r.status, 0) << r.errorOutput;

    std::ifstream in(output, std::ios::binary);
    ASSERT_TRUE(in) << "the driver wrote no file";
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(bytes.empty());
    // 8-bit unsigned output: silence is 128. The thud peaks near -3 dBFS, so a good part
    // of a quarter of a second at even the lowest rate stands well away from silence.
    const auto loud = std::count_if(bytes.begin(), bytes.end(),
                                    [](std::uint8_t b) { return b < 128 - 24 || b > 128 + 24; });
    EXPECT_GT(loud, 200) << "of " << bytes.size() << " bytes";
    // Before the press the game was silent.
    EXPECT_EQ(bytes.front(), 128);
    std::filesystem::remove(output);
}

}  // namespace
