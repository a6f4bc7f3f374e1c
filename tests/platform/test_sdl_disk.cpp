// End to end on SDL's "disk" driver, which writes everything the device plays to a
// file in real time: the file must hold exactly the bytes written, in order, with
// nothing but silence around them. SDL picks its driver once per process, so this
// program switches to the disk driver before its first audio call.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "sonvel/platform/wave_out.h"
#include "sonvel/platform/window.h"
#include "tests/support/message_loop.h"
#include "wave_out_test_support.h"

namespace {

using namespace platform;
using wave_out_test::Block;
using wave_out_test::NoticeWindow;
using wave_out_test::Pcm;
using wave_out_test::Ramp;

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SdlDiskOutput : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "disk", 1); }

    void TearDown() override { std::remove(path_.c_str()); }

    // A file of this test's own (regular and sanitizer runs may overlap).
    const std::string& OutputFile(int n) {
        path_ = ::testing::TempDir() + "sonvel-disk-" + std::to_string(::getpid()) + "-" +
                std::to_string(n) + ".raw";
        setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
        return path_;
    }

    NoticeWindow window;
    std::string path_;
};

TEST_F(SdlDiskOutput, FileHoldsExactlyTheWrittenBlocksInOrder) {
    struct Case {
        const char* name;
        PCMWAVEFORMAT format;
        bool writtenWhilePaused;
    };
    const Case cases[] = {
        {"8-bit mono", Pcm(1, 22050, 8), false},
        {"16-bit stereo", Pcm(2, 22050, 16), false},
        {"written while paused, then restarted", Pcm(1, 11025, 8), true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& path = OutputFile(++n);
        window.notices.clear();
        HWAVEOUT device = nullptr;
        ASSERT_EQ(WaveOutOpen(&device, 0, &c.format, window.handle, 0, CALLBACK_WINDOW),
                  MMSYSERR_NOERROR);
        if (c.writtenWhilePaused) WaveOutPause(device);

        // Four blocks of 20 ms, of lengths that do not line up with SDL's buffer.
        const std::size_t length = c.format.nAvgBytesPerSec / 50 + c.format.nBlockAlign;
        std::vector<std::unique_ptr<Block>> blocks;
        std::vector<std::uint8_t> expected;
        for (std::uint8_t i = 0; i < 4; ++i) {
            blocks.push_back(
                std::make_unique<Block>(Ramp(length, static_cast<std::uint8_t>(1 + 60 * i))));
            Block& b = *blocks.back();
            expected.insert(expected.end(), b.data.begin(), b.data.end());
            ASSERT_EQ(WaveOutPrepareHeader(device, &b.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
            ASSERT_EQ(WaveOutWrite(device, &b.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
            std::fill(b.data.begin(), b.data.end(), 0x55);  // what plays is the copy
        }
        if (c.writtenWhilePaused) {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            WaveOutRestart(device);
        }

        test_support::DispatchUntil([&] { return window.notices.size() >= blocks.size(); });
        ASSERT_EQ(window.notices.size(), blocks.size());
        for (auto& b : blocks) WaveOutUnprepareHeader(device, &b->header, sizeof(WAVEHDR));
        // Closing joins the driver's thread, which writes out the buffer in hand.
        ASSERT_EQ(WaveOutClose(device), MMSYSERR_NOERROR);

        const std::vector<std::uint8_t> file = ReadFile(path);
        std::remove(path.c_str());
        const std::uint8_t silence = c.format.wBitsPerSample == 8 ? 0x80 : 0x00;
        const auto start = std::find_if(file.begin(), file.end(),
                                        [silence](std::uint8_t v) { return v != silence; });
        ASSERT_GE(static_cast<std::size_t>(file.end() - start), expected.size());
        EXPECT_EQ((start - file.begin()) % c.format.nBlockAlign, 0);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), start));
        EXPECT_TRUE(std::all_of(start + static_cast<std::ptrdiff_t>(expected.size()), file.end(),
                                [silence](std::uint8_t v) { return v == silence; }));
        if (c.writtenWhilePaused) {
            // The pause went out as silence before the blocks.
            EXPECT_GE(start - file.begin(),
                      static_cast<std::ptrdiff_t>(c.format.nAvgBytesPerSec / 50));
        }
    }
}

}  // namespace
