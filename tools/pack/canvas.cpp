/*
 * Draws filled shapes into a raster of bytes with three or four channels per pixel. Polygons and
 * ellipses are cut into horizontal spans, one row at a time, measured at the middle of the row;
 * fill_span then turns the fractional ends of a span into coverage for blend. Edges are therefore
 * smoothed from left to right only, not from top to bottom. Drawing clips to the canvas, so shapes
 * may hang over its sides.
 */
#include "canvas.h"

#include <algorithm>
#include <cmath>

namespace kelvarin::pack {

namespace {

// Hot in the ground painter: a plain conversion instead of lround.
std::uint8_t clamp_byte(double v) {
  // Written as a negation so that NaN also becomes 0; converting NaN to an integer is undefined.
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<std::uint8_t>(v + 0.5);
}

}  // namespace

// Leaves alpha alone. A channel of 200 with factor 1.5 comes to 300 and is held at 255.
Rgba shade(Rgba c, double factor) {
  return {clamp_byte(c.r * factor), clamp_byte(c.g * factor), clamp_byte(c.b * factor), c.a};
}

Rgba mix(Rgba a, Rgba b, double t) {
  return {clamp_byte(a.r + (b.r - a.r) * t), clamp_byte(a.g + (b.g - a.g) * t),
          clamp_byte(a.b + (b.b - a.b) * t), clamp_byte(a.a + (b.a - a.a) * t)};
}

Rgba with_alpha(Rgba c, std::uint8_t alpha) {
  c.a = alpha;
  return c;
}

Canvas::Canvas(int width, int height, int channels, Rgba fill)
    : width_(width),
      height_(height),
      channels_(channels),
      pixels_(static_cast<std::size_t>(width) * height * channels) {
  for (std::size_t i = 0; i < pixels_.size(); i += channels_) {
    pixels_[i] = fill.r;
    pixels_[i + 1] = fill.g;
    pixels_[i + 2] = fill.b;
    if (channels_ == 4) pixels_[i + 3] = fill.a;
  }
}

void Canvas::put(int x, int y, Rgba c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  std::uint8_t* p = row(y) + static_cast<std::size_t>(x) * channels_;
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
  if (channels_ == 4) p[3] = c.a;
}

void Canvas::blend(int x, int y, Rgba c, double coverage) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  double alpha = c.a / 255.0 * std::clamp(coverage, 0.0, 1.0);
  if (alpha <= 0) return;
  std::uint8_t* p = row(y) + static_cast<std::size_t>(x) * channels_;
  // Without an alpha channel the pixel below counts as opaque, so a plain linear mix is enough.
  if (channels_ == 3) {
    p[0] = clamp_byte(p[0] + (c.r - p[0]) * alpha);
    p[1] = clamp_byte(p[1] + (c.g - p[1]) * alpha);
    p[2] = clamp_byte(p[2] + (c.b - p[2]) * alpha);
    return;
  }
  // Straight (non-premultiplied) alpha over.
  double dst_a = p[3] / 255.0;
  double out_a = alpha + dst_a * (1 - alpha);
  if (out_a <= 0) return;
  auto channel = [&](std::uint8_t dst, std::uint8_t src) {
    // Dividing by out_a keeps the colour from darkening over transparent pixels: opaque red at
    // half coverage on an empty pixel stays full red, with alpha 128.
    return clamp_byte((src * alpha + dst * dst_a * (1 - alpha)) / out_a);
  };
  p[0] = channel(p[0], c.r);
  p[1] = channel(p[1], c.g);
  p[2] = channel(p[2], c.b);
  p[3] = clamp_byte(out_a * 255);
}

void Canvas::fill_span(int y, double x0, double x1, Rgba c) {
  if (x1 <= x0 || y < 0 || y >= height_) return;
  x0 = std::max(x0, 0.0);
  x1 = std::min(x1, static_cast<double>(width_));
  if (x1 <= x0) return;
  int first = static_cast<int>(std::floor(x0));
  // The last pixel touched. A span from 2.25 to 5.5 gives pixel 2 coverage 0.75, pixels 3 and 4
  // full and pixel 5 coverage 0.5.
  int last = static_cast<int>(std::ceil(x1)) - 1;
  // Both ends fall in one pixel, so its coverage is the span's width; going on would blend that
  // pixel twice.
  if (first == last) {
    blend(first, y, c, x1 - x0);
    return;
  }
  blend(first, y, c, first + 1 - x0);
  // An opaque colour at full coverage replaces what is below, so the inner pixels can skip the
  // blending arithmetic.
  if (c.a == 255) {
    for (int x = first + 1; x < last; ++x) put(x, y, c);
  } else {
    for (int x = first + 1; x < last; ++x) blend(x, y, c);
  }
  blend(last, y, c, x1 - last);
}

void Canvas::fill_polygon(const std::vector<Vec2>& points, Rgba c) {
  if (points.size() < 3) return;
  double top = points[0].y, bottom = points[0].y;
  for (const Vec2& p : points) {
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  int y_first = std::max(0, static_cast<int>(std::floor(top)));
  int y_last = std::min(height_ - 1, static_cast<int>(std::ceil(bottom)));
  std::vector<double> crossings;
  for (int y = y_first; y <= y_last; ++y) {
    double sy = y + 0.5;
    crossings.clear();
    for (std::size_t i = 0; i < points.size(); ++i) {
      const Vec2& a = points[i];
      const Vec2& b = points[(i + 1) % points.size()];
      // One end counts and the other does not, so a corner exactly on the sample line is not
      // counted twice where the outline passes through. Level edges never match, which keeps the
      // division below from dividing by zero.
      if ((a.y <= sy && b.y > sy) || (b.y <= sy && a.y > sy)) {
        crossings.push_back(a.x + (sy - a.y) / (b.y - a.y) * (b.x - a.x));
      }
    }
    // Sorted crossings pair up as entering and leaving, which gives the even-odd rule for outlines
    // that cross themselves.
    std::sort(crossings.begin(), crossings.end());
    for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) fill_span(y, crossings[i], crossings[i + 1], c);
  }
}

void Canvas::fill_ellipse(double cx, double cy, double rx, double ry, Rgba c) {
  if (rx <= 0 || ry <= 0) return;
  int y_first = std::max(0, static_cast<int>(std::floor(cy - ry)));
  int y_last = std::min(height_ - 1, static_cast<int>(std::ceil(cy + ry)));
  for (int y = y_first; y <= y_last; ++y) {
    double dy = (y + 0.5 - cy) / ry;
    // The row's middle misses the ellipse; this also keeps the square root's argument positive.
    if (dy * dy >= 1) continue;
    double half = rx * std::sqrt(1 - dy * dy);
    fill_span(y, cx - half, cx + half, c);
  }
}

void Canvas::fill_rect(int x, int y, int w, int h, Rgba c) {
  // The bounds are clipped before the loop, and a width or height of zero or less draws nothing.
  for (int yy = std::max(0, y); yy < std::min(height_, y + h); ++yy) {
    for (int xx = std::max(0, x); xx < std::min(width_, x + w); ++xx) blend(xx, yy, c);
  }
}

}  // namespace kelvarin::pack
