// Forms and their controls on Qt (offscreen): a form read from a layout shaped like the
// game's, fixed dialog size, centring, pictures, clicks and keys, timers, message
// boxes, closing and destruction.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <climits>
#include <fstream>
#include <iterator>

#include "sonvel/platform/window.h"
#include "qt_test_support.h"
#include "vcl/vcl.h"

namespace {

using namespace vcl;
using qt_support::RunUntil;

constexpr const char* kDialogLayout = R"(Form1: TTestForm {
  Left = 318
  Top = 130
  BorderStyle = bsDialog
  BorderIcons = [biSystemMenu, biMinimize]
  Caption = "作者"
  ClientHeight = 242
  ClientWidth = 208
  Color = clBtnFace
  Font.Charset = SHIFTJIS_CHARSET
  Font.Color = clWindowText
  Font.Height = -12
  Font.Name = "ＭＳ Ｐゴシック"
  Font.Style = []
  OnClose = FormClose
  OnCreate = FormCreate
  OnDestroy = FormDestroy
  PixelsPerInch = 96
  Position = poScreenCenter
  TextHeight = 12
  cg: TImage {
    Left = 4
    Top = 4
    Width = 200
    Height = 200
    Cursor = crHandPoint
    Stretch = true
    OnClick = cgClick
  }
  sp_l: TLabel {
    Left = 248
    Top = 204
    Width = 200
    Height = 13
    AutoSize = false
    Caption = "スピード："
    Color = 12615935
    Font.Charset = SHIFTJIS_CHARSET
    Font.Color = clWindowText
    Font.Height = -13
    Font.Name = "ＭＳ Ｐゴシック"
    Font.Style = [fsBold]
    ParentColor = false
    ParentFont = false
    WordWrap = true
  }
  mid_p: TMediaPlayer {
    Left = 61
    Top = 440
    Width = 29
    Height = 29
    VisibleButtons = [btPlay]
    Visible = false
    TabOrder = 0
  }
  Button2: TButton {
    Left = 4
    Top = 204
    Width = 201
    Height = 37
    Caption = "掘る"
    Font.Height = -15
    Font.Style = [fsBold]
    ParentFont = false
    TabOrder = 1
    OnClick = Button2Click
  }
  Timer3: TTimer {
    Interval = 10
    OnTimer = Timer3Timer
  }
}
)";

class TTestForm : public TForm {
public:
    // The bindings come before ReadLayout because the layout refers to these names: components
    // fill the fields as they are named, and the On... lines look up their handlers. A different
    // layout can be passed in to provoke read errors.
    explicit TTestForm(TComponent* owner, const char* layout = kDialogLayout) : TForm(owner) {
        BindField("cg", cg);
        BindField("sp_l", sp_l);
        BindField("mid_p", mid_p);
        BindField("Button2", Button2);
        BindField("Timer3", Timer3);
        for (const char* name :
             {"FormCreate", "FormClose", "FormDestroy", "cgClick", "Button2Click", "Timer3Timer"}) {
            BindHandler(name, &TTestForm::Record);
        }
        ReadLayout(LayoutText::FromString(layout, "Unit1.layout"));
    }

    // Every handler lands here, with what it could see at the time.
    void Record(TObject* sender) {
        // Senders other than the form are components, which makes the cast valid. For the form,
        // the entry also tells whether it was still loading and how many components it had, so
        // "form components=5" means a complete form.
        std::string what = sender == this ? "form" : static_cast<TComponent*>(sender)->Name();
        if (sender == this && ComponentState().Contains(csLoading)) what += " loading";
        if (sender == this) what += " components=" + std::to_string(ComponentCount());
        events.push_back(what);
        // Called after the entry is stored, so a callback that copies `events` gets the current
        // event too.
        if (onEvent) onEvent(sender);
    }

    TImage* cg = nullptr;
    TLabel* sp_l = nullptr;
    TMediaPlayer* mid_p = nullptr;
    TButton* Button2 = nullptr;
    TTimer* Timer3 = nullptr;
    std::vector<std::string> events;
    std::function<void(TObject*)> onEvent;
};

class FormTest : public qt_support::QtTest {
protected:
    void TearDown() override {
        // A test's handler may capture its local variables by reference, so it must not outlast
        // the test. Messages still queued are delivered here rather than in the next test.
        Application->OnException = nullptr;
        platform::DispatchPendingMessages();
    }
    qt_support::ScratchFolder folder_;
};

TEST_F(FormTest, LayoutBuildsTheDialogAsStored) {
    auto* form = new TTestForm(nullptr);
    // A single entry without " loading" shows that OnCreate ran once, after the five components
    // existed. No event loop has run yet, so the timer has added nothing.
    EXPECT_EQ(form->events,
              std::vector<std::string>{"form components=5"});  // OnCreate, after loading
    QWidget* window = form->Widget();

    EXPECT_EQ(form->ClientWidth(), 208);
    EXPECT_EQ(form->ClientHeight(), 242);
    // Qt's size leaves out the window frame, so it equals the client size in the layout.
    EXPECT_EQ(window->size(), QSize(208, 242));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());  // bsDialog: not resizable
    // With equal minimum and maximum sizes, Qt clamps this request back to 208 by 242.
    window->resize(400, 400);
    EXPECT_EQ(window->size(), QSize(208, 242));
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("作者"));
    // BorderIcons lists biMinimize but not biMaximize.
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(form->PixelsPerInch(), 96);
    EXPECT_EQ(form->TextHeight(), 12);

    // A negative font height gives the character height in pixels, so -12 becomes 12.
    EXPECT_EQ(window->font().pixelSize(), 12);
    // The family named in the layout need not be installed; Qt is told to use another in its
    // place. Lower case keeps the comparison independent of spelling.
    EXPECT_EQ(QFont::substitute(QString::fromUtf8("ＭＳ Ｐゴシック")).toLower(),
              QStringLiteral("ipapgothic"));

    QWidget* label = form->sp_l->Widget();
    EXPECT_EQ(label->parentWidget(), window);
    EXPECT_EQ(static_cast<QLabel*>(label)->text(), QString::fromUtf8("スピード："));
    EXPECT_EQ(label->geometry(), QRect(248, 204, 200, 13));  // AutoSize false keeps it
    // The layout's 12615935 is 0xC080FF with red in the lowest byte: red 0xFF = 255, green 0x80 =
    // 128, blue 0xC0 = 192.
    EXPECT_EQ(label->palette().color(QPalette::Window), QColor(255, 128, 192));
    // Without this flag, Qt would keep the colour in the palette but not paint it behind the text.
    EXPECT_TRUE(label->autoFillBackground());
    EXPECT_EQ(label->font().pixelSize(), 13);
    EXPECT_TRUE(label->font().bold());
    EXPECT_FALSE(form->sp_l->ParentFont());

    auto* button = static_cast<QPushButton*>(form->Button2->Widget());
    EXPECT_EQ(button->text(), QString::fromUtf8("掘る"));
    // Button2 gives its own height and style but no font name, which is why the name below has to
    // come from the form.
    EXPECT_EQ(button->font().pixelSize(), 15);
    EXPECT_EQ(form->Button2->Font().Name(), "ＭＳ Ｐゴシック");  // copied from the form
    EXPECT_EQ(button->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(form->cg->Widget()->cursor().shape(), Qt::PointingHandCursor);

    EXPECT_EQ(form->mid_p->VisibleButtons(), TButtonSet{btPlay});
    EXPECT_FALSE(form->mid_p->Visible());
    EXPECT_EQ(form->Timer3->Interval(), 10u);
    // The layout sets no Enabled for the timer, so it runs by default once it has an interval and
    // a handler.
    EXPECT_TRUE(form->Timer3->Active());
    // The form was created without an owner, so the test has to free it.
    form->Free();
}

// The game's layout with one line replaced.
std::string DialogLayoutWith(const std::string& line, const std::string& replacement) {
    std::string layout = kDialogLayout;
    // Searching with the newline makes the text match up to the end of its line, and the first
    // match is taken. The newline itself is not replaced, so the lines below keep their numbers.
    const auto at = layout.find(line + "\n");
    EXPECT_NE(at, std::string::npos) << line;
    // If the line was not found, the expectation above has failed already and replace throws
    // std::out_of_range.
    return layout.replace(at, line.size(), replacement);
}

// Numbers that once overflowed in the font's conversions or in Qt's rectangle
// arithmetic are located read errors.
TEST_F(FormTest, LayoutNumbersBeyondTheirRangeAreReadErrors) {
    const struct {
        const char* line;
        const char* replacement;
        int lineNumber;
        const char* reason;  // followed by the object it is in
    } cases[] = {
        {"  Left = 318", "  Left = 2147483647", 2,
         "Value 2147483647 is out of range for property Left (-16777215..16777215) (in Form1: "
         "TTestForm)"},
        {"  Top = 130", "  Top = -2147483648", 3,
         "Value -2147483648 is out of range for property Top (-16777215..16777215) (in Form1: "
         "TTestForm)"},
        {"  ClientWidth = 208", "  ClientWidth = 16777216", 8,
         "Value 16777216 is out of range for property ClientWidth (-16777215..16777215) (in Form1: "
         "TTestForm)"},
        {"  Font.Height = -12", "  Font.Height = -2147483648", 12,
         "Value -2147483648 is out of range for property Height (-32767..32767) (in Form1: "
         "TTestForm)"},
        {"    Font.Height = -13", "    Font.Size = 30000000", 40,
         "Value 30000000 is out of range for property Size (-24575..24575) (in sp_l: TLabel)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.replacement);
        const std::string layout = DialogLayoutWith(c.line, c.replacement);
        try {
            // The constructor is expected to throw, in which case `new` releases the memory and
            // `delete` is not reached. It runs just when the layout was wrongly accepted.
            delete new TTestForm(nullptr, layout.c_str());
            ADD_FAILURE() << "read without an error";
        } catch (const EReadError& error) {
            EXPECT_EQ(error.what(),
                      "Unit1.layout:" + std::to_string(c.lineNumber) + ": " + c.reason);
        }
    }
    // 16777215 is the largest position allowed, one below the 16777216 refused above for
    // ClientWidth, and must be read unchanged.
    const std::string widest = DialogLayoutWith("    Left = 248", "    Left = 16777215");
    auto* form = new TTestForm(nullptr, widest.c_str());
    EXPECT_EQ(form->sp_l->Left(), 16777215);
    form->Free();
}

TEST_F(FormTest, BoundsAndFontSettersClampWhatDoesNotFit) {
    TImage label(nullptr);
    // Setters called from code clamp to the nearest limit, where the layout reader reports an
    // error for the same kind of value.
    label.SetBounds(INT_MAX, INT_MIN, INT_MAX, INT_MIN);
    EXPECT_EQ(label.Left(), TControl::kMaxBounds);
    EXPECT_EQ(label.Top(), -TControl::kMaxBounds);
    EXPECT_EQ(label.Width(), TControl::kMaxBounds);
    EXPECT_EQ(label.Height(), -TControl::kMaxBounds);
    // The control keeps its negative height, but the widget gets 0.
    EXPECT_EQ(label.Widget()->geometry(),
              QRect(TControl::kMaxBounds, -TControl::kMaxBounds, TControl::kMaxBounds, 0));

    TFont& font = label.Font();
    // INT_MIN has no positive counterpart in an int, so it has to be clamped before its sign is
    // turned for the pixel size.
    font.SetHeight(INT_MIN);
    EXPECT_EQ(font.Height(), -TFont::kMaxFontHeight);
    EXPECT_EQ(label.Widget()->font().pixelSize(), TFont::kMaxFontHeight);
    font.SetSize(30000000);
    // Size and height meet at their limits: at 96 pixels per inch, 24575 points are 24575 * 96 /
    // 72 = 32766.67 pixels, which rounds to 32767.
    EXPECT_EQ(font.Size(), TFont::kMaxFontSize);
    EXPECT_EQ(font.Height(), -TFont::kMaxFontHeight);
    font.SetSize(-30000000);
    EXPECT_EQ(font.Size(), -TFont::kMaxFontSize);
    // At 96 pixels per inch, 9 points are 9 * 96 / 72 = 12 pixels, stored as -12, and converting
    // back gives 9 again.
    font.SetSize(9);
    EXPECT_EQ(font.Height(), -12);  // ordinary sizes as before
    EXPECT_EQ(font.Size(), 9);
}

TEST_F(FormTest, ShownFormIsCentredAndTheLabelOutsideItIsClippedAway) {
    auto* form = new TTestForm(nullptr);
    form->Show();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The layout stores Left 318 and Top 130, but poScreenCenter takes precedence when the form is
    // shown.
    EXPECT_EQ(form->Widget()->geometry().center(), screen.center()) << "stored Left/Top ignored";
    // The label counts as visible although it starts at x 248 in a window 208 wide, so none of it
    // is left to paint. The button, which lies inside, shows that the region is not simply empty
    // for everything.
    EXPECT_TRUE(form->sp_l->Widget()->isVisible());
    EXPECT_TRUE(form->sp_l->Widget()->visibleRegion().isEmpty());
    EXPECT_FALSE(form->Button2->Widget()->visibleRegion().isEmpty());
    form->Free();
}

TEST_F(FormTest, ParentFontFollowsTheFormUntilTheControlGetsItsOwn) {
    auto* form = new TForm(nullptr);
    auto* label = new TLabel(form);
    label->SetParent(form);
    // The label has not touched its font yet, so a change to the form's font must pass through to
    // it.
    form->Font().SetHeight(-20);
    EXPECT_TRUE(label->ParentFont());
    EXPECT_EQ(label->Font().Height(), -20);
    // Changing the label's own font is enough to detach it; the form's next change to -30 then
    // leaves its -9 alone.
    label->Font().SetHeight(-9);
    EXPECT_FALSE(label->ParentFont());
    form->Font().SetHeight(-30);
    EXPECT_EQ(label->Font().Height(), -9);
    // Turning it back on takes the form's present font at once, without waiting for another
    // change.
    label->SetParentFont(true);
    EXPECT_EQ(label->Widget()->font().pixelSize(), 30);
    form->Free();
}

TEST_F(FormTest, PictureThatCannotBeLoadedLeavesTheOldOneShowing) {
    const std::string good = qt_support::WriteBmp(folder_, "red.bmp", 2, 2, Qt::red);
    const std::string broken = folder_.File("broken.bmp");
    std::ofstream(broken) << "BM this is not a bitmap";
    const std::string png = folder_.File("picture.png");
    // A valid image in itself; the refusal comes from its file extension.
    QImage(1, 1, QImage::Format_RGB32).save(QString::fromStdString(png), "PNG");
    // Pictures that do not decode whole: cut short, or with more rows declared than
    // stored. Qt would show the missing rows as leftover memory.
    std::string whole;
    {
        std::ifstream in(qt_support::WriteBmp(folder_, "whole.bmp", 16, 16, Qt::blue),
                         std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string truncated = folder_.File("truncated.bmp");
    // Half the file still holds the complete header, so the fault shows only when the pixel rows
    // run out.
    std::ofstream(truncated, std::ios::binary) << whole.substr(0, whole.size() / 2);
    std::string taller = whole;
    // Offset 22 is the low byte of the height in a BMP header, stored lowest byte first. The
    // header then promises twice the rows that follow.
    taller[22] = 32;  // height 16 becomes 32
    const std::string tooTall = folder_.File("too-tall.bmp");
    std::ofstream(tooTall, std::ios::binary) << taller;

    TImage image(nullptr);
    image.Picture().LoadFromFile(good);
    // The cases below compare against this picture, so without it there is no point in going on.
    ASSERT_EQ(image.Picture().Width(), 2);

    struct Failure {
        std::string path;
        std::string message;
        // Chooses the exception type expected: EFOpenError when the file cannot be opened,
        // EInvalidGraphic when its contents or extension are refused.
        bool openError;
    };
    const Failure failures[] = {
        {folder_.File("missing.bmp"),
         "Cannot open file \"" + folder_.File("missing.bmp") + "\". No such file or directory",
         true},
        {broken, "Bitmap image is not valid", false},
        {truncated, "Bitmap image is not valid", false},
        {tooTall, "Bitmap image is not valid", false},
        {png, "Unknown picture file extension (.png)", false},
    };
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.path);
        try {
            image.Picture().LoadFromFile(failure.path);
            ADD_FAILURE() << "loaded";
        } catch (const EFOpenError& error) {
            EXPECT_TRUE(failure.openError);
            EXPECT_EQ(error.what(), failure.message);
        } catch (const EInvalidGraphic& error) {
            EXPECT_FALSE(failure.openError);
            EXPECT_EQ(error.what(), failure.message);
        }
        // Checked after each failure, so a picture replaced or cleared by one case is reported
        // under that case's path. Both the name and the pixels must still be those of red.bmp.
        EXPECT_EQ(image.Picture().FileName(), good);
        EXPECT_EQ(image.Picture().Image().pixelColor(0, 0), QColor(Qt::red));
    }
}

TEST_F(FormTest, StretchedPictureFillsTheImage) {
    auto* form = new TTestForm(nullptr);
    form->cg->Picture().LoadFromFile(qt_support::WriteBmp(folder_, "blue.bmp", 2, 2, Qt::blue));
    form->Show();
    form->Update();
    const QImage shown = form->cg->Widget()->grab().toImage();
    EXPECT_EQ(shown.size(), QSize(200, 200));
    // This is the bottom right pixel of the 200 by 200 control. A 2 by 2 picture reaches it only
    // when stretched; drawn at its own size, it covers x and y from 0 to 1.
    EXPECT_EQ(shown.pixelColor(199, 199), QColor(Qt::blue));
    form->cg->SetStretch(false);
    EXPECT_NE(form->cg->Widget()->grab().toImage().pixelColor(199, 199), QColor(Qt::blue));
    form->Free();
}

TEST_F(FormTest, ClicksAndKeysRunTheHandlers) {
    auto* form = new TTestForm(nullptr);
    form->Timer3->SetEnabled(false);  // its 10 ms ticks would land among the events looked at
    form->Show();
    // Drops the OnCreate entry, so the list holds just what the clicks and keys below cause.
    form->events.clear();
    QWidget* button = form->Button2->Widget();

    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(form->cg->Widget(), Qt::LeftButton);
    form->Widget()->activateWindow();
    // Keyboard focus needs an active window, and activation arrives through the event loop, so the
    // test waits for it before going on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
    form->Button2->SetFocus();
    EXPECT_TRUE(form->Button2->Focused());
    QTest::keyClick(button, Qt::Key_Space);
    QTest::keyClick(button, Qt::Key_Return);
    // While the button is disabled, neither a mouse click nor a direct Click() may run the
    // handler.
    form->Button2->SetEnabled(false);
    QTest::mouseClick(button, Qt::LeftButton);
    form->Button2->Click();

    // In order: the mouse on the button, the mouse on the picture, Space and Return. A fifth entry
    // would come from the disabled button.
    const std::vector<std::string> expected = {"Button2", "cg", "Button2", "Button2"};
    EXPECT_EQ(form->events, expected);
    form->Free();
}

TEST_F(FormTest, FailingHandlerIsReportedNotThrownThroughQt) {
    auto* form = new TTestForm(nullptr);
    // Qt does not support exceptions passing through its event handling, so this one has to be
    // caught on the way and handed to OnException.
    form->onEvent = [](TObject*) { throw Exception("handler failed"); };
    std::string reported;
    Application->OnException = [&](const std::exception& error) { reported = error.what(); };
    QTest::mouseClick(form->Button2->Widget(), Qt::LeftButton);
    EXPECT_EQ(reported, "handler failed");
    // Freeing the form runs OnDestroy, which also ends in Record; left in place, the callback
    // would throw again during destruction.
    form->onEvent = nullptr;
    form->Free();
}

TEST_F(FormTest, TimerFiresFromTheEventLoop) {
    auto* form = new TTestForm(nullptr);
    int ticks = 0;
    form->onEvent = [&](TObject* sender) {
        // Other events, such as OnDestroy at the end, reach this callback too and must not count
        // as ticks.
        if (sender == form->Timer3) ++ticks;
    };
    // At an interval of 10 ms, three ticks need about 30 ms, far below RunUntil's limit of 5
    // seconds.
    EXPECT_TRUE(RunUntil([&] { return ticks >= 3; }));
    form->Timer3->SetEnabled(false);
    EXPECT_FALSE(form->Timer3->Active());
    form->Free();
}

TEST_F(FormTest, MessageBoxKeepsDispatchingPlatformMessagesWhileOpen) {
    Application->SetTitle("Pelkimo");
    TWinControl target(nullptr);
    bool deliveredWhileBoxOpen = false;
    // Records whether a modal box was open at the moment of delivery, not merely that the message
    // came.
    target.SetOnMessage(
        [&](TMessage&) { deliveredWhileBoxOpen = QApplication::activeModalWidget() != nullptr; });
    // Posted before the box opens and not dispatched here, so it takes the loop inside MessageBox
    // to deliver it while the box is up.
    ASSERT_TRUE(platform::PostMessage(target.Handle(), 0x3BD, 0, 0));

    QString caption, text;
    QTimer closer;
    int tries = 0;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Waits for the box and then for the message. After 500 tries at 5 ms, about 2.5 seconds,
        // it closes the box anyway, so a message that never comes fails an expectation instead of
        // hanging the test.
        if (box == nullptr || (!deliveredWhileBoxOpen && ++tries < 500)) return;
        caption = box->windowTitle();
        text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    // Must start before MessageBox, which does not return until the box is closed.
    closer.start(5);
    EXPECT_EQ(Application->MessageBox("おしまいですよ"), IDOK);
    EXPECT_TRUE(deliveredWhileBoxOpen);
    // No caption was passed, so the box takes the application's title, which is also handed on to
    // Qt as the display name.
    EXPECT_EQ(caption, QStringLiteral("Pelkimo"));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("Pelkimo"));
    EXPECT_EQ(text, QString::fromUtf8("おしまいですよ"));
}

TEST_F(FormTest, RunEndsWhenTheMainFormClosesAndThenDestroysTheForms) {
    TTestForm* form = nullptr;
    Application->CreateForm(form);
    ASSERT_EQ(Application->MainForm(), form);
    form->Timer3->SetEnabled(false);  // its 10 ms ticks would land among the events looked at
    // A copy outside the form, because Run destroys the form and its own list can't be read
    // afterwards.
    std::vector<std::string> events;
    bool componentsWholeAtDestroy = false;
    form->onEvent = [&](TObject*) {
        // Overwritten at each event, so what remains after Run is the state seen in OnDestroy: the
        // full list, with the button and the five components still in place.
        events = form->events;
        componentsWholeAtDestroy = form->Button2 != nullptr && form->ComponentCount() == 5;
    };
    // Fires once the event loop inside Run is going, by which time the main form must be showing.
    // Closing it is what lets Run return.
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(form->Widget()->isVisible());
        form->Close();
    });
    Application->Run();

    // The forms are gone from the application at this point, so `form` no longer points to a live
    // object.
    EXPECT_EQ(Application->ComponentCount(), 0);
    EXPECT_EQ(Application->MainForm(), nullptr);
    const std::vector<std::string> expected = {"form components=5", "form components=5",
                                               "form components=5"};  // create, close, destroy
    EXPECT_EQ(events, expected);
    EXPECT_TRUE(componentsWholeAtDestroy);
}

TEST_F(FormTest, WindowCloseButtonClosesTheForm) {
    auto* form = new TTestForm(nullptr);
    form->Show();
    form->events.clear();
    form->Widget()->close();  // as the window system's close button does
    EXPECT_FALSE(form->Visible());
    EXPECT_FALSE(form->Widget()->isVisible());
    // One entry, from OnClose, and none from OnDestroy: closing hides the form but does not
    // destroy it, so it still has to be freed.
    EXPECT_EQ(form->events, std::vector<std::string>{"form components=5"});
    form->Free();
}

TEST_F(FormTest, ExeNameIsTheRunningProgramAndItsFolderEndsWithASlash) {
    const std::string exe = Application->ExeName();
    // On Linux, /proc/self/exe is a link to the running program, and canonical resolves it to the
    // real path.
    EXPECT_EQ(exe, std::filesystem::canonical("/proc/self/exe").string());
    const std::string folder = ExtractFilePath(exe);
    // parent_path drops the final slash, so it is added back for the comparison. A name without a
    // folder gives an empty string.
    EXPECT_EQ(folder, std::filesystem::path(exe).parent_path().string() + "/");
    EXPECT_EQ(ExtractFilePath("name-only"), "");
    EXPECT_EQ(IntToStr(-12), "-12");
}

}  // namespace
