// The media player: a hidden, inert component. It accepts its stored properties and
// keeps them; it has no widget, shows nothing and plays nothing.
#pragma once

#include "vcl/classes.h"
#include "vcl/properties.h"
#include "vcl/set.h"

namespace vcl {

enum TMPBtnType { btPlay, btPause, btStop, btNext, btPrev, btStep, btBack, btRecord, btEject };
using TButtonSet = TSet<TMPBtnType>;

class TMediaPlayer : public TComponent {
public:
    explicit TMediaPlayer(TComponent* owner) : TComponent(owner) {}
    // Published: Left, Top, Width, Height, Enabled, TabOrder, Visible, VisibleButtons.
    static const PropertyTable& Properties();

    int Left() const { return left_; }
    void SetLeft(int left) { left_ = left; }
    int Top() const { return top_; }
    void SetTop(int top) { top_ = top; }
    int Width() const { return width_; }
    void SetWidth(int width) { width_ = width; }
    int Height() const { return height_; }
    void SetHeight(int height) { height_ = height; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    int TabOrder() const { return tabOrder_; }
    void SetTabOrder(int tabOrder) { tabOrder_ = tabOrder; }
    bool Visible() const { return visible_; }
    void SetVisible(bool visible) { visible_ = visible; }
    TButtonSet VisibleButtons() const { return visibleButtons_; }
    void SetVisibleButtons(TButtonSet buttons) { visibleButtons_ = buttons; }

private:
    int left_ = 0, top_ = 0, width_ = 253, height_ = 30;
    bool enabled_ = true;
    int tabOrder_ = -1;
    bool visible_ = true;
    TButtonSet visibleButtons_{btPlay, btPause, btStop,   btNext, btPrev,
                               btStep, btBack,  btRecord, btEject};
};

}  // namespace vcl
