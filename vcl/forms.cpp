/*
 * Turns form properties into the state of a top-level Qt window and drives it from creation to
 * close. The constructor sets up a hidden window, a derived class then reads its stored layout,
 * and later showing and hiding go through the visibility override, which also places the form.
 * Style changes rebuild the window flags and then reapply the bounds, because the size limits
 * depend on the border style. A close from the window system and a call from code take the same
 * path, which hides the form and keeps the object.
 */
#include "vcl/forms.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "vcl/qt_bridge.h"

namespace vcl {

namespace {
constexpr NamedValue kBorderStyleNames[] = {
    {"bsNone", bsNone},     {"bsSingle", bsSingle},         {"bsSizeable", bsSizeable},
    {"bsDialog", bsDialog}, {"bsToolWindow", bsToolWindow}, {"bsSizeToolWin", bsSizeToolWin},
};
constexpr NamedValue kBorderIconNames[] = {
    {"biSystemMenu", biSystemMenu},
    {"biMinimize", biMinimize},
    {"biMaximize", biMaximize},
    {"biHelp", biHelp},
};
// The four centring values act in PlaceOnScreen; the other four are stored and leave the bounds as
// they are.
constexpr NamedValue kPositionNames[] = {
    {"poDesigned", poDesigned},
    {"poDefault", poDefault},
    {"poDefaultPosOnly", poDefaultPosOnly},
    {"poDefaultSizeOnly", poDefaultSizeOnly},
    {"poScreenCenter", poScreenCenter},
    {"poDesktopCenter", poDesktopCenter},
    {"poMainFormCenter", poMainFormCenter},
    {"poOwnerFormCenter", poOwnerFormCenter},
};

bool FixedSize(TFormBorderStyle style) { return style != bsSizeable && style != bsSizeToolWin; }
}  // namespace

// The form's top-level widget: a close from the window system closes the form.
class FormWidget : public QWidget {
public:
    explicit FormWidget(TForm* form) : QWidget(nullptr, Qt::Window), form_(form) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        // The form hides itself; Qt must not do it a second time.
        event->ignore();
        GuardedCall([this] { form_->Close(); });
    }

private:
    TForm* form_;
};

// The widget is made while the form is still under construction, so FormWidget may only store the
// pointer it gets here.
TForm::TForm(TComponent* owner) : TWinControl(owner, MakeWidget<FormWidget>(this)) {
    SetVisible(false);
    SetColor(clBtnFace);
    SetBounds(0, 0, 320, 240);
    ApplyWindowStyle();
}

TForm::~TForm() {
    ClearBindings();
    // Without this the application would keep a pointer to a destroyed form. Once it is null, the
    // next CreateForm makes its form the main one.
    if (Application != nullptr && Application->mainForm_ == this) Application->mainForm_ = nullptr;
}

const PropertyTable& TForm::Properties() {
    static const PropertyTable table(
        &TWinControl::Properties(),
        {
            SetProperty("BorderIcons", &TForm::BorderIcons, &TForm::SetBorderIcons,
                        kBorderIconNames),
            EnumProperty("BorderStyle", &TForm::BorderStyle, &TForm::SetBorderStyle,
                         kBorderStyleNames),
            StringProperty("Caption", &TForm::Caption, &TForm::SetCaption),
            IntegerProperty("ClientHeight", &TForm::ClientHeight, &TForm::SetClientHeight,
                            kBoundsRange),
            IntegerProperty("ClientWidth", &TForm::ClientWidth, &TForm::SetClientWidth,
                            kBoundsRange),
            IntegerProperty("Color", &TForm::Color, &TForm::SetColor, ColorNames()),
            ObjectProperty("Font", static_cast<TFont& (TControl::*)()>(&TControl::Font),
                           TFont::Properties()),
            IntegerProperty("PixelsPerInch", &TForm::PixelsPerInch, &TForm::SetPixelsPerInch),
            EnumProperty("Position", &TForm::Position, &TForm::SetPosition, kPositionNames),
            IntegerProperty("TextHeight", &TForm::TextHeight, &TForm::SetTextHeight),
            EventProperty("OnClose", &TForm::SetOnClose),
            EventProperty("OnCreate", &TForm::SetOnCreate),
            EventProperty("OnDestroy", &TForm::SetOnDestroy),
        });
    return table;
}

void TForm::ReadLayout(const LayoutText& layout) {
    // The layout can set OnCreate itself, so the handler is tested only after reading; if reading
    // throws, it does not run.
    ReadComponentLayout(*this, TForm::Properties(), layout);
    if (onCreate_) onCreate_(this);
}

void TForm::BeforeDestruction() {
    if (onDestroy_) onDestroy_(this);
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
    borderStyle_ = style;
    ApplyWindowStyle();
}

void TForm::SetBorderIcons(TBorderIcons icons) {
    borderIcons_ = icons;
    ApplyWindowStyle();
}

// Only stored: a form already on screen stays put until it is next shown.
void TForm::SetPosition(TPosition position) { position_ = position; }

void TForm::SetBounds(int left, int top, int width, int height) {
    // A fixed size would clamp the new one; it is set again afterwards.
    Widget()->setMinimumSize(0, 0);
    Widget()->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    TWinControl::SetBounds(left, top, width, height);
    if (FixedSize(borderStyle_))
        Widget()->setFixedSize(std::max(Width(), 0), std::max(Height(), 0));
}

void TForm::ApplyWindowStyle() {
    QWidget* widget = Widget();
    // Read before setWindowFlags, which hides the window and would make this false.
    const bool wasVisible = widget->isVisible();
    Qt::WindowFlags flags = Qt::Window;
    if (borderStyle_ == bsNone) {
        flags |= Qt::FramelessWindowHint;
    } else {
        if (borderStyle_ == bsToolWindow || borderStyle_ == bsSizeToolWin) flags = Qt::Tool;
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        // Without biSystemMenu no button appears, whatever other icons are set. With the default
        // icons a bsDialog form gets close and minimize but no maximize, since its size is fixed.
        if (borderIcons_.Contains(biSystemMenu)) {
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
            if (borderIcons_.Contains(biMinimize)) flags |= Qt::WindowMinimizeButtonHint;
            if (borderIcons_.Contains(biMaximize) && !FixedSize(borderStyle_)) {
                flags |= Qt::WindowMaximizeButtonHint;
            }
            if (borderIcons_.Contains(biHelp)) flags |= Qt::WindowContextHelpButtonHint;
        }
        if (borderStyle_ == bsDialog) flags |= Qt::MSWindowsFixedSizeDialogHint;
    }
    widget->setWindowFlags(flags);
    SetBounds(Left(), Top(), Width(), Height());
    // Changing the flags hides a shown window.
    if (wasVisible) widget->show();
}

void TForm::PlaceOnScreen() {
    const bool centred = position_ == poScreenCenter || position_ == poDesktopCenter ||
                         position_ == poMainFormCenter || position_ == poOwnerFormCenter;
    if (!centred) return;
    TForm* mainForm = Application != nullptr ? Application->MainForm() : nullptr;
    QRect area;
    // Centring on the main form needs one that is visible and is not this form; otherwise the
    // screen is used.
    if ((position_ == poMainFormCenter || position_ == poOwnerFormCenter) && mainForm != nullptr &&
        mainForm != this && mainForm->Visible()) {
        area = mainForm->Widget()->geometry();
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        area = screen->availableGeometry();
    } else {
        return;
    }
    // On an area of 1920 by 1040 at 0, 0 a form of 320 by 240 goes to 800, 400.
    SetBounds(area.x() + (area.width() - Width()) / 2, area.y() + (area.height() - Height()) / 2,
              Width(), Height());
}

void TForm::ApplyVisibility() {
    if (!Visible()) {
        Widget()->hide();
        return;
    }
    // Placed only when going from hidden to shown, so showing a visible form again does not undo a
    // move by the user.
    if (!Widget()->isVisible()) PlaceOnScreen();
    Widget()->show();
}

void TForm::ApplyCaption() { Widget()->setWindowTitle(ToQString(Caption())); }

void TForm::Close() {
    // An OnClose handler that calls Close itself returns here instead of recursing.
    if (closing_) return;
    closing_ = true;
    // Clears the flag on every way out, also when OnClose throws; otherwise the form could never
    // be closed again.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{closing_};
    if (onClose_) onClose_(this);
    SetVisible(false);
    if (Application != nullptr && Application->MainForm() == this) Application->Terminate();
}

void TForm::Update() { Widget()->repaint(); }

}  // namespace vcl
