/*
 * Keeps the state of each control beside a Qt widget: setters store the value, then push it to the
 * widget, often through an Apply method. Font and colour changes run down the tree through
 * children that still follow their parent. Windowed controls also own their child list, a tab
 * order and a platform window created on demand, whose messages find their control through a
 * handle map. SetParent and the destructors keep the parent's lists and the Qt widget tree in
 * step.
 */
#include "vcl/controls.h"

#include <QApplication>
#include <QCursor>
#include <QPalette>
#include <QWidget>
#include <algorithm>
#include <unordered_map>

#include "sonvel/platform/module.h"
#include "sonvel/platform/window.h"
#include "vcl/qt_bridge.h"

namespace vcl {

// Exceptions not derived from std::exception are wrapped in an Exception with a fixed text, so
// both kinds reach HandleException.
void GuardedCall(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        HandleException(error);
    } catch (...) {
        HandleException(Exception("Unknown exception in an event handler"));
    }
}

// Calling Click() directly lets a handler's exception reach the caller; this route reports it
// instead.
void ClickControl(TControl* control) {
    GuardedCall([control] { control->Click(); });
}

// ---- TControl ----

TControl::TControl(TComponent* owner, QWidget* widget) : TComponent(owner), widget_(widget) {
    // The callback captures this, which stays valid because components cannot be copied.
    font_.OnChange = [this] { FontChanged(); };
    widget_->hide();
    widget_->setGeometry(0, 0, 0, 0);
    TControl::ApplyFont();
}

TControl::~TControl() {
    ClearBindings();
    // Cuts the callback first, so nothing that still touches the font can call into a control
    // being destroyed.
    font_.OnChange = nullptr;
    // The parent drops its pointers before the widget goes, because RemoveControl rebuilds the tab
    // order from the widgets left in its list.
    if (parent_ != nullptr) parent_->RemoveControl(this);
    delete widget_;
}

const PropertyTable& TControl::Properties() {
    static const PropertyTable table(
        &TComponent::Properties(),
        {
            IntegerProperty("Left", &TControl::Left, &TControl::SetLeft, kBoundsRange),
            IntegerProperty("Top", &TControl::Top, &TControl::SetTop, kBoundsRange),
            IntegerProperty("Width", &TControl::Width, &TControl::SetWidth, kBoundsRange),
            IntegerProperty("Height", &TControl::Height, &TControl::SetHeight, kBoundsRange),
            IntegerProperty("Cursor", &TControl::Cursor, &TControl::SetCursor, CursorNames()),
            BooleanProperty("Enabled", &TControl::Enabled, &TControl::SetEnabled),
            BooleanProperty("Visible", &TControl::Visible, &TControl::SetVisible),
        });
    return table;
}

void TControl::RequireApplication() {
    // Qt widgets need a QApplication. The cast gives null both when there is no application object
    // and when it is only a QCoreApplication or QGuiApplication.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        throw EWindowError("Controls need the application object: call Application->Initialize()");
    }
}

void TControl::SetParent(TWinControl* parent) {
    if (parent == parent_) return;
    if (parent == this) throw EComponentError("A control cannot be its own parent");
    if (parent_ != nullptr) parent_->RemoveControl(this);
    // Must be set before InsertControl, which may call SetTabOrder, and that reads the parent from
    // here.
    parent_ = parent;
    widget_->setParent(parent != nullptr ? parent->Widget() : nullptr);
    widget_->setGeometry(left_, top_, width_, height_);
    if (parent != nullptr) parent->InsertControl(this);
    if (parent != nullptr && parentFont_) {
        ParentFontChanged();
    } else {
        ApplyFont();
    }
    if (parent != nullptr && parentColor_) {
        ParentColorChanged();
    } else {
        ApplyColor();
    }
    // Qt hides a widget when its parent changes, so visibility has to be applied again at the end.
    ApplyVisibility();
}

// Values are clamped before they are stored, so 20000000 becomes 16777215. A negative width or
// height is kept in the field, while the widget gets 0: a width of -5 reads back as -5.
void TControl::SetBounds(int left, int top, int width, int height) {
    left_ = std::clamp(left, -kMaxBounds, kMaxBounds);
    top_ = std::clamp(top, -kMaxBounds, kMaxBounds);
    width_ = std::clamp(width, -kMaxBounds, kMaxBounds);
    height_ = std::clamp(height, -kMaxBounds, kMaxBounds);
    widget_->setGeometry(left_, top_, std::max(width_, 0), std::max(height_, 0));
}

void TControl::SetVisible(bool visible) {
    visible_ = visible;
    ApplyVisibility();
}

// A visible QWidget without a parent would open as a top-level window, so the control stays hidden
// until it has one, whatever Visible says.
void TControl::ApplyVisibility() { widget_->setVisible(visible_ && parent_ != nullptr); }

void TControl::SetEnabled(bool enabled) {
    enabled_ = enabled;
    widget_->setEnabled(enabled);
}

void TControl::SetCursor(TCursor cursor) {
    cursor_ = cursor;
    if (cursor == crDefault) {
        // With no cursor of its own, the widget shows the one of its parent widget.
        widget_->unsetCursor();
    } else {
        widget_->setCursor(QCursor(ToQtCursor(cursor)));
    }
}

void TControl::SetCaption(const std::string& caption) {
    caption_ = caption;
    ApplyCaption();
}

void TControl::SetColor(TColor color) {
    color_ = color;
    // From here on a change of the parent's colour no longer overwrites this one.
    parentColor_ = false;
    ApplyColor();
    // Only a TWinControl has children. A child with its own colour is skipped along with its
    // subtree, since the controls below follow that child and not this control.
    if (auto* self = dynamic_cast<TWinControl*>(this)) {
        for (int i = 0; i < self->ControlCount(); ++i) {
            if (self->Controls(i)->parentColor_) self->Controls(i)->ParentColorChanged();
        }
    }
}

// Turning this off keeps the colour last copied from the parent, but ApplyColor then makes the
// widget fill its own background.
void TControl::SetParentColor(bool parentColor) {
    parentColor_ = parentColor;
    if (parentColor && parent_ != nullptr) {
        ParentColorChanged();
    } else {
        ApplyColor();
    }
}

void TControl::ParentColorChanged() {
    color_ = parent_->color_;
    ApplyColor();
    if (auto* self = dynamic_cast<TWinControl*>(this)) {
        for (int i = 0; i < self->ControlCount(); ++i) {
            if (self->Controls(i)->parentColor_) self->Controls(i)->ParentColorChanged();
        }
    }
}

// Background and text colour share one palette, which is why ApplyFont ends by calling this. A
// colour that converts to an invalid QColor leaves its palette roles as they were.
void TControl::ApplyColor() {
    QPalette palette = widget_->palette();
    const QColor background = ToQColor(color_);
    if (background.isValid()) palette.setColor(QPalette::Window, background);
    const QColor text = ToQColor(font_.Color());
    if (text.isValid()) {
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::ButtonText, text);
        palette.setColor(QPalette::Text, text);
    }
    widget_->setPalette(palette);
    // A control that takes its parent's colour lets the parent show through.
    widget_->setAutoFillBackground(!parentColor_);
}

void TControl::SetParentFont(bool parentFont) {
    parentFont_ = parentFont;
    if (parentFont && parent_ != nullptr) ParentFontChanged();
}

void TControl::ParentFontChanged() {
    // Tells FontChanged that the new font comes from the parent. Without the flag the copy would
    // count as the control's own font and clear parentFont_, so later parent changes would pass it
    // by. It is reset on an exception too, or the control's own font changes would be missed
    // afterwards.
    copyingParentFont_ = true;
    try {
        font_.Assign(parent_->font_);
    } catch (...) {
        copyingParentFont_ = false;
        throw;
    }
    copyingParentFont_ = false;
}

void TControl::FontChanged() {
    // A font of its own: the control no longer follows its parent's.
    if (!copyingParentFont_) parentFont_ = false;
    ApplyFont();
    if (auto* self = dynamic_cast<TWinControl*>(this)) {
        for (int i = 0; i < self->ControlCount(); ++i) {
            if (self->Controls(i)->parentFont_) self->Controls(i)->ParentFontChanged();
        }
    }
}

void TControl::ApplyFont() {
    widget_->setFont(ToQFont(font_));
    ApplyColor();
}

void TControl::Click() {
    if (onClick_) onClick_(this);
}

void TControl::Repaint() { widget_->repaint(); }
void TControl::Invalidate() { widget_->update(); }

// ---- TWinControl ----

namespace {
constexpr const char* kWindowClass = "VclControl";

// Handles to controls; used only on the thread that dispatches their messages.
std::unordered_map<platform::HWND, TWinControl*>& HandleMap() {
    static std::unordered_map<platform::HWND, TWinControl*> map;
    return map;
}

class PlainWidget : public ClickableWidget<QWidget> {
public:
    explicit PlainWidget(TControl* control) : ClickableWidget<QWidget>(control) {}
};
}  // namespace

// The widget is made before the base constructors run, so a missing application object throws
// before the owner has listed this component.
TWinControl::TWinControl(TComponent* owner) : TWinControl(owner, MakeWidget<PlainWidget>(this)) {}

TWinControl::TWinControl(TComponent* owner, QWidget* widget) : TControl(owner, widget) {}

TWinControl::~TWinControl() {
    ClearBindings();
    // Child controls go with their parent, whoever owns them.
    while (!controls_.empty()) controls_.back()->Free();
    if (handle_ != nullptr) {
        // Unmapped first, so a message arriving while the window is destroyed gets default
        // processing and does not reach a half-destroyed control.
        HandleMap().erase(handle_);
        platform::DestroyWindow(handle_);
        handle_ = nullptr;
    }
}

const PropertyTable& TWinControl::Properties() {
    static const PropertyTable table(
        &TControl::Properties(),
        {
            IntegerProperty("TabOrder", &TWinControl::TabOrder, &TWinControl::SetTabOrder),
            BooleanProperty("TabStop", &TWinControl::TabStop, &TWinControl::SetTabStop),
        });
    return table;
}

// Creates the window on the first call and returns the same handle afterwards. The flag is set
// only once the class is registered, so a failed registration is tried again on the next call; a
// class that already exists counts as registered.
platform::HWND TWinControl::Handle() {
    if (handle_ != nullptr) return handle_;
    static bool classRegistered = false;
    if (!classRegistered) {
        platform::WNDCLASS windowClass{};
        windowClass.lpfnWndProc = &TWinControl::WindowProcedure;
        windowClass.lpszClassName = kWindowClass;
        if (platform::RegisterClass(windowClass) == 0 &&
            platform::GetLastError() != platform::ERROR_CLASS_ALREADY_EXISTS) {
            throw EWindowError("Error registering window class " + std::string(kWindowClass) +
                               " #" + std::to_string(platform::GetLastError()));
        }
        classRegistered = true;
    }
    platform::HWND window = platform::CreateWindowEx(0, kWindowClass, Name().c_str(), 0, 0, 0, 0, 0,
                                                     nullptr, 0, nullptr, this);
    if (window == nullptr) {
        throw EWindowError("Error creating window handle" +
                           (Name().empty() ? std::string() : " for " + Name()));
    }
    handle_ = window;
    // The mapping exists only from here on, so messages sent during CreateWindowEx go to
    // DefWindowProc.
    HandleMap()[window] = this;
    return window;
}

platform::LRESULT TWinControl::WindowProcedure(platform::HWND window, platform::UINT message,
                                               platform::WPARAM wParam, platform::LPARAM lParam) {
    const auto found = HandleMap().find(window);
    if (found == HandleMap().end()) return platform::DefWindowProc(window, message, wParam, lParam);
    // The result starts at 0, which is what the sender gets if an OnMessage handler does not set
    // it.
    TMessage delivered{message, wParam, lParam, 0};
    found->second->WndProc(delivered);
    return delivered.Result;
}

void TWinControl::WndProc(TMessage& message) {
    // A handler replaces the default processing entirely; DefWindowProc is not called as well.
    if (onMessage_) {
        onMessage_(message);
    } else {
        message.Result =
            platform::DefWindowProc(handle_, message.Msg, message.WParam, message.LParam);
    }
}

void TWinControl::InsertControl(TControl* control) {
    controls_.push_back(control);
    if (auto* windowed = dynamic_cast<TWinControl*>(control)) {
        tabList_.push_back(windowed);
        // A tab order set before there was a parent takes effect now. Children asking for 2, 0 and
        // 1, inserted in that sequence, give the lists 2, then 0 2, then 0 1 2.
        if (windowed->requestedTabOrder_ >= 0) {
            windowed->SetTabOrder(windowed->requestedTabOrder_);
        } else {
            ApplyTabOrder();
        }
    }
}

void TWinControl::RemoveControl(TControl* control) {
    std::erase(controls_, control);
    // When called from ~TControl, the control is no longer a TWinControl and a dynamic_cast would
    // fail, so the pointer is simply compared with the entries.
    std::erase(tabList_, control);
    ApplyTabOrder();
}

// With a parent this is the actual position, which can differ from the number asked for; without
// one it is the stored request, -1 if none was made.
int TWinControl::TabOrder() const {
    if (Parent() == nullptr) return requestedTabOrder_;
    const auto& list = Parent()->tabList_;
    return static_cast<int>(std::find(list.begin(), list.end(), this) - list.begin());
}

void TWinControl::SetTabOrder(int order) {
    requestedTabOrder_ = order;
    TWinControl* parent = Parent();
    if (parent == nullptr) return;
    auto& list = parent->tabList_;
    // Taken out before the position is clamped, so the limit is the count of the other entries:
    // asking for 10 among three children clamps to 2, the last place.
    std::erase(list, this);
    const auto position =
        std::clamp<std::ptrdiff_t>(order, 0, static_cast<std::ptrdiff_t>(list.size()));
    list.insert(list.begin() + position, this);
    parent->ApplyTabOrder();
}

// Qt puts the second widget right after the first, so linking neighbours from front to back, a-b
// then b-c, yields the whole chain. Fewer than two entries need no link.
void TWinControl::ApplyTabOrder() {
    for (std::size_t i = 1; i < tabList_.size(); ++i) {
        QWidget::setTabOrder(tabList_[i - 1]->Widget(), tabList_[i]->Widget());
    }
}

void TWinControl::SetTabStop(bool tabStop) {
    tabStop_ = tabStop;
    // Without a tab stop the control is skipped by the Tab key but still takes focus on a click.
    Widget()->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
}

bool TWinControl::Focused() const { return Widget()->hasFocus(); }
void TWinControl::SetFocus() { Widget()->setFocus(Qt::OtherFocusReason); }

}  // namespace vcl
