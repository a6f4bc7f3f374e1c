// Controls: TControl (a Qt widget with position, size, font, colour, caption and a
// click event), TWinControl (a control with a platform window handle for messages,
// child controls and a tab order) and TGraphicControl.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sonvel/platform/types.h"
#include "vcl/classes.h"
#include "vcl/graphics.h"
#include "vcl/properties.h"

class QWidget;

namespace vcl {

class TWinControl;

// A message delivered to a windowed control's handle.
struct TMessage {
    platform::UINT Msg;
    platform::WPARAM WParam;
    platform::LPARAM LParam;
    platform::LRESULT Result;
};
using TMessageEvent = std::function<void(TMessage& message)>;

class TControl : public TComponent {
public:
    // Left, Top, Width and Height lie within ±kMaxBounds (Qt's largest widget size), so
    // that a control's far edge, and Qt's rectangle arithmetic on it, stay in range: a
    // layout value outside is a read error, and SetBounds clamps what code gives it.
    static constexpr int kMaxBounds = 16777215;
    static constexpr IntegerRange kBoundsRange{-kMaxBounds, kMaxBounds};

    ~TControl() override;
    // Published: Left, Top, Width, Height, Cursor, Enabled, Visible. Caption, Color,
    // ParentColor, Font, ParentFont and OnClick are published by the classes that show
    // them.
    static const PropertyTable& Properties();

    QWidget* Widget() const { return widget_; }

    TWinControl* Parent() const { return parent_; }
    void SetParent(TWinControl* parent);

    int Left() const { return left_; }
    void SetLeft(int left) { SetBounds(left, top_, width_, height_); }
    int Top() const { return top_; }
    void SetTop(int top) { SetBounds(left_, top, width_, height_); }
    int Width() const { return width_; }
    void SetWidth(int width) { SetBounds(left_, top_, width, height_); }
    int Height() const { return height_; }
    void SetHeight(int height) { SetBounds(left_, top_, width_, height); }
    virtual void SetBounds(int left, int top, int width, int height);

    bool Visible() const { return visible_; }
    void SetVisible(bool visible);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor cursor);

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    bool ParentColor() const { return parentColor_; }
    void SetParentColor(bool parentColor);
    // Changing the font makes ParentFont false; ParentFont true copies the parent's.
    TFont& Font() { return font_; }
    const TFont& Font() const { return font_; }
    bool ParentFont() const { return parentFont_; }
    void SetParentFont(bool parentFont);

    const TNotifyEvent& OnClick() const { return onClick_; }
    void SetOnClick(TNotifyEvent handler) { onClick_ = std::move(handler); }
    // Runs OnClick; a failure in the handler goes to HandleException when the click
    // came from the user.
    virtual void Click();

    // Paints the control (and its children) now.
    void Repaint();
    // Paints later, from the event loop.
    void Invalidate();

protected:
    // `widget` becomes the control's; the control deletes it.
    TControl(TComponent* owner, QWidget* widget);
    // Creates a widget of type W (whose constructor takes the control), refusing to do
    // so without a Qt application object.
    template <class W, class C>
    static W* MakeWidget(C* control) {
        RequireApplication();
        return new W(control);
    }
    static void RequireApplication();

    virtual void ApplyCaption() {}
    virtual void ApplyFont();
    virtual void ApplyColor();
    virtual void ApplyVisibility();

    // Font and colour of the parent changed.
    void ParentFontChanged();
    void ParentColorChanged();

private:
    void FontChanged();

    QWidget* widget_;
    TWinControl* parent_ = nullptr;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool visible_ = true;
    bool enabled_ = true;
    TCursor cursor_ = crDefault;
    std::string caption_;
    TColor color_ = clBtnFace;
    bool parentColor_ = true;
    TFont font_;
    bool parentFont_ = true;
    bool copyingParentFont_ = false;
    TNotifyEvent onClick_;
};

// A control with a platform window (class "VclControl"), created the first time
// Handle() is asked for. Messages posted to the handle reach WndProc on the thread
// that created it; the default WndProc hands them to OnMessage and otherwise to the
// platform's default processing.
class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* owner);
    ~TWinControl() override;
    // Published: TabOrder, TabStop.
    static const PropertyTable& Properties();

    // EWindowError when the window cannot be created.
    platform::HWND Handle();
    bool HandleAllocated() const { return handle_ != nullptr; }

    const TMessageEvent& OnMessage() const { return onMessage_; }
    void SetOnMessage(TMessageEvent handler) { onMessage_ = std::move(handler); }

    int ControlCount() const { return static_cast<int>(controls_.size()); }
    TControl* Controls(int index) const { return controls_.at(static_cast<std::size_t>(index)); }

    // Position among the parent's windowed children in keyboard order.
    int TabOrder() const;
    void SetTabOrder(int order);
    bool TabStop() const { return tabStop_; }
    void SetTabStop(bool tabStop);
    bool Focused() const;
    void SetFocus();

protected:
    TWinControl(TComponent* owner, QWidget* widget);
    virtual void WndProc(TMessage& message);

private:
    friend class TControl;
    static platform::LRESULT WindowProcedure(platform::HWND window, platform::UINT message,
                                             platform::WPARAM wParam, platform::LPARAM lParam);
    void InsertControl(TControl* control);
    void RemoveControl(TControl* control);
    void ApplyTabOrder();

    platform::HWND handle_ = nullptr;
    std::vector<TControl*> controls_;
    std::vector<TWinControl*> tabList_;
    int requestedTabOrder_ = -1;
    bool tabStop_ = false;
    TMessageEvent onMessage_;
};

// A control without a window handle of its own (labels, images).
class TGraphicControl : public TControl {
protected:
    TGraphicControl(TComponent* owner, QWidget* widget) : TControl(owner, widget) {}
};

}  // namespace vcl
