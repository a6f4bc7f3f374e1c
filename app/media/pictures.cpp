/*
 * Paints the game's scenes and its flash picture from simple shapes and returns their pixels. Each
 * public function makes its own Canvas, draws from back to front and resolves it, so the order of
 * the draw calls is what puts one thing before another. The scenes share one layout: the ground
 * line, the hole's walls and the places of digger and pile are constants, and the stage number
 * sets the depth, the pile and the cloud positions. Scattered details come from generators with
 * fixed seeds, created where they are used, so no state passes between pictures.
 */
#include "app/media/pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

#include "app/media/canvas.h"
#include "app/media/pixel_font.h"

namespace pelkimo::media {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// Coordinates are laid out for a picture 200 wide and 200 high with y growing downwards, so depths
// are added to this line and heights are subtracted from it.
constexpr float kSurface = 104;  // top of the ground
constexpr float kHoleLeft = 62, kHoleRight = 128;
// How far each wall leans inwards per pixel of depth: 74 pixels down, each has moved in by 5.92,
// which narrows the hole from 66 to about 54.
constexpr float kWallSlope = 0.08f;
constexpr float kDiggerX = 82;
constexpr float kPileX = 165;

namespace palette {
constexpr Color kSkyTop{96, 168, 236}, kSkyHorizon{206, 232, 250};
constexpr Color kNightTop{10, 14, 44}, kNightHorizon{46, 52, 112};
constexpr Color kSun{255, 220, 80}, kCloud{255, 255, 255};
constexpr Color kHillFar{160, 210, 150}, kHillNear{118, 188, 104};
constexpr Color kGrass{86, 168, 68}, kGrassDark{58, 136, 50}, kGrassLight{130, 200, 90};
constexpr Color kDirt1{164, 112, 64}, kDirt2{138, 92, 54}, kDirt3{110, 72, 46};
constexpr Color kStone{156, 150, 144}, kStoneDark{118, 112, 108};
constexpr Color kHoleTop{84, 56, 34}, kHoleBottom{46, 30, 20}, kHoleRim{58, 37, 22};
constexpr Color kPile{150, 100, 58}, kPileLight{178, 128, 78}, kPileDark{112, 74, 44};
constexpr Color kWood{160, 106, 54}, kWoodDark{116, 74, 38}, kWoodLight{206, 156, 96};
// The cheek carries its own alpha of 0.6, so the skin shows through it; colours with three values
// are opaque.
constexpr Color kSkin{252, 212, 172}, kSkinShade{228, 178, 138}, kCheek{255, 140, 140, 0.6f};
constexpr Color kShirt{238, 92, 66}, kShirtShade{196, 68, 52};
constexpr Color kDenim{52, 86, 168}, kBoot{86, 54, 34};
constexpr Color kHat{255, 204, 40}, kHatShade{222, 160, 24};
constexpr Color kMetal{188, 194, 204}, kMetalDark{120, 128, 140};
constexpr Color kInk{40, 30, 30}, kWhite{255, 255, 255}, kGold{255, 208, 48};
constexpr Color kGoldDark{196, 138, 20}, kBone{240, 232, 212};
}  // namespace palette
using namespace palette;

// Night pictures dim the daytime colours towards a deep blue.
Color Dim(const Color& c, bool night) { return night ? Mix(c, Color{20, 24, 60, c.a}, 0.5f) : c; }

// Positive angles turn clockwise on screen. The point (0, -9) turned by 0.45 becomes about (3.9,
// -8.1), so something upright leans to the right.
Point Rotate(Point p, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return {p.x * c - p.y * s, p.x * s + p.y * c};
}

// Fixed-seed generator so that every build draws the same stars and clods.
class Lcg {
public:
    explicit Lcg(std::uint32_t seed) : state_(seed) {}
    float Next() {  // 0..1
        // Unsigned arithmetic wraps at 32 bits, which is well defined and is part of the sequence.
        state_ = state_ * 1664525u + 1013904223u;
        // Keeps the upper 24 bits, which a float holds exactly, and divides by 2 to the 24th, so
        // the result can be 0 but stays below 1.
        return static_cast<float>(state_ >> 8) / 16777216.0f;
    }

private:
    std::uint32_t state_;
};

// ---------------------------------------------------------------- sky

void DrawCloud(Canvas& c, float x, float y, float size) {
    const Color shade{226, 236, 248};
    // Drawn first and lower than the white puffs, so about 2.5 pixels of it stay visible as the
    // cloud's shaded underside at size 1.
    c.Ellipse(x + 2 * size, y + 5 * size, 16 * size, 5 * size, shade);
    c.Circle(x - 8 * size, y + 1 * size, 6 * size, kCloud);
    c.Circle(x, y - 3 * size, 8 * size, kCloud);
    c.Circle(x + 9 * size, y, 6.5f * size, kCloud);
    c.Ellipse(x + 1 * size, y + 3 * size, 15 * size, 4.5f * size, kCloud);
}

void DrawDaySky(Canvas& c, float cloudShift, bool birds) {
    c.VerticalGradient(0, 0, 200, kSurface, kSkyTop, kSkyHorizon);
    c.Shade(0, 0, 80, 70, [](float x, float y) {
        // The halo's alpha reaches zero 38.5 pixels from the sun, before the right and lower edges
        // of the box, so no seam shows in the sky.
        const float d = std::hypot(x - 30, y - 26);
        return Color{255, 246, 190, std::clamp(0.55f - d / 70.0f, 0.0f, 1.0f)};
    });
    c.Circle(30, 26, 12, kSun);
    c.Circle(27, 23, 5, Color{255, 244, 170, 0.7f});
    DrawCloud(c, 92 + cloudShift, 28, 1.0f);
    // This cloud moves by 0.6 of the shift and so seems farther away: at stage 4 the first moves
    // 28 pixels and this one 16.8.
    DrawCloud(c, 160 + cloudShift * 0.6f, 52, 0.7f);
    if (!birds) return;
    // Two birds far away.
    for (const Point b : {Point{132, 20}, Point{146, 14}}) {
        // Each wing is an arc over the top of its circle, since angles between pi and 2 pi lie
        // above the centre. The two ranges mirror each other about 1.5 pi.
        c.Arc(b.x - 3, b.y + 3, 3, 1.1f, kPi * 1.15f, kPi * 1.75f, kInk.WithAlpha(0.7f));
        c.Arc(b.x + 3, b.y + 3, 3, 1.1f, kPi * 1.25f, kPi * 1.85f, kInk.WithAlpha(0.7f));
    }
}

void DrawFirework(Canvas& c, float x, float y, float radius, const Color& color) {
    const int rays = 14;
    for (int i = 0; i < rays; ++i) {
        const float a = 2 * kPi * static_cast<float>(i) / rays;
        const float ca = std::cos(a), sa = std::sin(a);
        // The ray runs from 0.3 to 0.85 of the radius, leaving a gap before the spark at its end.
        c.Line(x + ca * radius * 0.3f, y + sa * radius * 0.3f, x + ca * radius * 0.85f,
               y + sa * radius * 0.85f, 1.3f, color.WithAlpha(0.8f));
        c.Circle(x + ca * radius, y + sa * radius, 1.4f, Mix(color, kWhite, 0.4f));
    }
    c.Circle(x, y, radius * 0.25f, Color{255, 255, 255, 0.5f});
}

void DrawNightSky(Canvas& c) {
    c.VerticalGradient(0, 0, 200, kSurface, kNightTop, kNightHorizon);
    Lcg rng(20240601u);
    for (int i = 0; i < 70; ++i) {
        // Each star takes four numbers in a fixed order: x, y, brightness, size. Adding or moving
        // a draw changes this star and those after it. No call holds two draws, because C++ leaves
        // the order of function arguments open.
        const float x = rng.Next() * 200, y = rng.Next() * (kSurface - 10);
        const float bright = 0.35f + 0.65f * rng.Next();
        c.Circle(x, y, 0.5f + 0.5f * rng.Next(), Color{255, 255, 230, bright});
    }
    for (const Point s : {Point{22, 70}, Point{178, 84}, Point{96, 58}})
        c.Star(s.x, s.y, 3.5f, 0.8f, 4, Color{255, 255, 220, 0.9f});
    // Crescent moon: a full disc with a night-coloured disc over it.
    c.Shade(0, 0, 60, 60, [](float x, float y) {
        // The glow fades out 27 pixels from the moon's centre, inside the 60 pixel box.
        const float d = std::hypot(x - 28, y - 26);
        return Color{255, 250, 200, std::clamp(0.3f - d / 90.0f, 0.0f, 1.0f)};
    });
    c.Fill(16, 14, 40, 38, Color{252, 246, 206}, [](float x, float y) {
        // Both discs are tested in one fill, so the bite is simply left unpainted and shows the
        // sky, stars and glow already there.
        return std::hypot(x - 28, y - 26) <= 11 && std::hypot(x - 33, y - 22) > 9.5f;
    });
    DrawFirework(c, 150, 34, 20, Color{255, 110, 180});
    DrawFirework(c, 112, 72, 12, Color{110, 230, 255});
    DrawFirework(c, 182, 66, 10, Color{255, 220, 90});
}

// ---------------------------------------------------------------- ground

void DrawHills(Canvas& c, bool night) {
    // The crest swings between 76 and 96, so the box from 70 down to the ground line never cuts
    // it. The nearer hills are painted second and overlap these.
    c.Fill(0, 70, 200, kSurface, Dim(kHillFar, night),
           [](float x, float y) { return y > 86 - 10 * std::sin(x / 30.0f + 0.6f); });
    c.Fill(0, 70, 200, kSurface, Dim(kHillNear, night),
           [](float x, float y) { return y > 95 - 7 * std::sin(x / 22.0f + 2.0f); });
}

void DrawGround(Canvas& c, bool night) {
    c.Rect(0, kSurface, 200, 200, Dim(kDirt1, night));
    // Each deeper layer covers the one before. The wavy border runs between 137 and 143, and the
    // box starts above it at 130.
    c.Fill(0, 130, 200, 200, Dim(kDirt2, night),
           [](float x, float y) { return y > 140 + 3 * std::sin(x / 17.0f); });
    c.Fill(0, 160, 200, 200, Dim(kDirt3, night),
           [](float x, float y) { return y > 174 + 3 * std::sin(x / 23.0f + 1.0f); });
    // Pebbles and stones at fixed places.
    const struct {
        float x, y, rx, ry;
    } stones[] = {{14, 122, 5, 3},    {44, 151, 4, 2.5f},  {150, 128, 6, 3.5f}, {184, 160, 5, 3},
                  {30, 180, 6, 3.5f}, {170, 190, 4, 2.5f}, {140, 170, 3, 2},    {8, 160, 3, 2}};
    for (const auto& s : stones) {
        // The dark ellipse sits 0.8 lower than the light one and shows as a shadow along the
        // bottom edge.
        c.Ellipse(s.x, s.y + 0.8f, s.rx, s.ry, Dim(kStoneDark, night));
        c.Ellipse(s.x, s.y, s.rx, s.ry * 0.85f, Dim(kStone, night));
        c.Ellipse(s.x - s.rx * 0.3f, s.y - s.ry * 0.3f, s.rx * 0.35f, s.ry * 0.3f,
                  Color{255, 255, 255, 0.35f});
    }
    // A buried bone, for the curious.
    const Color bone = Dim(kBone, night);
    c.Line(40, 188, 56, 184, 2.6f, bone);
    for (const Point e : {Point{39, 186}, Point{40, 190}, Point{56, 182}, Point{57, 186}})
        c.Circle(e.x, e.y, 1.9f, bone);
    // Roots hanging from the grass.
    const Color root = Dim(Color{96, 66, 40}, night);
    // Roots begin at 106, under the grass strip that DrawGrass later paints down to 107, so their
    // upper ends are hidden.
    c.Line(20, 106, 17, 116, 1, root);
    c.Line(17, 116, 19, 122, 1, root);
    c.Line(48, 106, 51, 113, 1, root);
    c.Line(182, 106, 185, 115, 1, root);
}

void DrawGrass(Canvas& c, bool night) {
    c.Rect(0, kSurface - 3, 200, kSurface + 3, Dim(kGrass, night));
    c.Rect(0, kSurface + 1.5f, 200, kSurface + 3, Dim(kGrassDark, night));
    for (float x = 2; x < 200; x += 5) {
        // The sine gives blades uneven heights from 3 to 5 pixels that repeat exactly from picture
        // to picture.
        const float h = 3 + 2 * std::abs(std::sin(x * 1.7f));
        // With a step of 5 from x = 2, the remainder alternates between 2 and 7, so light and dark
        // blades take turns.
        const Color col = Dim(std::fmod(x, 10.0f) < 5 ? kGrassLight : kGrass, night);
        c.Polygon(
            {{x - 1.6f, kSurface - 2}, {x + 1.6f, kSurface - 2}, {x + 0.6f, kSurface - 2 - h}},
            col);
    }
}

void DrawFlowers(Canvas& c, bool night) {
    // The left flowers stand clear of the hole. The pile is drawn later and grows over the right
    // one: at stage 1 it ends at x = 185, at stage 4 at 197.
    for (const Point f : {Point{36, 98}, Point{52, 99}, Point{192, 99}}) {
        c.Line(f.x, f.y, f.x, f.y + 6, 1, Dim(kGrassDark, night));
        for (int i = 0; i < 5; ++i) {
            const float a = 2 * kPi * static_cast<float>(i) / 5;
            c.Circle(f.x + 2 * std::cos(a), f.y + 2 * std::sin(a), 1.5f,
                     Dim(Color{255, 255, 255}, night));
        }
        c.Circle(f.x, f.y, 1.2f, Dim(kGold, night));
    }
}

// The walls' x at a given height, shared by the outline, the shading and the layer lines so that
// they agree. At y = 178 the left wall is at 67.92 and the right one at 122.08.
float WallLeft(float y) { return kHoleLeft + (y - kSurface) * kWallSlope; }
float WallRight(float y) { return kHoleRight - (y - kSurface) * kWallSlope; }

// Inside the hole (grown by `grow` on every side), with rounded bottom corners.
bool InHole(float x, float y, float bottom, float grow) {
    // The opening starts two pixels above the ground line, so the hole also cuts through the grass
    // strip painted earlier.
    if (y < kSurface - 2 || y > bottom + grow) return false;
    const float left = WallLeft(y) - grow, right = WallRight(y) + grow;
    if (x < left || x > right) return false;
    // Adding the growth to the radius leaves the corner centres where they were: cy is always
    // bottom - 7, and the growth cancels out of cx too. The grown outline therefore runs at an
    // even distance round the corners.
    const float r = 7 + grow;
    const float cy = bottom + grow - r;
    if (y <= cy) return true;
    // The nearest point between the two corner centres. For a bottom at 118, cy is 111 and the
    // range is 69.56 to 120.44; between them the distance is purely vertical, which gives the flat
    // floor.
    const float cx = std::clamp(x, WallLeft(cy) - grow + r, WallRight(cy) + grow - r);
    return std::hypot(x - cx, y - cy) <= r;
}

void DrawHole(Canvas& c, float bottom, bool night) {
    // The rim is the hole grown by 1.8, painted first; the ungrown interior then covers its middle
    // and leaves a dark edge along the walls and floor. The box allows more room than the growth
    // needs.
    c.Fill(kHoleLeft - 4, kSurface - 2, kHoleRight + 4, bottom + 3, Dim(kHoleRim, night),
           [bottom](float x, float y) { return InHole(x, y, bottom, 1.8f); });
    const Color top = Dim(kHoleTop, night), low = Dim(kHoleBottom, night);
    c.Shade(kHoleLeft, kSurface - 2, kHoleRight, bottom, [=](float x, float y) {
        if (!InHole(x, y, bottom, 0)) return top.WithAlpha(0);
        // Measured against a fixed 90 pixels, not the hole's own depth, so a given depth has the
        // same shade at each stage and deeper holes end darker: 14 pixels give 0.16, 74 give 0.82.
        const float t = std::clamp((y - kSurface) / 90.0f, 0.0f, 1.0f);
        Color col = Mix(top, low, t);
        // Darker where the walls shade the back of the hole.
        const float edge = std::min(x - WallLeft(y), WallRight(y) - x);
        // The extra darkness falls from one half at the wall to nothing 6 pixels away; 3 pixels
        // away it is a quarter.
        if (edge < 6) col = Mix(col, low, (6 - edge) / 12.0f);
        return col;
    });
    // Faint layers on the back wall.
    for (float y = kSurface + 14; y < bottom - 4; y += 15)
        c.Line(WallLeft(y) + 4, y, WallRight(y) - 4, y + 1.5f, 1, Color{30, 18, 10, 0.35f});
}

void DrawPile(Canvas& c, float rx, float ry, bool night) {
    // One pixel below the ground line, so the flat base overlaps the grass and leaves no gap.
    const float base = kSurface + 1;
    c.HalfEllipse(kPileX, base, rx, ry, true, Dim(kPile, night));
    c.HalfEllipse(kPileX - rx * 0.15f, base - ry * 0.25f, rx * 0.55f, ry * 0.65f, true,
                  Dim(kPileLight, night).WithAlpha(0.6f));
    // A fresh generator for each pile: the clods keep their relative places while the radii grow,
    // and nothing drawn earlier can shift them.
    Lcg rng(7u);
    for (int i = 0; i < 14; ++i) {
        // Angles between 0.1 and 0.9 pi and distances between 0.25 and 0.9 of the radii keep the
        // clods' centres inside the half ellipse.
        const float a = kPi * (0.1f + 0.8f * rng.Next());
        const float d = 0.25f + 0.65f * rng.Next();
        const float x = kPileX - std::cos(a) * rx * d;
        const float y = base - std::sin(a) * ry * d;
        c.Circle(x, y, 1 + rng.Next(), Dim(kPileDark, night));
    }
}

void DrawLadder(Canvas& c, float bottom, bool night) {
    const Color rail = Dim(kWood, night), rung = Dim(kWoodLight, night);
    // The rails lean left and stand 14 pixels above the ground line; the second is the first moved
    // 8 pixels to the right.
    const Point lowA{66, bottom - 1}, topA{56, kSurface - 14};
    const Point lowB{74, bottom - 1}, topB{64, kSurface - 14};
    // Gives nine rungs, from 0.06 to 0.94 of the length, whatever the depth. Their spacing
    // stretches instead: about 7.2 pixels in height at stage 3 and 9.6 at stage 4.
    for (float t = 0.06f; t < 1; t += 0.11f) {
        c.Line(lowA.x + (topA.x - lowA.x) * t, lowA.y + (topA.y - lowA.y) * t,
               lowB.x + (topB.x - lowB.x) * t, lowB.y + (topB.y - lowB.y) * t, 1.4f, rung);
    }
    // Rails come after the rungs so that they cover the rungs' ends.
    c.Line(lowA.x, lowA.y, topA.x, topA.y, 2, rail);
    c.Line(lowB.x, lowB.y, topB.x, topB.y, 2, rail);
}

void DrawDepthSign(Canvas& c, int stage) {
    c.Line(22, 82, 22, kSurface + 2, 2.6f, kWoodDark);
    c.RoundRect(7, 69, 38, 87, 2.5f, kWoodDark);
    c.RoundRect(8.2f, 70.2f, 36.8f, 85.8f, 2, kWoodLight);
    const std::string text = std::to_string(stage) + "M";
    // Half the text's width is taken from 22.5, the middle of a board that reaches from 7 to 38.
    DrawText(c, text, 22.5f - TextWidth(text, 2) / 2, 71, 2, kWoodDark);
}

// ---------------------------------------------------------------- the digger

enum class Pose { Rest, ShovelDown, Cheer };

// The upper body is drawn in a frame whose origin is the hip and which leans by `lean`.
struct Body {
    Point hip;
    float lean;
    // Maps a point of the leaning frame into the picture. Negative y is up the body and positive x
    // is the way the digger faces.
    Point At(float x, float y) const {
        const Point r = Rotate({x, y}, lean);
        return {hip.x + r.x, hip.y + r.y};
    }
    // Takes the points by value, so the caller's list stays as it was. Polygons have no angle of
    // their own and must be leaned point by point, unlike ellipses.
    std::vector<Point> Shape(std::vector<Point> local) const {
        for (Point& p : local) p = At(p.x, p.y);
        return local;
    }
};

// Returns 25 points along half an ellipse; Polygon closes them with the straight edge.
// Canvas::HalfEllipse cannot lean, so parts of the body use this with Body::Shape.
std::vector<Point> HalfEllipsePoints(float cx, float cy, float rx, float ry, bool upper) {
    std::vector<Point> pts;
    for (int i = 0; i <= 24; ++i) {
        const float a = kPi * static_cast<float>(i) / 24;
        pts.push_back({cx + rx * std::cos(a), cy + (upper ? -1 : 1) * ry * std::sin(a)});
    }
    return pts;
}

// The corners go round the outline in order; swapping two neighbours would make a crossed shape.
std::vector<Point> RectPoints(float x0, float y0, float x1, float y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

void DrawArm(Canvas& c, Point shoulder, Point hand, const Color& sleeve) {
    c.Line(shoulder.x, shoulder.y, hand.x, hand.y, 3.8f, sleeve);
    c.Circle(hand.x, hand.y, 2.2f, kSkin);
}

void DrawLeg(Canvas& c, Point hip, Point knee, Point foot) {
    c.Line(hip.x, hip.y, knee.x, knee.y, 5.2f, kDenim);
    c.Line(knee.x, knee.y, foot.x, foot.y, 5.2f, kDenim);
    c.Ellipse(foot.x + 1.2f, foot.y + 0.6f, 4.2f, 2.5f, kBoot);
}

// Paints clothes, head and hat in that order, each over the edge of the one before. Positions go
// through Body::At, so the whole figure follows the lean.
void DrawUpperBody(Canvas& c, const Body& b, Pose pose) {
    const Point torso = b.At(0, -9);
    // Canvas::Ellipse turns the same way as Rotate, so the lean is passed on unchanged.
    c.Ellipse(torso.x, torso.y, 7.5f, 10.5f, kShirt, b.lean);
    c.Polygon(b.Shape(HalfEllipsePoints(0, -4, 7.5f, 5, false)), kDenim);
    c.Polygon(b.Shape(RectPoints(-5.5f, -12, 5.5f, -2)), kDenim);
    for (const float side : {-1.0f, 1.0f}) {
        const Point s0 = b.At(side * 4, -11.5f), s1 = b.At(side * 5, -17);
        c.Line(s0.x, s0.y, s1.x, s1.y, 1.6f, kDenim);
        const Point button = b.At(side * 3.5f, -10.5f);
        c.Circle(button.x, button.y, 0.9f, kGold);
    }
    const Point pocket = b.At(0, -7);
    c.Ellipse(pocket.x, pocket.y, 2.6f, 1.8f, Color{40, 66, 140}, b.lean);

    // Head and face.
    const Point head = b.At(1, -25);
    c.Circle(head.x, head.y, 7.5f, kSkin);
    const Point ear = b.At(-3.2f, -24);
    c.Circle(ear.x, ear.y, 1.9f, kSkinShade);
    const Point eye = b.At(4.2f, -26);
    const Point cheek = b.At(5.2f, -22.6f);
    c.Circle(cheek.x, cheek.y, 1.7f, kCheek);
    if (pose == Pose::Cheer) {
        // A shut, happy eye: an arc over the top of its circle. The lean is added to both angles
        // because Arc counts them from the picture's axes, not the body's.
        c.Arc(eye.x, eye.y + 0.8f, 1.5f, 0.9f, kPi * 1.1f + b.lean, kPi * 1.9f + b.lean, kInk);
        const Point mouth = b.At(4.0f, -21.6f);
        c.Ellipse(mouth.x, mouth.y, 1.8f, 1.5f, Color{150, 40, 40});
    } else {
        c.Circle(eye.x, eye.y, 1.15f, kInk);
        c.Circle(eye.x + 0.4f, eye.y - 0.4f, 0.4f, kWhite);
        const Point smile = b.At(3.8f, -24);
        // Angles between 0 and pi lie below the centre, so this arc curves like a smile.
        c.Arc(smile.x, smile.y, 2.4f, 0.9f, 0.35f + b.lean, 2.0f + b.lean, kInk);
    }
    // Hard hat with its lamp.
    c.Polygon(b.Shape(HalfEllipsePoints(1, -27.5f, 8.2f, 7.2f, true)), kHat);
    // Covers the flat lower edge of the dome and reaches 3.6 pixels past it in front but only 0.8
    // behind, so the hat points the way the digger looks.
    c.Polygon(b.Shape(RectPoints(-8, -28.6f, 12.8f, -26.4f)), kHatShade);
    const Point shine = b.At(-1.5f, -32);
    c.Ellipse(shine.x, shine.y, 2.6f, 1.4f, Color{255, 255, 255, 0.55f}, b.lean - 0.3f);
    const Point lamp = b.At(6.8f, -30.2f);
    c.Circle(lamp.x, lamp.y, 1.8f, kHatShade);
    c.Circle(lamp.x, lamp.y, 1.1f, Color{255, 250, 210});
}

void DrawShovel(Canvas& c, Point grip, Point bladeTop, bool carryingDirt) {
    const float dx = bladeTop.x - grip.x, dy = bladeTop.y - grip.y;
    const float len = std::hypot(dx, dy);
    // d is the unit direction down the handle and n the one across it. The grip and the blade's
    // top must be different points, or the length is zero.
    const Point d{dx / len, dy / len}, n{-d.y, d.x};
    c.Line(grip.x, grip.y, bladeTop.x, bladeTop.y, 2.4f, kWood);
    c.Line(grip.x - n.x * 3.5f, grip.y - n.y * 3.5f, grip.x + n.x * 3.5f, grip.y + n.y * 3.5f, 2.4f,
           kWoodDark);
    // Places blade points by distance along and across the handle, so one set of numbers fits
    // whatever way the shovel points. Held upright with the blade's top at fy - 8, the tip at 11.5
    // lands at fy + 3.5, just in the floor.
    auto at = [&](float along, float across) {
        return Point{bladeTop.x + d.x * along + n.x * across,
                     bladeTop.y + d.y * along + n.y * across};
    };
    c.Polygon({at(0, -4), at(0, 4), at(8, 3.8f), at(11.5f, 0), at(8, -3.8f)}, kMetalDark);
    // The same outline drawn slightly smaller, which leaves the dark metal visible as a border.
    c.Polygon({at(0.6f, -3.2f), at(0.6f, 3.2f), at(7.6f, 3), at(10.4f, 0), at(7.6f, -3)}, kMetal);
    const Point s0 = at(1.5f, -1.5f), s1 = at(7, -1.5f);
    c.Line(s0.x, s0.y, s1.x, s1.y, 0.8f, Color{255, 255, 255, 0.6f});
    if (carryingDirt) {
        const Point heap = at(5, 0);
        c.Circle(heap.x, heap.y, 3.2f, kPile);
    }
}

// (fx, fy) is the spot on the floor between the feet. In the poses with a shovel the far arm goes
// first, then legs, body, shovel and near arm, so the near hand closes over the handle and the far
// one stays behind the body.
void DrawDigger(Canvas& c, float fx, float fy, Pose pose) {
    switch (pose) {
        case Pose::Rest: {
            const Body b{{fx, fy - 17}, 0};
            DrawArm(c, b.At(-4, -15), {fx - 7, fy - 22}, kShirtShade);
            DrawLeg(c, {fx - 2, fy - 17}, {fx - 3, fy - 9}, {fx - 4, fy - 2.5f});
            DrawLeg(c, {fx + 2, fy - 17}, {fx + 3.5f, fy - 9}, {fx + 4.5f, fy - 2.5f});
            DrawUpperBody(c, b, pose);
            DrawShovel(c, {fx + 14, fy - 38}, {fx + 14, fy - 8}, false);
            DrawArm(c, b.At(3, -15), {fx + 13.5f, fy - 30}, kShirt);
            break;
        }
        case Pose::ShovelDown: {
            // The body leans forward by 0.45 radians, about 26 degrees, with the hip moved 2
            // pixels back and 1 down from the resting pose.
            const Body b{{fx - 2, fy - 16}, 0.45f};
            const Point grip{fx + 13, fy - 25}, bladeTop{fx + 25, fy - 6};
            // A point on the handle, 0 at the grip and 1 at the blade. Both hands are placed with
            // it, so they stay on the handle if the shovel is moved.
            auto handle = [&](float t) {
                return Point{grip.x + (bladeTop.x - grip.x) * t,
                             grip.y + (bladeTop.y - grip.y) * t};
            };
            DrawArm(c, b.At(-4, -15), handle(0.12f), kShirtShade);
            DrawLeg(c, {fx - 4, fy - 16}, {fx - 6, fy - 9}, {fx - 8, fy - 2.5f});
            DrawLeg(c, {fx, fy - 16}, {fx + 5, fy - 10}, {fx + 5, fy - 2.5f});
            DrawUpperBody(c, b, pose);
            DrawShovel(c, grip, bladeTop, false);
            DrawArm(c, b.At(3, -15), handle(0.55f), kShirt);
            break;
        }
        case Pose::Cheer: {
            // The hip is 4 pixels higher than at rest and the feet 3.5, so the figure hangs in the
            // air above the marks drawn below.
            const Body b{{fx, fy - 21}, 0};
            DrawArm(c, b.At(-4, -15), {fx - 12, fy - 54}, kShirtShade);
            DrawLeg(c, {fx - 2, fy - 21}, {fx - 5, fy - 13}, {fx - 7, fy - 6});
            DrawLeg(c, {fx + 2, fy - 21}, {fx + 6, fy - 13}, {fx + 7, fy - 6});
            DrawUpperBody(c, b, pose);
            DrawArm(c, b.At(3, -15), {fx + 13, fy - 55}, kShirt);
            // Little bounce marks under the feet.
            for (const float x : {fx - 6, fx, fx + 6})
                c.Line(x, fy - 1.5f, x + (x - fx) * 0.3f, fy + 0.5f, 1, kInk.WithAlpha(0.5f));
            break;
        }
    }
}

// Clods thrown from the blade up to the pile, with a puff where the blade bit.
void DrawFlyingDirt(Canvas& c, Point from, Point to, bool night) {
    const float lift = 26;
    Lcg rng(99u);
    for (int arc = 0; arc < 3; ++arc) {
        const float spread = static_cast<float>(arc - 1) * 6;
        for (int i = 1; i <= 5; ++i) {
            // Runs from 0.12 to 0.68, so the clods are caught in flight, past the blade and short
            // of the pile. The small offset per arc keeps the three rows from lining up.
            const float t = 0.12f * static_cast<float>(i) + 0.04f * static_cast<float>(arc);
            const float x = from.x + (to.x - from.x + spread) * t;
            // A straight path plus a parabola that peaks at the full lift halfway. At stage 1,
            // from (112, 115) to (159, 93.5), the middle arc's third clod has t = 0.4 and lands at
            // about (130.8, 81.4).
            const float y = from.y + (to.y - from.y) * t - lift * 4 * t * (1 - t) - spread;
            const float r = 1.2f + 1.6f * rng.Next();
            c.Circle(x, y, r, Dim(i % 2 ? kPile : kPileDark, night));
        }
    }
    for (int i = 0; i < 6; ++i) {
        // Angles from 1.05 to 1.8 pi place the puff over the upper side of the bite, flattened to
        // 5 by 3.
        const float a = kPi * (1.05f + 0.15f * static_cast<float>(i));
        c.Circle(from.x + 5 * std::cos(a), from.y + 3 * std::sin(a), 2.2f,
                 Color{200, 170, 130, 0.55f});
    }
    // Speed strokes beside the shovel.
    for (int i = 0; i < 3; ++i) {
        const float x = from.x + 3 + 3.5f * static_cast<float>(i);
        const float y = from.y - 20 + 2 * static_cast<float>(i);
        c.Line(x, y, x + 4, y + 6, 1, Color{255, 255, 255, 0.75f});
    }
}

// ---------------------------------------------------------------- the treasure

void DrawGlow(Canvas& c, float x, float y, float radius, float rays) {
    c.Shade(x - radius, y - radius, x + radius, y + radius, [=](float px, float py) {
        const float dx = px - x, dy = py - y;
        const float d = std::hypot(dx, dy) / radius;
        // Strongest in the middle at 0.75 and gone at three quarters of the radius, so the square
        // box never shows.
        float a = std::clamp(0.75f - d, 0.0f, 1.0f);
        if (rays > 0) {
            // Swings between 0 and 1 once per ray round the circle, and the next line keeps at
            // least 0.35 of the glow between rays. A whole number of rays keeps them evenly spaced
            // where atan2 jumps from pi to -pi; zero rays gives a plain round glow.
            const float ray = 0.5f + 0.5f * std::cos(std::atan2(dy, dx) * rays);
            a *= 0.35f + 0.65f * ray;
        }
        return Color{255, 236, 140, a};
    });
}

void DrawSparkle(Canvas& c, float x, float y, float size) {
    c.Star(x, y, size, size * 0.22f, 4, kWhite);
    c.Circle(x, y, size * 0.25f, Color{255, 250, 200});
}

void DrawChest(Canvas& c, float cx, float bottom) {
    // Open lid behind the box.
    c.Polygon({{cx - 15, bottom - 16},
               {cx + 15, bottom - 16},
               {cx + 13, bottom - 31},
               {cx - 13, bottom - 31}},
              kGoldDark);
    c.Polygon({{cx - 13.5f, bottom - 17},
               {cx + 13.5f, bottom - 17},
               {cx + 11.8f, bottom - 29.5f},
               {cx - 11.8f, bottom - 29.5f}},
              Color{104, 56, 28});
    // Coins heaped over the rim.
    const Point coins[] = {{-9, -17},    {-4, -19},   {1, -18},  {6, -19.5f}, {10, -17},
                           {-6, -21.5f}, {3, -22.5f}, {-1, -24}, {8, -22}};
    // The coins come after the lid and before the box, whose front hides the lower part of the
    // bottom row, so they seem to lie inside.
    for (const Point p : coins) {
        c.Circle(cx + p.x, bottom + p.y, 3.4f, kGoldDark);
        c.Circle(cx + p.x - 0.3f, bottom + p.y - 0.3f, 2.6f, kGold);
    }
    c.Circle(cx - 3, bottom - 21, 2.6f, Color{230, 60, 90});  // a ruby
    c.Circle(cx - 3.6f, bottom - 21.6f, 0.8f, kWhite);
    // The box with its bands and lock.
    c.RoundRect(cx - 15, bottom - 17, cx + 15, bottom, 1.5f, Color{120, 70, 32});
    c.RoundRect(cx - 14, bottom - 16, cx + 14, bottom - 1, 1, Color{156, 94, 44});
    c.Rect(cx - 15, bottom - 17, cx + 15, bottom - 14, kGoldDark);
    // Two bands 3 pixels wide, from -11 to -8 and from 8 to 11 about the middle.
    for (const float x : {cx - 11, cx + 8}) c.Rect(x, bottom - 17, x + 3, bottom, kGold);
    c.RoundRect(cx - 3, bottom - 12, cx + 3, bottom - 5, 1, kGold);
    c.Circle(cx, bottom - 9.5f, 1, kInk);
    c.Rect(cx - 0.5f, bottom - 9.5f, cx + 0.5f, bottom - 7, kInk);
}

// The clouds drift a little further on with every stage; `cloudShift` places them.
// Pictures with a title keep that part of the sky clear.
enum class Sky { Day, DayWithTitle, Night };
// Goes from the farthest layer to the nearest, each hiding the lower edge of the one behind. The
// hole and the pile must be drawn after this, or ground and grass would cover them. At night the
// cloud shift has no effect.
void DrawStageBackground(Canvas& c, float cloudShift, Sky sky) {
    const bool night = sky == Sky::Night;
    if (night)
        DrawNightSky(c);
    else
        DrawDaySky(c, cloudShift, sky == Sky::Day);
    DrawHills(c, night);
    DrawGround(c, night);
    DrawGrass(c, night);
    DrawFlowers(c, night);
}

// Hole depths in pixels for stages 1 to 4, which put the floors at 118, 136, 156 and 178.
constexpr float kDepths[] = {14, 32, 52, 74};

// The clamp keeps the index inside the table: stage 0 reads the first depth and stage 9 the last.
float HoleBottom(int stage) { return kSurface + kDepths[std::clamp(stage, 1, 4) - 1]; }

}  // namespace

// The two pictures of a stage differ only in the digger and the flying dirt. The rest is drawn
// identically, so swapping one for the other moves the figure and not the scene.
std::vector<Rgb> DrawDigPicture(int stage, bool shovelDown) {
    Canvas c(kPictureSize, kPictureSize);
    // HoleBottom clamps for itself, but the pile, the clouds and the sign use the number too and
    // must match the depth.
    stage = std::clamp(stage, 1, 4);
    const float bottom = HoleBottom(stage);
    // The pile grows with the hole, from 20 by 10.5 at stage 1 to 32 by 27 at stage 4. The later
    // pictures pass 32 and 27 directly to show the finished pile.
    const float pileRx = 16 + 4 * static_cast<float>(stage);
    const float pileRy = 5 + 5.5f * static_cast<float>(stage);
    DrawStageBackground(c, static_cast<float>(stage) * 7, Sky::Day);
    DrawDepthSign(c, stage);
    DrawHole(c, bottom, false);
    DrawPile(c, pileRx, pileRy, false);
    if (stage >= 3) DrawLadder(c, bottom, false);
    if (shovelDown) {
        DrawDigger(c, kDiggerX, bottom, Pose::ShovelDown);
        // The dirt starts beside the blade's tip, which this pose puts about 31 pixels right of
        // the digger, and heads for the top of the pile.
        DrawFlyingDirt(c, {kDiggerX + 30, bottom - 3}, {kPileX - 6, kSurface - pileRy}, false);
    } else {
        DrawDigger(c, kDiggerX, bottom, Pose::Rest);
    }
    return c.Resolve();
}

std::vector<Rgb> DrawTreasurePicture() {
    Canvas c(kPictureSize, kPictureSize);
    const float bottom = HoleBottom(4);
    // A shift of 80 moves the first cloud to x = 172 and the second to 208, partly out of the
    // picture.
    DrawStageBackground(c, 80, Sky::DayWithTitle);
    DrawHole(c, bottom, false);
    DrawPile(c, 32, 27, false);
    DrawLadder(c, bottom, false);
    // Light pours out of the chest and up out of the hole.
    DrawGlow(c, 108, bottom - 18, 95, 9);
    // Chest and digger follow the glow, so they stay solid in front of the light.
    DrawChest(c, 108, bottom);
    DrawDigger(c, 80, bottom, Pose::Cheer);
    for (const Point s : {Point{96, 140}, Point{124, 150}, Point{112, 128}, Point{132, 134}})
        DrawSparkle(c, s.x, s.y, 4);
    const std::string text = "TREASURE!";
    DrawOutlinedText(c, text, 100 - TextWidth(text, 2) / 2, 8, 2, kGold, Color{110, 60, 20});
    return c.Resolve();
}

std::vector<Rgb> DrawCelebrationPicture() {
    Canvas c(kPictureSize, kPictureSize);
    const float bottom = HoleBottom(4);
    DrawStageBackground(c, 0, Sky::Night);
    // The night flag dims hole, pile and ladder to match the background. Chest, digger and glow
    // have no such flag and keep their full colours, which makes them stand out.
    DrawHole(c, bottom, true);
    DrawPile(c, 32, 27, true);
    DrawLadder(c, bottom, true);
    DrawGlow(c, 56, kSurface - 14, 46, 0);
    DrawChest(c, 56, kSurface + 1);
    DrawDigger(c, 24, kSurface + 1, Pose::Cheer);
    DrawSparkle(c, 44, 72, 3.5f);
    DrawSparkle(c, 72, 80, 3);
    const std::string text = "HOORAY!";
    DrawOutlinedText(c, text, 100 - TextWidth(text, 2) / 2 + 6, 8, 2, Color{255, 240, 120},
                     Color{120, 40, 90});
    return c.Resolve();
}

std::vector<Rgb> DrawFlashPicture() {
    Canvas c(kPictureSize, kPictureSize);
    const float cx = 100, cy = 100;
    // Alternating rays round the centre.
    c.Shade(0, 0, 200, 200, [=](float x, float y) {
        const float a = std::atan2(y - cy, x - cx);
        // Splits the circle into 18 periods of 20 degrees, the first half of each light. The added
        // turns keep the value positive, since fmod would return a negative remainder for a
        // negative angle. An angle of 5 degrees becomes 545, remainder 5, light; 15 degrees leaves
        // 15, dark.
        const bool light = std::fmod(a + kPi + 2 * kPi, 2 * kPi / 18) < kPi / 18;
        // 141 is about half the diagonal of the 200 pixel square, so the colours reach their outer
        // values at the corners; the clamp takes up the small excess.
        const float d = std::hypot(x - cx, y - cy) / 141.0f;
        const Color inner = light ? Color{255, 236, 96} : Color{255, 176, 40};
        const Color outer = light ? Color{255, 150, 60} : Color{236, 90, 40};
        return Mix(inner, outer, std::clamp(d, 0.0f, 1.0f));
    });
    // Two stars with the same centre and turn; the larger one shows as an outline round the
    // smaller.
    c.Star(cx, cy, 92, 58, 14, Color{255, 120, 40}, 0.11f);
    c.Star(cx, cy, 86, 54, 14, Color{255, 248, 170}, 0.11f);
    c.Circle(cx, cy, 46, Color{255, 255, 230});
    // The exclamation mark: a tapering bar and a dot, outlined.
    const Color red{230, 40, 50}, outline{90, 20, 30};
    c.Polygon({{cx - 14, 42}, {cx + 14, 42}, {cx + 7, 124}, {cx - 7, 124}}, outline);
    // Inset by 3.5 at the top, the bottom and the corners, the same step as between the dot's
    // radii of 13 and 9.5, so bar and dot have matching outlines.
    c.Polygon({{cx - 10.5f, 45.5f}, {cx + 10.5f, 45.5f}, {cx + 4.8f, 120.5f}, {cx - 4.8f, 120.5f}},
              red);
    c.Circle(cx, 144, 13, outline);
    c.Circle(cx, 144, 9.5f, red);
    // Half-transparent highlights go on last so that the red shows through them.
    c.Ellipse(cx - 4, 62, 2.6f, 10, Color{255, 255, 255, 0.55f}, 0.08f);
    c.Circle(cx - 3.5f, 140.5f, 2.4f, Color{255, 255, 255, 0.55f});
    for (const Point s : {Point{40, 44}, Point{162, 52}, Point{150, 160}, Point{46, 150}})
        DrawSparkle(c, s.x, s.y, 7);
    return c.Resolve();
}

}  // namespace pelkimo::media
