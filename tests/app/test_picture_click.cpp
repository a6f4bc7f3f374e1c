// A click on the picture flashes p.bmp for 50 ms and always ends on the start picture,
// in every stage and after the end pictures, without counting; and the speed label.
#include <string>

#include "game_fixture.h"

namespace {

using namespace game_test;

class PictureClick : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        Form1 = new TForm1(vcl::Application);
        Form1->Show();  // the image paints only while shown
        QApplication::processEvents();
    }
    void TearDown() override {
        Form1->Free();
        Form1 = nullptr;
        GameTest::TearDown();
    }

    void PressUntil(int count) {
        while (DigCount < count) {
            Form1->Button2->Click();
            PlayFor(Form1->Sonvel1->Session()->format.nAvgBytesPerSec / 4);
        }
    }
};

TEST_F(PictureClick, FlashesAndEndsOnTheStartPictureInEveryStage) {
    ASSERT_EQ(DigCount, 0);
    TForm1& form = *Form1;
    PaintLog paints(form);

    // Before any press, in each of the four stages, and after each end picture.
    for (const int count : {0, 9, 12, 20, 40, 55, 62, 70, 77, 85}) {
        SCOPED_TRACE("click at count " + std::to_string(count));
        PressUntil(count);
        if (count == 12) {
            form.Timer3Timer(form.Timer3);
            EXPECT_EQ(form.sp_l->Caption(), "スピード：時速12Km/秒");
        }
        paints.Take();
        const std::uint32_t startMs = platform::TimeGetTime();

        form.cg->Click();

        EXPECT_EQ(DigCount, count);
        EXPECT_EQ(platform::TimeGetTime() - startMs, 50u);
        EXPECT_EQ(form.cg->Picture().FileName(), Media("/cg/1.bmp"));
        const auto shown = paints.Take();
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0].file, Media("/cg/p.bmp"));
        EXPECT_EQ(shown[0].speedCaption, SpeedCaption(count));
        EXPECT_EQ(shown[1].file, Media("/cg/1.bmp"));
        EXPECT_EQ(shown[1].timeMs - shown[0].timeMs, 50u);
    }
    // A click queues no sound.
    PlayUntilSilent();
    form.cg->Click();
    EXPECT_TRUE(ChannelQueue(form.Sonvel1->Session(), 0).empty());
    EXPECT_TRUE(Reported().empty());
}

}  // namespace
