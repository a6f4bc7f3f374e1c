// No cg folder beside the program: every load and play fails silently, and the game
// still counts, shows its farewell boxes at 90 and ends; destroying the form with no
// wave ever loaded is silent too.
#include <filesystem>

#include "game_fixture.h"

namespace {

using namespace game_test;

class WithoutMedia : public GameTest {};

TEST_F(WithoutMedia, ASilentGameStillCountsAndEndsAtNinety) {
    ASSERT_FALSE(std::filesystem::exists(Folder() + "cg")) << "this program must run without media";
    ASSERT_EQ(DigCount, 0);
    vcl::Application->CreateForm(Form1);
    TForm1& form = *Form1;
    sonvel::MixSession* session = form.Sonvel1->Session();
    EXPECT_EQ(form.LastWave(), nullptr);
    EXPECT_TRUE(form.cg->Picture().Empty());

    BoxAnswerer answerer(nullptr);
    bool closed = false;
    QTimer::singleShot(0, [&] {
        for (int n = 0; n <= 90; ++n) {
            const std::uint32_t startMs = platform::TimeGetTime();
            form.Button2->Click();
            EXPECT_EQ(DigCount, n + 1);
            // A missing first picture skips the pause too.
            EXPECT_EQ(platform::TimeGetTime(), startMs) << "press at count " << n;
            if (n == 90) break;
            EXPECT_TRUE(ChannelQueue(session, 0).empty()) << "press at count " << n;
            EXPECT_TRUE(form.cg->Picture().Empty()) << "press at count " << n;
            form.cg->Click();
        }
        closed = !form.Visible();
        if (!closed) form.Close();
    });
    vcl::Application->Run();

    EXPECT_TRUE(closed);
    EXPECT_EQ(DigCount, 91);
    ASSERT_EQ(answerer.Boxes().size(), 2u);
    EXPECT_EQ(answerer.Boxes()[0].text, "おしまいですよ");
    EXPECT_EQ(answerer.Boxes()[1].text, "バイバイ☆");
    // FormDestroy's failed free stayed inside its guard, and nothing ever sounded.
    EXPECT_TRUE(Reported().empty()) << Reported().front();
    for (const std::uint8_t b : platform::virtual_audio::Played()) ASSERT_EQ(b, 128);
    EXPECT_FALSE(platform::virtual_audio::GetState().open);
}

}  // namespace
