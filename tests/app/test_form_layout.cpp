// The main form as its stored layout builds it: the components in declaration order,
// the mixer holding the device with channel 0 open, and the values that shape what
// the player sees (the hidden speed label lying outside the client area among them).
#include <QWidget>

#include <string>

#include "game_fixture.h"

namespace {

using namespace game_test;

// A single test creates the form under the installed virtual device, compares its properties with
// literal values, shows it to check what is really visible, and frees it to see the device given
// back. The order counts: the property checks need no shown window, while the visibility check
// does, and the last device check only means something after the form is gone. ExpectFont holds
// what the form, button and label fonts share, leaving height and weight to the caller.
class FormLayout : public GameTest {};

// A negative height measures the characters without their internal leading: at 96 dots per inch,
// -12 is 9 points.
void ExpectFont(const vcl::TFont& font, int height, bool bold) {
    EXPECT_EQ(font.Name(), "ＭＳ Ｐゴシック");
    EXPECT_EQ(font.Charset(), vcl::SHIFTJIS_CHARSET);
    EXPECT_EQ(font.Color(), vcl::clWindowText);
    EXPECT_EQ(font.Height(), height);
    EXPECT_EQ(font.Style().Contains(vcl::fsBold), bold);
}

TEST_F(FormLayout, BuildsTheComponentsAndValuesOfTheStoredLayout) {
    Form1 = new TForm1(vcl::Application);
    TForm1& form = *Form1;

    const char* const order[] = {"Sonvel1", "mid_p", "Button2", "cg", "sp_l", "Timer3"};
    // Must stop the test on a mismatch, since the loop below indexes six components.
    ASSERT_EQ(form.ComponentCount(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(form.Components(i)->Name(), order[i]);

    // The mixer took the device before opening channel 0.
    EXPECT_TRUE(form.Sonvel1->Activated());
    EXPECT_EQ(form.Sonvel1->Channels(), 1);
    EXPECT_TRUE(platform::virtual_audio::GetState().open);
    // Null means open with nothing queued; a closed channel holds the ClosedChannel() marker
    // instead, as channels 1 to 7 do.
    EXPECT_EQ(form.Sonvel1->Session()->channels[0], nullptr);
    for (int c = 1; c < 8; ++c)
        EXPECT_EQ(form.Sonvel1->Session()->channels[c], sonvel::ClosedChannel());

    EXPECT_EQ(form.BorderStyle(), vcl::bsDialog);
    EXPECT_EQ(form.BorderIcons(), (vcl::TBorderIcons{vcl::biSystemMenu, vcl::biMinimize}));
    EXPECT_EQ(form.Position(), vcl::poScreenCenter);
    EXPECT_EQ(form.ClientWidth(), 208);
    EXPECT_EQ(form.ClientHeight(), 242);
    EXPECT_FALSE(form.Caption().empty());
    ExpectFont(form.Font(), -12, false);

    struct Bounds {
        const char* name;
        const vcl::TControl* control;
        int left, top, width, height;
    };
    // The picture ends at 4 + 200 = 204, where the button begins, and the button ends at 204 + 37
    // = 241, inside the client height of 242. The label starts at 248, 40 past the client width of
    // 208.
    const Bounds bounds[] = {{"cg", form.cg, 4, 4, 200, 200},
                             {"sp_l", form.sp_l, 248, 204, 200, 13},
                             {"Button2", form.Button2, 4, 204, 201, 37}};
    for (const Bounds& b : bounds) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(b.control->Left(), b.left);
        EXPECT_EQ(b.control->Top(), b.top);
        EXPECT_EQ(b.control->Width(), b.width);
        EXPECT_EQ(b.control->Height(), b.height);
    }

    EXPECT_TRUE(form.cg->Stretch());
    EXPECT_EQ(form.cg->Cursor(), vcl::crHandPoint);
    EXPECT_EQ(form.cg->Picture().FileName(), Media("/cg/1.bmp"));

    EXPECT_EQ(form.Button2->Caption(), "掘る");
    EXPECT_FALSE(form.Button2->ParentFont());
    ExpectFont(form.Button2->Font(), -15, true);

    EXPECT_EQ(form.sp_l->Caption(), "スピード：");
    EXPECT_EQ(form.sp_l->Color(), 12615935);
    EXPECT_FALSE(form.sp_l->ParentColor());
    EXPECT_FALSE(form.sp_l->AutoSize());
    EXPECT_TRUE(form.sp_l->WordWrap());
    EXPECT_FALSE(form.sp_l->ParentFont());
    ExpectFont(form.sp_l->Font(), -13, true);
    // Never visible: it begins right of the client area's edge.
    EXPECT_GE(form.sp_l->Left(), form.ClientWidth());
    // A widget that isn't shown has an empty visible region wherever it lies, so without this step
    // the next check would prove nothing.
    form.Show();
    QApplication::processEvents();
    EXPECT_TRUE(form.sp_l->Widget()->visibleRegion().isEmpty());

    EXPECT_FALSE(form.mid_p->Visible());
    EXPECT_EQ(form.mid_p->VisibleButtons(), (vcl::TButtonSet{vcl::btPlay}));

    EXPECT_TRUE(form.Timer3->Enabled());
    EXPECT_EQ(form.Timer3->Interval(), 10u);
    EXPECT_TRUE(form.Timer3->Active());

    Form1->Free();
    // Form1 is a global and would otherwise keep pointing at the destroyed form.
    Form1 = nullptr;
    EXPECT_FALSE(platform::virtual_audio::GetState().open);
    EXPECT_TRUE(Reported().empty());
}

}  // namespace
