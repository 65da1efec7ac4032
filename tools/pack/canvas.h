// A plain raster with the few drawing operations the map painter and the sprite painter need.
#pragma once

#include <cstdint>
#include <vector>

namespace kelvarin::pack {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// Multiplies the colour channels by `factor` (light and shade), clamped.
Rgba shade(Rgba c, double factor);
// Linear blend from a to b; t in [0, 1].
Rgba mix(Rgba a, Rgba b, double t);
Rgba with_alpha(Rgba c, std::uint8_t alpha);

struct Vec2 {
  double x = 0, y = 0;
};

class Canvas {
 public:
  // channels: 3 (opaque map images) or 4 (sprites and icons with transparency).
  Canvas(int width, int height, int channels, Rgba fill = {});

  int width() const { return width_; }
  int height() const { return height_; }
  int channels() const { return channels_; }
  const std::vector<std::uint8_t>& pixels() const { return pixels_; }
  std::uint8_t* row(int y) { return pixels_.data() + static_cast<std::size_t>(y) * stride(); }
  const std::uint8_t* row(int y) const { return pixels_.data() + static_cast<std::size_t>(y) * stride(); }
  std::size_t stride() const { return static_cast<std::size_t>(width_) * channels_; }

  void put(int x, int y, Rgba c);
  // Source-over blend of c, its alpha scaled by coverage (0..1).
  void blend(int x, int y, Rgba c, double coverage = 1.0);

  // Filled polygon (even-odd), with anti-aliased left and right span ends.
  void fill_polygon(const std::vector<Vec2>& points, Rgba c);
  void fill_ellipse(double cx, double cy, double rx, double ry, Rgba c);
  void fill_rect(int x, int y, int w, int h, Rgba c);

 private:
  void fill_span(int y, double x0, double x1, Rgba c);

  int width_, height_, channels_;
  std::vector<std::uint8_t> pixels_;
};

}  // namespace kelvarin::pack
