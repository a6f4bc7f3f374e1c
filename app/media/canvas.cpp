/*
 * Paints shapes into a float grid that is finer than the picture, then averages the grid down to
 * bytes. Each shape method reduces its shape to a bounding box and a test per sample; Fill turns
 * that test into a colour, and Shade walks the box and hands the samples to Blend. Colours mix
 * with what is already there, so the order of calls decides what covers what. Resolve leaves the
 * samples untouched.
 */
#include "app/media/canvas.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pelkimo::media {

// The samples start as black. A 200 by 200 picture with 4 subsamples holds 200 * 200 * 16 * 3 =
// 1,920,000 floats.
Canvas::Canvas(int width, int height, int subsamples)
    : width_(width),
      height_(height),
      sub_(subsamples),
      samples_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                   static_cast<std::size_t>(subsamples) * static_cast<std::size_t>(subsamples) * 3,
               0.0f) {}

// Moves the sample towards the colour by its alpha: 100 blended with 200 at alpha 0.6 becomes 160.
// The index counts samples, not floats.
void Canvas::Blend(std::size_t index, const Color& c) {
    float* s = &samples_[index * 3];
    s[0] += (c.r - s[0]) * c.a;
    s[1] += (c.g - s[1]) * c.a;
    s[2] += (c.b - s[2]) * c.a;
}

void Canvas::Shade(float x0, float y0, float x1, float y1,
                   const std::function<Color(float x, float y)>& shade) {
    const int sw = width_ * sub_, sh = height_ * sub_;
    // Rounding outwards keeps partly covered samples, and the clamp lets shapes hang over the
    // edge. With 4 subsamples, 10.3 to 10.6 becomes samples 41 and 42, centred at 10.375 and
    // 10.625, so a shader can be asked slightly outside its box.
    const int sx0 = std::clamp(static_cast<int>(std::floor(x0 * static_cast<float>(sub_))), 0, sw);
    const int sx1 = std::clamp(static_cast<int>(std::ceil(x1 * static_cast<float>(sub_))), 0, sw);
    const int sy0 = std::clamp(static_cast<int>(std::floor(y0 * static_cast<float>(sub_))), 0, sh);
    const int sy1 = std::clamp(static_cast<int>(std::ceil(y1 * static_cast<float>(sub_))), 0, sh);
    for (int sy = sy0; sy < sy1; ++sy) {
        const float y = (static_cast<float>(sy) + 0.5f) / static_cast<float>(sub_);
        for (int sx = sx0; sx < sx1; ++sx) {
            const float x = (static_cast<float>(sx) + 0.5f) / static_cast<float>(sub_);
            const Color c = shade(x, y);
            if (c.a > 0)
                Blend(static_cast<std::size_t>(sy) * static_cast<std::size_t>(sw) +
                          static_cast<std::size_t>(sx),
                      c);
        }
    }
}

void Canvas::Fill(float x0, float y0, float x1, float y1, const Color& color,
                  const std::function<bool(float x, float y)>& inside) {
    const Color none = color.WithAlpha(0);
    Shade(x0, y0, x1, y1, [&](float x, float y) { return inside(x, y) ? color : none; });
}

void Canvas::Rect(float x0, float y0, float x1, float y1, const Color& color) {
    // Tests the edges again because the box in Shade is rounded outwards. The half-open ranges
    // keep two rectangles that share an edge from both blending the same sample.
    Fill(x0, y0, x1, y1, color,
         [=](float x, float y) { return x >= x0 && x < x1 && y >= y0 && y < y1; });
}

void Canvas::RoundRect(float x0, float y0, float x1, float y1, float radius, const Color& color) {
    Fill(x0, y0, x1, y1, color, [=](float x, float y) {
        // The nearest point of the rectangle shrunk by the radius; a sample within one radius of
        // it is inside, which rounds the corners. Each side must be at least twice the radius,
        // since clamp needs its bounds in order.
        const float cx = std::clamp(x, x0 + radius, x1 - radius);
        const float cy = std::clamp(y, y0 + radius, y1 - radius);
        const float dx = x - cx, dy = y - cy;
        return dx * dx + dy * dy <= radius * radius;
    });
}

void Canvas::VerticalGradient(float x0, float y0, float x1, float y1, const Color& top,
                              const Color& bottom) {
    // The height must not be zero. From 0 to 104, a sample at y = 52 gets the even mix.
    Shade(x0, y0, x1, y1, [=](float, float y) { return Mix(top, bottom, (y - y0) / (y1 - y0)); });
}

void Canvas::Circle(float cx, float cy, float r, const Color& color) {
    Ellipse(cx, cy, r, r, color);
}

void Canvas::Ellipse(float cx, float cy, float rx, float ry, const Color& color, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    // The larger radius bounds the ellipse at whatever angle it is turned.
    const float reach = std::max(rx, ry);
    Fill(cx - reach, cy - reach, cx + reach, cy + reach, color, [=](float x, float y) {
        const float dx = x - cx, dy = y - cy;
        // Turns the offset back by the angle into the ellipse's own axes and scales it, leaving a
        // unit circle test.
        const float u = (dx * c + dy * s) / rx, v = (-dx * s + dy * c) / ry;
        return u * u + v * v <= 1.0f;
    });
}

void Canvas::HalfEllipse(float cx, float cy, float rx, float ry, bool upper, const Color& color) {
    // The straight edge comes from the box alone; the test below describes the full ellipse.
    const float top = upper ? cy - ry : cy;
    const float bottom = upper ? cy : cy + ry;
    Fill(cx - rx, top, cx + rx, bottom, color, [=](float x, float y) {
        const float u = (x - cx) / rx, v = (y - cy) / ry;
        return u * u + v * v <= 1.0f;
    });
}

void Canvas::Arc(float cx, float cy, float r, float width, float fromAngle, float toAngle,
                 const Color& color) {
    const float reach = r + width;
    const float twoPi = 2 * std::numbers::pi_v<float>;
    Fill(cx - reach, cy - reach, cx + reach, cy + reach, color, [=](float x, float y) {
        const float dx = x - cx, dy = y - cy;
        const float d = std::sqrt(dx * dx + dy * dy);
        if (std::abs(d - r) > width / 2) return false;
        float a = std::atan2(dy, dx) - fromAngle;
        // Wraps the angle into one turn counted from the start. Straight up is -0.5 pi; with a
        // start of 1.15 pi that gives -1.65 pi, wrapped to 0.35 pi, which lies inside an arc
        // ending at 1.75 pi. The end angle must not be below the start.
        a -= twoPi * std::floor(a / twoPi);
        return a <= toAngle - fromAngle;
    });
}

void Canvas::Line(float x0, float y0, float x1, float y1, float width, const Color& color) {
    const float h = width / 2;
    const float dx = x1 - x0, dy = y1 - y0;
    const float len2 = dx * dx + dy * dy;
    Fill(std::min(x0, x1) - h, std::min(y0, y1) - h, std::max(x0, x1) + h, std::max(y0, y1) + h,
         color, [=](float x, float y) {
             // Position of the nearest point along the stroke. Clamping it to the ends makes the
             // caps round, and a stroke of zero length becomes a dot.
             float t = len2 > 0 ? ((x - x0) * dx + (y - y0) * dy) / len2 : 0;
             t = std::clamp(t, 0.0f, 1.0f);
             const float ex = x - (x0 + t * dx), ey = y - (y0 + t * dy);
             return ex * ex + ey * ey <= h * h;
         });
}

void Canvas::Polygon(const std::vector<Point>& points, const Color& color) {
    if (points.size() < 3) return;
    float x0 = points[0].x, x1 = x0, y0 = points[0].y, y1 = y0;
    for (const Point& p : points) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    Fill(x0, y0, x1, y1, color, [&points](float x, float y) {
        bool inside = false;
        for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
            const Point& a = points[i];
            const Point& b = points[j];
            // Counts edges crossed to the right of the sample. The strict and non-strict pair
            // counts a shared corner once and skips level edges, so the division never meets a
            // zero height.
            if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x)
                inside = !inside;
        }
        return inside;
    });
}

void Canvas::Star(float cx, float cy, float outer, float inner, int spikes, const Color& color,
                  float turn) {
    std::vector<Point> points;
    const float step = std::numbers::pi_v<float> / static_cast<float>(spikes);
    for (int i = 0; i < 2 * spikes; ++i) {
        // Corners alternate between the two radii, starting straight up because y grows downwards;
        // 4 spikes give 8 corners 45 degrees apart.
        const float a = -std::numbers::pi_v<float> / 2 + turn + step * static_cast<float>(i);
        const float r = (i % 2 == 0) ? outer : inner;
        points.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    Polygon(points, color);
}

std::vector<Rgb> Canvas::Resolve() const {
    std::vector<Rgb> out(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
    const int sw = width_ * sub_;
    const float n = static_cast<float>(sub_ * sub_);
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            float sum[3] = {0, 0, 0};
            for (int j = 0; j < sub_; ++j)
                for (int i = 0; i < sub_; ++i) {
                    const float* s = &samples_[(static_cast<std::size_t>(y * sub_ + j) *
                                                    static_cast<std::size_t>(sw) +
                                                static_cast<std::size_t>(x * sub_) +
                                                static_cast<std::size_t>(i)) *
                                               3];
                    for (int k = 0; k < 3; ++k) sum[k] += s[k];
                }
            auto channel = [&](int k) {
                // Rounds before clamping: 8 of 16 samples at 255 over black average 127.5 and give
                // 128.
                return static_cast<std::uint8_t>(std::clamp(std::lround(sum[k] / n), 0L, 255L));
            };
            out[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                static_cast<std::size_t>(x)] = {channel(0), channel(1), channel(2)};
        }
    }
    return out;
}

}  // namespace pelkimo::media
