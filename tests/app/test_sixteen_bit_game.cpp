// The game on a 16-bit session (BitsPerSample=16 in SONVEL.INI) sounds as it does on
// its 8-bit one: a press plays the dig sound for as many frames, every sample the 8-bit
// one within two of its steps (the 8-bit path cuts each sample's low byte and then cuts
// the rate step's average toward silence; the 16-bit path keeps both), with silence
// around it. Only the latency differs: blocks keep their length in bytes,
// so a 16-bit block holds half the time.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game_fixture.h"

namespace {

using namespace game_test;

struct Heard {
    int bits = 0;
    std::vector<int> samples;  // as 16-bit levels, silence 0
    std::size_t start = 0;     // the dig sound's first frame and the frame after its last
    std::size_t end = 0;
};

class SixteenBitGame : public GameTest {
protected:
    // Starts the game, presses the button once, lets the sound play out and returns what
    // the device played.
    Heard OnePress() {
        platform::virtual_audio::Install({platform::virtual_audio::Device{}});
        DigCount = 0;
        Form1 = new TForm1(vcl::Application);
        Form1->Show();
        QApplication::processEvents();
        const sonvel::MixSession* session = Form1->Sonvel1->Session();
        Heard heard;
        heard.bits = session->format.wBitsPerSample;
        Form1->Button2->Click();
        const auto queue = ChannelQueue(session, 0);
        EXPECT_EQ(queue.size(), 1u);
        if (!queue.empty()) {
            heard.start =
                static_cast<std::size_t>(queue[0]->startPos / session->format.nBlockAlign);
            heard.end = static_cast<std::size_t>(queue[0]->endPos / session->format.nBlockAlign);
        }
        PlayUntilSilent();
        const std::vector<std::uint8_t>& played = platform::virtual_audio::Played();
        if (heard.bits == 16) {
            for (std::size_t k = 0; k + 1 < played.size(); k += 2)
                heard.samples.push_back(static_cast<std::int16_t>(
                    static_cast<std::uint16_t>(played[k] | (played[k + 1] << 8))));
        } else {
            for (const std::uint8_t b : played) heard.samples.push_back((b - 128) * 256);
        }
        Form1->Free();
        Form1 = nullptr;
        return heard;
    }
};

TEST_F(SixteenBitGame, ADigSoundsTheSameInSixteenBits) {
    const auto ini = std::filesystem::path(::testing::TempDir()) /
                     ("pelkimo-sixteen-" + std::to_string(::getpid()) + ".ini");
    const char* before = std::getenv("SONVEL_INI");
    const std::string saved = before != nullptr ? before : "";
    const Heard eight = OnePress();
    std::ofstream(ini) << "[default]\nBitsPerSample=16\n";
    ::setenv("SONVEL_INI", ini.c_str(), 1);
    const Heard sixteen = OnePress();
    ::setenv("SONVEL_INI", saved.c_str(), 1);
    std::filesystem::remove(ini);

    ASSERT_EQ(eight.bits, 8);
    ASSERT_EQ(sixteen.bits, 16);
    const std::size_t frames = eight.end - eight.start;
    ASSERT_GT(frames, 1000u);
    ASSERT_EQ(sixteen.end - sixteen.start, frames);
    ASSERT_GE(eight.samples.size(), eight.end);
    ASSERT_GE(sixteen.samples.size(), sixteen.end);
    std::size_t loud = 0;
    double apart = 0;
    for (std::size_t k = 0; k < frames; ++k) {
        const int narrow = eight.samples[eight.start + k];
        const int wide = sixteen.samples[sixteen.start + k];
        ASSERT_LE(std::abs(wide - narrow), 2 * 256) << "frame " << k;
        apart += std::abs(wide - narrow);
        if (std::abs(narrow) > 24 * 256) ++loud;
    }
    EXPECT_LT(apart / static_cast<double>(frames), 256.0) << "less than a step apart on average";
    EXPECT_GT(loud, 200u) << "the dig was heard";
    for (const Heard* h : {&eight, &sixteen}) {
        for (std::size_t k = 0; k < h->samples.size(); ++k) {
            if (k < h->start || k >= h->end) {
                ASSERT_EQ(h->samples[k], 0) << h->bits << " bits, frame " << k;
            }
        }
    }
}

}  // namespace
