// Labels and push buttons.
#pragma once

#include "vcl/controls.h"

namespace vcl {

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// Plain text (no markup). With AutoSize false the label keeps its stored bounds and
// its text is clipped to them; a label outside its parent's client area is clipped
// away entirely.
class TLabel : public TGraphicControl {
public:
    explicit TLabel(TComponent* owner);
    // Published: Alignment, AutoSize, Caption, Color, Font, ParentColor, ParentFont,
    // Transparent, WordWrap, OnClick.
    static const PropertyTable& Properties();

    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment alignment);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool autoSize);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool wordWrap);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool transparent);

protected:
    void ApplyCaption() override;
    void ApplyColor() override;
    void ApplyFont() override;

private:
    void AdjustSize();

    TAlignment alignment_ = taLeftJustify;
    bool autoSize_ = true;
    bool wordWrap_ = false;
    bool transparent_ = false;
};

// A native push button: it takes the focus, and Space or Enter press it.
class TButton : public TWinControl {
public:
    explicit TButton(TComponent* owner);
    // Published: Caption, Default, Font, ParentFont, OnClick.
    static const PropertyTable& Properties();

    bool Default() const { return default_; }
    void SetDefault(bool isDefault);
    // Presses the button (OnClick runs unless it is disabled).
    void Click() override;

protected:
    void ApplyCaption() override;

private:
    bool default_ = false;
};

}  // namespace vcl
