// A tiny 5 × 7 bitmap font (capital letters, digits and a few marks) for the words on
// the game's pictures.
#pragma once

#include <string_view>

#include "app/media/canvas.h"

namespace pelkimo::media {

// Width in picture pixels of `text` drawn at `scale` (one glyph cell is 6 × 8 steps).
float TextWidth(std::string_view text, float scale);

// Draws `text` with its top-left corner at (x, y); each font dot is a scale × scale
// square. Characters the font lacks are left blank.
void DrawText(Canvas& canvas, std::string_view text, float x, float y, float scale,
              const Color& color);

// The same with a border of `outline` around every dot, drawn first.
void DrawOutlinedText(Canvas& canvas, std::string_view text, float x, float y, float scale,
                      const Color& color, const Color& outline);

}  // namespace pelkimo::media
