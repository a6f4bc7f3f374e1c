// The game's pictures, drawn by code: a little digger making a hole stage by stage.
#pragma once

#include <vector>

#include "app/media/bmp_writer.h"

namespace pelkimo::media {

constexpr int kPictureSize = 200;

// Stage 1 to 4; `shovelDown` gives the quick "dirt flying" frame, else the rest pose.
std::vector<Rgb> DrawDigPicture(int stage, bool shovelDown);
// Treasure found at the bottom of the finished hole.
std::vector<Rgb> DrawTreasurePicture();
// The celebration under a night sky.
std::vector<Rgb> DrawCelebrationPicture();
// The flash shown when the picture is clicked.
std::vector<Rgb> DrawFlashPicture();

}  // namespace pelkimo::media
