// Some of the media missing or broken: each guarded step gives up only the rest of its
// own work. FormCreate shows no picture when its wave fails; a pair whose second
// picture fails still refreshes the label and pauses; a broken first picture skips
// the whole pair; a failed play still leaves the new wave as the last one loaded.
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include "game_fixture.h"

namespace {

using namespace game_test;
namespace fs = std::filesystem;

class PartialMedia : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        fs::remove_all(Cg());
    }
    void TearDown() override {
        fs::remove_all(Cg());
        GameTest::TearDown();
    }

    static fs::path Cg() { return fs::path(Folder()) / "cg"; }

    // cg/ beside the program with every generated file but those left out.
    static void MakeCgWithout(std::initializer_list<const char*> leftOut) {
        fs::remove_all(Cg());
        fs::create_directory(Cg());
        for (const auto& entry : fs::directory_iterator(PELKIMO_MEDIA_DIR)) {
            const std::string name = entry.path().filename().string();
            bool skip = false;
            for (const char* out : leftOut) skip = skip || name == out;
            if (!skip) fs::copy_file(entry.path(), Cg() / name);
        }
    }

    static void Break(const char* name) {
        std::ofstream(Cg() / name, std::ios::binary | std::ios::trunc) << "BM not a bitmap";
    }
};

TEST_F(PartialMedia, EachGuardSkipsOnlyTheRestOfItsOwnStep) {
    ASSERT_EQ(DigCount, 0);

    // No 1.wav: the start picture is skipped with it.
    MakeCgWithout({"1.wav"});
    Form1 = new TForm1(vcl::Application);
    EXPECT_EQ(Form1->LastWave(), nullptr);
    EXPECT_TRUE(Form1->cg->Picture().Empty());
    Form1->Free();

    // No 1.bmp: the wave loads, the start picture does not.
    MakeCgWithout({"1.bmp"});
    Form1 = new TForm1(vcl::Application);
    TForm1& form = *Form1;
    sonvel::MixSession* session = form.Sonvel1->Session();
    ASSERT_NE(form.LastWave(), nullptr);
    EXPECT_TRUE(form.cg->Picture().Empty());
    ASSERT_NE(form.sp_l->Caption(), SpeedCaption(0));

    // Press at 0: the pair's second picture fails after the label and the pause.
    std::uint32_t startMs = platform::TimeGetTime();
    form.Button2->Click();
    EXPECT_EQ(platform::TimeGetTime() - startMs, 40u);
    EXPECT_EQ(form.cg->Picture().FileName(), Media("/cg/2.bmp"));
    EXPECT_EQ(form.sp_l->Caption(), SpeedCaption(0));
    EXPECT_EQ(ChannelQueue(session, 0).size(), 1u);

    // Press at 1 with 2.bmp broken: no label, no pause, the picture stays.
    Break("2.bmp");
    startMs = platform::TimeGetTime();
    form.Button2->Click();
    EXPECT_EQ(platform::TimeGetTime(), startMs);
    EXPECT_EQ(form.cg->Picture().FileName(), Media("/cg/2.bmp"));
    EXPECT_EQ(form.sp_l->Caption(), SpeedCaption(0)) << "refreshed although the pair failed";
    EXPECT_EQ(ChannelQueue(session, 0).size(), 2u);

    // Press at 2 with channel 0 closed: the play fails after the wave replaced lastWave.
    form.Sonvel1->SetChannels(0);
    sonvel::WaveRecord* before = form.LastWave();
    form.Button2->Click();
    EXPECT_NE(form.LastWave(), before);
    ASSERT_NE(form.LastWave(), nullptr);
    EXPECT_EQ(KindOf(form.LastWave()), Sound::Dig);
    EXPECT_EQ(DigCount, 3);

    Form1->Free();
    Form1 = nullptr;
    EXPECT_FALSE(platform::virtual_audio::GetState().open);
    EXPECT_TRUE(Reported().empty()) << Reported().front();
}

}  // namespace
