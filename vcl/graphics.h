// Colours, fonts, cursors and pictures.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vcl/classes.h"
#include "vcl/properties.h"
#include "vcl/set.h"

class QImage;

namespace vcl {

// 0x00BBGGRR, or a system colour (0x80000000 | index) drawn from the palette.
using TColor = std::int32_t;
constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                 clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                 clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                 clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF;
constexpr TColor clSystemColor = static_cast<TColor>(0x80000000u);
constexpr TColor clScrollBar = clSystemColor | 0, clBackground = clSystemColor | 1,
                 clActiveCaption = clSystemColor | 2, clInactiveCaption = clSystemColor | 3,
                 clMenu = clSystemColor | 4, clWindow = clSystemColor | 5,
                 clWindowFrame = clSystemColor | 6, clMenuText = clSystemColor | 7,
                 clWindowText = clSystemColor | 8, clCaptionText = clSystemColor | 9,
                 clHighlight = clSystemColor | 13, clHighlightText = clSystemColor | 14,
                 clBtnFace = clSystemColor | 15, clBtnShadow = clSystemColor | 16,
                 clGrayText = clSystemColor | 17, clBtnText = clSystemColor | 18,
                 clBtnHighlight = clSystemColor | 20, clInfoText = clSystemColor | 23,
                 clInfoBk = clSystemColor | 24;
constexpr TColor clNone = 0x1FFFFFFF, clDefault = 0x20000000;
// Red, green and blue of a plain colour (system colours give 0).
constexpr int GetRValue(TColor color) { return color & 0xFF; }
constexpr int GetGValue(TColor color) { return (color >> 8) & 0xFF; }
constexpr int GetBValue(TColor color) { return (color >> 16) & 0xFF; }
NameTable ColorNames();

// Font character sets (stored and reported; Qt picks glyphs by Unicode anyway).
using TFontCharset = std::uint8_t;
constexpr TFontCharset ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2,
                       SHIFTJIS_CHARSET = 128, HANGEUL_CHARSET = 129, GB2312_CHARSET = 134,
                       CHINESEBIG5_CHARSET = 136, OEM_CHARSET = 255;
NameTable CharsetNames();

using TCursor = std::int16_t;
constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4,
                  crSizeNESW = -6, crSizeNS = -7, crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10,
                  crHourGlass = -11, crDrag = -12, crNoDrop = -13, crHSplit = -14, crVSplit = -15,
                  crNo = -18, crAppStart = -19, crHelp = -20, crHandPoint = -21, crSizeAll = -22;
NameTable CursorNames();

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle>;
NameTable FontStyleNames();

// A font description. Height < 0 is the character height in pixels, > 0 the cell
// height (taken as the pixel size too); Size is in points at 96 pixels per inch.
// Height lies within ±kMaxFontHeight and Size within ±kMaxFontSize (the points that
// give that height), so that neither conversion nor negation can overflow: a layout
// value outside is a read error, and the setters clamp what code gives them.
class TFont : public TPersistent {
public:
    static constexpr int kMaxFontHeight = 32767;
    static constexpr int kMaxFontSize = 24575;

    TFont();
    // Published: Charset, Color, Height, Name, Size, Style.
    static const PropertyTable& Properties();

    TFontCharset Charset() const { return charset_; }
    void SetCharset(TFontCharset charset);
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    int Height() const { return height_; }
    void SetHeight(int height);
    const std::string& Name() const { return name_; }
    void SetName(const std::string& name);
    int Size() const;
    void SetSize(int points);
    TFontStyles Style() const { return style_; }
    void SetStyle(TFontStyles style);

    // Copies every attribute; OnChange runs once.
    void Assign(const TFont& other);
    bool operator==(const TFont& other) const;

    // Runs after every change (the owning control applies the font).
    std::function<void()> OnChange;

private:
    void Changed();

    TFontCharset charset_ = DEFAULT_CHARSET;
    TColor color_ = clWindowText;
    int height_ = -11;
    std::string name_ = "DejaVu Sans";
    TFontStyles style_;
};

// A picture read from a BMP file.
class TPicture : public TPersistent {
public:
    TPicture();
    ~TPicture() override;
    static const PropertyTable& Properties();

    // Throws EFOpenError when the file cannot be read and EInvalidGraphic when it is
    // not a BMP picture or lacks part of the pixel data its headers declare (a
    // truncated file); the picture shown before stays.
    void LoadFromFile(const std::string& path);
    void Clear();

    bool Empty() const;
    int Width() const;
    int Height() const;
    const QImage& Image() const;
    // The file the current picture came from ("" when empty).
    const std::string& FileName() const { return fileName_; }

    std::function<void()> OnChange;

private:
    std::unique_ptr<QImage> image_;
    std::string fileName_;
};

}  // namespace vcl
