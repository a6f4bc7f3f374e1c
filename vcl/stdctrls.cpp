/*
 * Connects labels and push buttons to the Qt widgets that show them. Setters store the value in
 * the control, then update the widget, which is reached by casting Widget() back to the type the
 * constructor made. Label changes that can alter the size of the text end in AdjustSize, which
 * sets new bounds while AutoSize is on. Label clicks come from ClickableWidget and button clicks
 * from Qt's clicked signal; both go through ClickControl.
 */
#include "vcl/stdctrls.h"

#include <QLabel>
#include <QPushButton>

#include "vcl/qt_bridge.h"

namespace vcl {

namespace {
constexpr NamedValue kAlignmentNames[] = {
    {"taLeftJustify", taLeftJustify}, {"taRightJustify", taRightJustify}, {"taCenter", taCenter}};

class LabelWidget : public ClickableWidget<QLabel> {
public:
    explicit LabelWidget(TControl* control) : ClickableWidget<QLabel>(control) {
        // Left to itself, QLabel would detect the format and render a caption that looks like
        // HTML. The alignment below matches the initial taLeftJustify; QLabel starts out
        // vertically centred.
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
};

class ButtonWidget : public QPushButton {
public:
    explicit ButtonWidget(TControl*) {
        // Enter presses a focused button, as Space does.
        setAutoDefault(true);
    }
};
}  // namespace

// ---- TLabel ----

TLabel::TLabel(TComponent* owner) : TGraphicControl(owner, MakeWidget<LabelWidget>(this)) {
    SetBounds(0, 0, 65, 17);
}

const PropertyTable& TLabel::Properties() {
    // Built on the first call and kept until the program ends, so pointers to it stay valid. The
    // cast on Font picks the overload returning a non-const reference, which ObjectProperty needs.
    static const PropertyTable table(
        &TControl::Properties(),
        {
            EnumProperty("Alignment", &TLabel::Alignment, &TLabel::SetAlignment, kAlignmentNames),
            BooleanProperty("AutoSize", &TLabel::AutoSize, &TLabel::SetAutoSize),
            StringProperty("Caption", &TLabel::Caption, &TLabel::SetCaption),
            IntegerProperty("Color", &TLabel::Color, &TLabel::SetColor, ColorNames()),
            ObjectProperty("Font", static_cast<TFont& (TControl::*)()>(&TControl::Font),
                           TFont::Properties()),
            BooleanProperty("ParentColor", &TLabel::ParentColor, &TLabel::SetParentColor),
            BooleanProperty("ParentFont", &TLabel::ParentFont, &TLabel::SetParentFont),
            BooleanProperty("Transparent", &TLabel::Transparent, &TLabel::SetTransparent),
            BooleanProperty("WordWrap", &TLabel::WordWrap, &TLabel::SetWordWrap),
            EventProperty("OnClick", &TLabel::SetOnClick),
        });
    return table;
}

void TLabel::SetAlignment(TAlignment alignment) {
    alignment_ = alignment;
    const Qt::Alignment horizontal = alignment == taCenter         ? Qt::AlignHCenter
                                     : alignment == taRightJustify ? Qt::AlignRight
                                                                   : Qt::AlignLeft;
    // setAlignment replaces both directions at once, so AlignTop must be passed again or the text
    // leaves the top edge.
    static_cast<QLabel*>(Widget())->setAlignment(horizontal | Qt::AlignTop);
}

void TLabel::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    AdjustSize();
}

void TLabel::SetWordWrap(bool wordWrap) {
    wordWrap_ = wordWrap;
    static_cast<QLabel*>(Widget())->setWordWrap(wordWrap);
    AdjustSize();
}

void TLabel::SetTransparent(bool transparent) {
    transparent_ = transparent;
    ApplyColor();
}

void TLabel::ApplyCaption() {
    static_cast<QLabel*>(Widget())->setText(ToQString(Caption()));
    AdjustSize();
}

void TLabel::ApplyColor() {
    TControl::ApplyColor();
    // Must follow the base class call to have the last word; for an opaque label the base class's
    // result stands.
    if (transparent_) Widget()->setAutoFillBackground(false);
}

void TLabel::ApplyFont() {
    TControl::ApplyFont();
    AdjustSize();
}

// With AutoSize the label fits its text: a wrapping label keeps its width and grows
// down, any other takes the width of its text.
void TLabel::AdjustSize() {
    if (!autoSize_) return;
    auto* label = static_cast<QLabel*>(Widget());
    if (wordWrap_) {
        SetBounds(Left(), Top(), Width(), label->heightForWidth(Width()));
    } else {
        const QSize size = label->sizeHint();
        SetBounds(Left(), Top(), size.width(), size.height());
    }
}

// ---- TButton ----

TButton::TButton(TComponent* owner) : TWinControl(owner, MakeWidget<ButtonWidget>(this)) {
    SetBounds(0, 0, 75, 25);
    SetTabStop(true);
    // The signal covers the keyboard as well as the mouse, so ButtonWidget needs no mouse
    // handlers. The lambda holds a bare pointer, so the widget must not emit clicked once the
    // control is gone.
    QObject::connect(static_cast<QPushButton*>(Widget()), &QAbstractButton::clicked,
                     [this] { ClickControl(this); });
}

const PropertyTable& TButton::Properties() {
    static const PropertyTable table(
        &TWinControl::Properties(),
        {
            StringProperty("Caption", &TButton::Caption, &TButton::SetCaption),
            BooleanProperty("Default", &TButton::Default, &TButton::SetDefault),
            ObjectProperty("Font", static_cast<TFont& (TControl::*)()>(&TControl::Font),
                           TFont::Properties()),
            BooleanProperty("ParentFont", &TButton::ParentFont, &TButton::SetParentFont),
            EventProperty("OnClick", &TButton::SetOnClick),
        });
    return table;
}

void TButton::SetDefault(bool isDefault) {
    default_ = isDefault;
    static_cast<QPushButton*>(Widget())->setDefault(isDefault);
}

void TButton::Click() {
    // Also covers calls made from code, which do not pass through the widget.
    if (Enabled()) TControl::Click();
}

void TButton::ApplyCaption() { static_cast<QPushButton*>(Widget())->setText(ToQString(Caption())); }

}  // namespace vcl
