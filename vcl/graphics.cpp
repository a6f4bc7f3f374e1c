/*
 * Holds fonts and pictures as plain values and translates colours, fonts and cursors into their Qt
 * counterparts. The name tables pair symbolic names with numbers for the property tables. A font
 * or a picture knows nothing of who shows it: each change ends in its OnChange callback, through
 * which an owner such as TImage repaints. Loading a picture runs in stages, from opening the file
 * through the extension and a size check of the bitmap to Qt's decoder, and the stored image is
 * replaced only after the last one succeeds.
 */
#include "vcl/graphics.h"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "vcl/qt_bridge.h"

namespace vcl {

namespace {
// clang-format off
constexpr NamedValue kColorNames[] = {
    {"clBlack", clBlack}, {"clMaroon", clMaroon}, {"clGreen", clGreen}, {"clOlive", clOlive},
    {"clNavy", clNavy}, {"clPurple", clPurple}, {"clTeal", clTeal}, {"clGray", clGray},
    {"clSilver", clSilver}, {"clRed", clRed}, {"clLime", clLime}, {"clYellow", clYellow},
    {"clBlue", clBlue}, {"clFuchsia", clFuchsia}, {"clAqua", clAqua}, {"clWhite", clWhite},
    {"clScrollBar", clScrollBar}, {"clBackground", clBackground},
    {"clActiveCaption", clActiveCaption}, {"clInactiveCaption", clInactiveCaption},
    {"clMenu", clMenu}, {"clWindow", clWindow}, {"clWindowFrame", clWindowFrame},
    {"clMenuText", clMenuText}, {"clWindowText", clWindowText},
    {"clCaptionText", clCaptionText}, {"clHighlight", clHighlight},
    {"clHighlightText", clHighlightText}, {"clBtnFace", clBtnFace},
    {"clBtnShadow", clBtnShadow}, {"clGrayText", clGrayText}, {"clBtnText", clBtnText},
    {"clBtnHighlight", clBtnHighlight}, {"clInfoText", clInfoText}, {"clInfoBk", clInfoBk},
    {"clNone", clNone}, {"clDefault", clDefault},
};
// clang-format on
// clang-format off
constexpr NamedValue kCharsetNames[] = {
    {"ANSI_CHARSET", ANSI_CHARSET}, {"DEFAULT_CHARSET", DEFAULT_CHARSET},
    {"SYMBOL_CHARSET", SYMBOL_CHARSET}, {"SHIFTJIS_CHARSET", SHIFTJIS_CHARSET},
    {"HANGEUL_CHARSET", HANGEUL_CHARSET}, {"GB2312_CHARSET", GB2312_CHARSET},
    {"CHINESEBIG5_CHARSET", CHINESEBIG5_CHARSET}, {"OEM_CHARSET", OEM_CHARSET},
};
// clang-format on
constexpr NamedValue kCursorNames[] = {
    {"crDefault", crDefault},     {"crNone", crNone},
    {"crArrow", crArrow},         {"crCross", crCross},
    {"crIBeam", crIBeam},         {"crSizeNESW", crSizeNESW},
    {"crSizeNS", crSizeNS},       {"crSizeNWSE", crSizeNWSE},
    {"crSizeWE", crSizeWE},       {"crUpArrow", crUpArrow},
    {"crHourGlass", crHourGlass}, {"crDrag", crDrag},
    {"crNoDrop", crNoDrop},       {"crHSplit", crHSplit},
    {"crVSplit", crVSplit},       {"crNo", crNo},
    {"crAppStart", crAppStart},   {"crHelp", crHelp},
    {"crHandPoint", crHandPoint}, {"crSizeAll", crSizeAll},
};
constexpr NamedValue kFontStyleNames[] = {
    {"fsBold", fsBold},
    {"fsItalic", fsItalic},
    {"fsUnderline", fsUnderline},
    {"fsStrikeOut", fsStrikeOut},
};
}  // namespace

NameTable ColorNames() { return kColorNames; }
NameTable CharsetNames() { return kCharsetNames; }
NameTable CursorNames() { return kCursorNames; }
NameTable FontStyleNames() { return kFontStyleNames; }

QColor ToQColor(TColor color) {
    // The result is an invalid QColor, which stands for no colour and can be told from black with
    // isValid().
    if (color == clNone || color == clDefault) return {};
    if ((color & clSystemColor) == 0) {
        return QColor(GetRValue(color), GetGValue(color), GetBValue(color));
    }
    const QPalette palette = QApplication::palette();
    switch (color) {
        case clWindowText:
        case clMenuText:
        case clCaptionText: return palette.color(QPalette::WindowText);
        case clWindow: return palette.color(QPalette::Base);
        case clBtnText: return palette.color(QPalette::ButtonText);
        case clHighlight: return palette.color(QPalette::Highlight);
        case clHighlightText: return palette.color(QPalette::HighlightedText);
        case clGrayText: return palette.color(QPalette::Disabled, QPalette::WindowText);
        case clInfoBk: return palette.color(QPalette::ToolTipBase);
        case clInfoText: return palette.color(QPalette::ToolTipText);
        case clWindowFrame:
        case clBtnShadow: return palette.color(QPalette::Dark);
        case clBtnHighlight: return palette.color(QPalette::Light);
        case clBtnFace: return palette.color(QPalette::Button);
        // System colours without a case of their own, such as clMenu and clScrollBar, take the
        // window background.
        default: return palette.color(QPalette::Window);
    }
}

QFont ToQFont(const TFont& font) {
    QFont qfont(ToQString(font.Name()));
    // The sign of the height is dropped, so -11 and 11 both give 11 pixels. At 0 the QFont keeps
    // its default size, because setPixelSize accepts only positive values. Charset and colour have
    // no part in the result.
    const int height = font.Height() < 0 ? -font.Height() : font.Height();
    if (height > 0) qfont.setPixelSize(height);
    qfont.setBold(font.Style().Contains(fsBold));
    qfont.setItalic(font.Style().Contains(fsItalic));
    qfont.setUnderline(font.Style().Contains(fsUnderline));
    qfont.setStrikeOut(font.Style().Contains(fsStrikeOut));
    return qfont;
}

Qt::CursorShape ToQtCursor(TCursor cursor) {
    switch (cursor) {
        case crNone: return Qt::BlankCursor;
        case crCross: return Qt::CrossCursor;
        case crIBeam: return Qt::IBeamCursor;
        case crSizeNESW: return Qt::SizeBDiagCursor;
        case crSizeNS: return Qt::SizeVerCursor;
        case crSizeNWSE: return Qt::SizeFDiagCursor;
        case crSizeWE: return Qt::SizeHorCursor;
        case crUpArrow: return Qt::UpArrowCursor;
        case crHourGlass: return Qt::WaitCursor;
        case crDrag: return Qt::DragMoveCursor;
        case crNoDrop:
        case crNo: return Qt::ForbiddenCursor;
        case crHSplit: return Qt::SplitHCursor;
        case crVSplit: return Qt::SplitVCursor;
        case crAppStart: return Qt::BusyCursor;
        case crHelp: return Qt::WhatsThisCursor;
        case crHandPoint: return Qt::PointingHandCursor;
        case crSizeAll: return Qt::SizeAllCursor;
        // Covers crDefault and crArrow as well as numbers that match no case.
        default: return Qt::ArrowCursor;
    }
}

TFont::TFont() = default;

// The table is built on the first call and has no parent. Height and Size both write height_, so
// the one set last wins.
const PropertyTable& TFont::Properties() {
    static const PropertyTable table(
        nullptr,
        {
            IntegerProperty("Charset", &TFont::Charset, &TFont::SetCharset, CharsetNames()),
            IntegerProperty("Color", &TFont::Color, &TFont::SetColor, ColorNames()),
            IntegerProperty("Height", &TFont::Height, &TFont::SetHeight,
                            IntegerRange{-kMaxFontHeight, kMaxFontHeight}),
            StringProperty("Name", &TFont::Name, &TFont::SetName),
            IntegerProperty("Size", &TFont::Size, &TFont::SetSize,
                            IntegerRange{-kMaxFontSize, kMaxFontSize}),
            SetProperty("Style", &TFont::Style, &TFont::SetStyle, FontStyleNames()),
        });
    return table;
}

// Runs after the new value is stored, so the callback reads the finished state. The setters call
// it even when the value stays the same.
void TFont::Changed() {
    if (OnChange) OnChange();
}

void TFont::SetCharset(TFontCharset charset) {
    charset_ = charset;
    Changed();
}

void TFont::SetColor(TColor color) {
    color_ = color;
    Changed();
}

void TFont::SetHeight(int height) {
    height_ = std::clamp(height, -kMaxFontHeight, kMaxFontHeight);
    Changed();
}

void TFont::SetName(const std::string& name) {
    name_ = name;
    Changed();
}

// Points at 96 pixels per inch, rounded as the class library does.
int TFont::Size() const { return -(height_ * 72 + (height_ < 0 ? -48 : 48)) / 96; }

void TFont::SetSize(int points) {
    points = std::clamp(points, -kMaxFontSize, kMaxFontSize);
    // Stored as a negative height, rounded to the nearest pixel: 8 points give -(768 + 36) / 72 =
    // -11, and Size() turns -11 back into (792 + 48) / 96 = 8. The added half takes the sign of
    // the value because integer division cuts towards zero. SetHeight does the notifying.
    SetHeight(-(points * 96 + (points < 0 ? -36 : 36)) / 72);
}

void TFont::SetStyle(TFontStyles style) {
    style_ = style;
    Changed();
}

void TFont::Assign(const TFont& other) {
    // Fields are copied directly rather than through the setters, so OnChange runs once, with the
    // whole font in place. The callback itself is not copied and still belongs to this font's
    // owner.
    charset_ = other.charset_;
    color_ = other.color_;
    height_ = other.height_;
    name_ = other.name_;
    style_ = other.style_;
    Changed();
}

bool TFont::operator==(const TFont& other) const {
    return charset_ == other.charset_ && color_ == other.color_ && height_ == other.height_ &&
           name_ == other.name_ && style_ == other.style_;
}

namespace {

// Starts at the highest byte and shifts it up: the bytes 34 12 in hex with a width of 2 give
// 0x1234. The cast stops a char above 0x7F from being sign-extended over the higher bits. The
// caller must make sure that at + width lies within the vector.
std::uint32_t LittleEndian(const std::vector<char>& bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

// Qt's decoder stops at the end of the data and still reports success, leaving the
// rows it never read as whatever the memory held. So the pixel data the headers
// declare must all be there. Headers this check does not know are left to Qt.
bool HoldsItsPixelData(const std::vector<char>& bytes) {
    constexpr std::size_t kFileHeader = 14;
    // The two reads below end at byte 18, so shorter input must leave here.
    if (bytes.size() < kFileHeader + 4) return true;  // Qt refuses it on its own
    const std::uint64_t offset = LittleEndian(bytes, 10, 4);
    const std::uint32_t infoSize = LittleEndian(bytes, kFileHeader, 4);
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t bitCount = 0;
    std::uint32_t compression = 0;
    std::uint64_t imageSize = 0;
    // The short header has unsigned 16-bit sizes and no compression field, so compression stays 0
    // and counts as plain rows.
    if (infoSize == 12 && bytes.size() >= kFileHeader + 12) {
        width = LittleEndian(bytes, 18, 2);
        height = LittleEndian(bytes, 20, 2);
        bitCount = LittleEndian(bytes, 24, 2);
    } else if (infoSize >= 40 && bytes.size() >= kFileHeader + 40) {
        // Width and height are signed here. Widening them to 64 bits lets std::abs take even the
        // lowest 32-bit value.
        width = static_cast<std::int32_t>(LittleEndian(bytes, 18, 4));
        height = static_cast<std::int32_t>(LittleEndian(bytes, 22, 4));
        bitCount = LittleEndian(bytes, 28, 2);
        compression = LittleEndian(bytes, 30, 4);
        imageSize = LittleEndian(bytes, 34, 4);
    } else {
        return true;
    }
    constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;
    std::uint64_t pixelBytes = 0;
    if (compression == kRgb || compression == kBitFields || compression == kAlphaBitFields) {
        // Rows are padded to four bytes; a negative height stores them top down.
        const auto rowBytes =
            static_cast<std::uint64_t>((std::abs(width) * bitCount + 31) / 32 * 4);
        // With 3 pixels of 24 bits a row has 72 bits: (72 + 31) / 32 * 4 gives 12 bytes, and 2
        // such rows need 24.
        pixelBytes = rowBytes * static_cast<std::uint64_t>(std::abs(height));
    } else if (compression == kRle8 || compression == kRle4) {
        pixelBytes = imageSize;  // run-length data has no size but the declared one
    } else {
        return true;
    }
    // Only missing bytes fail the check; extra ones at the end are accepted.
    return offset + pixelBytes <= bytes.size();
}

}  // namespace

// The image exists from the start, so the accessors below can dereference it even before a file is
// loaded.
TPicture::TPicture() : image_(std::make_unique<QImage>()) {}
// Defined where QImage is a complete type, which unique_ptr needs to delete it.
TPicture::~TPicture() = default;

const PropertyTable& TPicture::Properties() {
    static const PropertyTable table(nullptr, {});
    return table;
}

void TPicture::LoadFromFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(errno));
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
    // A dot before the last slash belongs to a directory: "pics.old/logo" has no extension, while
    // "pics/Logo.BMP" gives "bmp".
    const auto dot = path.find_last_of('.');
    const auto slash = path.find_last_of('/');
    const std::string extension =
        dot == std::string::npos || (slash != std::string::npos && dot < slash)
            ? std::string()
            : LowerCase(path.substr(dot + 1));
    // Checked after the open, so a missing file is reported as such whatever its extension.
    if (extension != "bmp") {
        throw EInvalidGraphic("Unknown picture file extension (." + extension + ")");
    }
    // Decoded into a local, so a failed load leaves the old picture and file name untouched and
    // OnChange silent.
    QImage image;
    if (bytes.empty() || !HoldsItsPixelData(bytes) ||
        !image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                            static_cast<int>(bytes.size()), "BMP")) {
        throw EInvalidGraphic("Bitmap image is not valid");
    }
    *image_ = std::move(image);
    fileName_ = path;
    if (OnChange) OnChange();
}

void TPicture::Clear() {
    *image_ = QImage();
    fileName_.clear();
    if (OnChange) OnChange();
}

// True before the first load and after Clear, when both sizes below are 0.
bool TPicture::Empty() const { return image_->isNull(); }
int TPicture::Width() const { return image_->width(); }
int TPicture::Height() const { return image_->height(); }
const QImage& TPicture::Image() const { return *image_; }

}  // namespace vcl
