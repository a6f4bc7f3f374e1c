// A small supersampling rasteriser for the game's pictures. Shapes are given in picture
// pixels (floats); the canvas tests each sub-sample against the shape and averages the
// sub-samples when resolving, so edges come out smooth without any library.
#pragma once

#include <functional>
#include <vector>

#include "app/media/bmp_writer.h"

namespace pelkimo::media {

struct Color {
    float r = 0, g = 0, b = 0;  // 0..255
    float a = 1;                // coverage of what lies beneath

    constexpr Color WithAlpha(float alpha) const { return {r, g, b, alpha}; }
};

constexpr Color Mix(const Color& from, const Color& to, float t) {
    return {from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t,
            from.b + (to.b - from.b) * t, from.a + (to.a - from.a) * t};
}

struct Point {
    float x = 0, y = 0;
};

class Canvas {
public:
    // A width × height picture, each pixel made of `subsamples` × `subsamples` samples.
    Canvas(int width, int height, int subsamples = 4);

    int Width() const { return width_; }
    int Height() const { return height_; }

    // The general fill: `shade` is asked for every sample inside the box and returns the
    // colour to blend there (alpha 0 leaves the sample alone).
    void Shade(float x0, float y0, float x1, float y1,
               const std::function<Color(float x, float y)>& shade);
    // Blends `color` over every sample inside the box for which `inside` holds.
    void Fill(float x0, float y0, float x1, float y1, const Color& color,
              const std::function<bool(float x, float y)>& inside);

    void Rect(float x0, float y0, float x1, float y1, const Color& color);
    void RoundRect(float x0, float y0, float x1, float y1, float radius, const Color& color);
    void VerticalGradient(float x0, float y0, float x1, float y1, const Color& top,
                          const Color& bottom);
    void Circle(float cx, float cy, float r, const Color& color);
    // An ellipse turned by `angle` radians about its centre.
    void Ellipse(float cx, float cy, float rx, float ry, const Color& color, float angle = 0);
    // The part of an ellipse above (`upper`) or below its horizontal axis.
    void HalfEllipse(float cx, float cy, float rx, float ry, bool upper, const Color& color);
    // A band of the given width along the circle of radius r, between two angles
    // (radians, 0 = right, growing clockwise since y grows downwards).
    void Arc(float cx, float cy, float r, float width, float fromAngle, float toAngle,
             const Color& color);
    // A straight stroke with round ends.
    void Line(float x0, float y0, float x1, float y1, float width, const Color& color);
    // Any simple or self-crossing polygon, filled by the even-odd rule.
    void Polygon(const std::vector<Point>& points, const Color& color);
    // A star with `spikes` points between the two radii, first spike straight up.
    void Star(float cx, float cy, float outer, float inner, int spikes, const Color& color,
              float turn = 0);

    // Top-down pixels, each the average of its samples.
    std::vector<Rgb> Resolve() const;

private:
    void Blend(std::size_t index, const Color& c);

    int width_, height_, sub_;
    std::vector<float> samples_;  // r, g, b per sample
};

}  // namespace pelkimo::media
