// Build step: draws the Kelvarin icon (a gold isometric map tile with a red pin, on a dark-blue rounded
// square) at every size the desktop asks for.
// Usage: kelvarin_make_icons OUTPUT_DIR
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr std::array<int, 6> kSizes = {16, 24, 32, 48, 64, 256};
constexpr int kSubsamples = 8;  // per axis; 64 coverage levels keep the 16-pixel edges smooth

// Channels run 0..255 but stay fractional, so blending loses nothing to rounding before bytes().
struct Colour {
  double r, g, b;
};

// Unit-square coordinates with y growing downwards: (0, 0) is the top left corner of the icon.
struct Point {
  double x, y;
};

// A shape in the unit square: inside(x, y) for a sample point.
using Shape = std::function<bool(double, double)>;
// Colour at a point, for gradients.
using Paint = std::function<Colour(double, double)>;

// Shapes and paints know only the unit square, so one drawing serves every icon size. Pixels are
// stored row by row from the top with straight alpha, meaning colour is not multiplied by alpha.
class Canvas {
 public:
  explicit Canvas(int size) : size_(size), rgba_(static_cast<std::size_t>(size) * size * 4, 0.0) {}

  // Composites the shape "over" what is drawn, with its coverage as alpha.
  void fill(const Shape& inside, const Paint& paint, double opacity = 1.0) {
    for (int py = 0; py < size_; ++py) {
      for (int px = 0; px < size_; ++px) {
        int hits = 0;
        for (int sy = 0; sy < kSubsamples; ++sy) {
          for (int sx = 0; sx < kSubsamples; ++sx) {
            // Samples sit at the centres of the sub-cells. At size 16 the first one of pixel 0 is
            // 0.5 / 8 / 16, about 0.0039.
            const double x = (px + (sx + 0.5) / kSubsamples) / size_;
            const double y = (py + (sy + 0.5) / kSubsamples) / size_;
            hits += inside(x, y) ? 1 : 0;
          }
        }
        if (hits == 0) continue;
        // opacity comes first so the arithmetic is in double; hits / 64 alone would be an integer
        // division and give 0 for partial coverage. With opacity 0.7 and 32 hits, alpha is 0.35.
        const double alpha = opacity * hits / (kSubsamples * kSubsamples);
        // The paint is asked once per pixel, at its centre, even if that centre lies outside the
        // shape.
        const Colour c = paint((px + 0.5) / size_, (py + 0.5) / size_);
        double* dst = &rgba_[(static_cast<std::size_t>(py) * size_ + px) * 4];
        const double out_a = alpha + dst[3] * (1 - alpha);
        const double src[3] = {c.r, c.g, c.b};
        for (int k = 0; k < 3; ++k) {
          // dst[3] must still hold the old alpha here, so it is updated after the loop. A channel
          // of 200 at alpha 0.5 gives 150 over an opaque 100, and stays 200 over an empty pixel
          // because of the division by out_a.
          dst[k] = out_a > 0 ? (src[k] * alpha + dst[k] * dst[3] * (1 - alpha)) / out_a : 0;
        }
        dst[3] = out_a;
      }
    }
  }

  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> out(rgba_.size());
    for (std::size_t i = 0; i < rgba_.size(); ++i) {
      // Every fourth value is alpha and already 0..1; the others are scaled down to match. PNG
      // also stores straight alpha, so no further conversion is needed. An alpha of 0.5 becomes
      // 127.5 and rounds to 128.
      const double v = (i % 4 == 3) ? rgba_[i] : rgba_[i] / 255.0;
      out[i] = static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
    }
    return out;
  }

 private:
  int size_;
  std::vector<double> rgba_;  // colour channels 0..255, alpha 0..1
};

Paint solid(Colour c) {
  return [c](double, double) { return c; };
}

// y is measured over the whole icon, not over the shape being filled. The tile's top face spans
// about 0.35 to 0.91, so it shows only that part of its gradient.
Paint vertical_gradient(Colour top, Colour bottom) {
  return [top, bottom](double, double y) {
    return Colour{top.r + (bottom.r - top.r) * y, top.g + (bottom.g - top.g) * y,
                  top.b + (bottom.b - top.b) * y};
  };
}

Shape rounded_square(double inset, double radius) {
  return [inset, radius](double x, double y) {
    const double lo = inset + radius;
    const double hi = 1 - inset - radius;
    // dx and dy are the distances to an inner square from lo to hi, and are zero beside it, so
    // only the corners are rounded. With inset 0.03 and radius 0.19, lo is 0.22; the point (0.03,
    // 0.03) gives 0.0722 against 0.0361 and is outside.
    const double dx = std::max({lo - x, 0.0, x - hi});
    const double dy = std::max({lo - y, 0.0, y - hi});
    return x >= inset && x <= 1 - inset && y >= inset && y <= 1 - inset &&
           dx * dx + dy * dy <= radius * radius;
  };
}

// Convex polygon with its corners in either winding order.
Shape polygon(std::vector<Point> corners) {
  return [corners](double x, double y) {
    int sign = 0;
    for (std::size_t i = 0; i < corners.size(); ++i) {
      const Point a = corners[i];
      const Point b = corners[(i + 1) % corners.size()];
      // The sign tells which side of edge a-b the point is on. Inside means no two edges disagree,
      // which holds only for convex polygons. A zero lies on the edge's line and decides nothing,
      // so border points count as inside.
      const double cross = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
      const int s = cross > 0 ? 1 : (cross < 0 ? -1 : 0);
      if (s == 0) continue;
      if (sign == 0) sign = s;
      if (s != sign) return false;
    }
    return true;
  };
}

Shape ellipse(Point centre, double rx, double ry) {
  return [centre, rx, ry](double x, double y) {
    const double dx = (x - centre.x) / rx;
    const double dy = (y - centre.y) / ry;
    return dx * dx + dy * dy <= 1;
  };
}

// A map pin: a circle drawn out to a point at tip, the two sides tangent to the circle.
Shape teardrop(Point centre, double radius, Point tip) {
  const double dx = tip.x - centre.x;
  const double dy = tip.y - centre.y;
  const double d = std::hypot(dx, dy);
  // A tangent point, the centre and the tip form a right triangle, so cos(beta) is radius / d. The
  // tip must lie outside the circle, or acos gets a value above 1 and returns NaN. For radius 0.15
  // and d 0.29, beta is about 59 degrees.
  const double beta = std::acos(radius / d);
  const double base = std::atan2(dy, dx);
  const Point left{centre.x + radius * std::cos(base + beta), centre.y + radius * std::sin(base + beta)};
  const Point right{centre.x + radius * std::cos(base - beta), centre.y + radius * std::sin(base - beta)};
  const Shape circle = ellipse(centre, radius, radius);
  // The corners go round the kite in order, and beta below 90 degrees keeps it convex, as
  // polygon() requires.
  const Shape cone = polygon({tip, left, centre, right});
  return [circle, cone](double x, double y) { return circle(x, y) || cone(x, y); };
}

// Later fills cover earlier ones, so the order runs from back to front: background, tile, grid,
// shadow, pin.
std::vector<std::uint8_t> draw(int size) {
  Canvas canvas(size);
  // True for 16 and 24 pixels, which get a full-bleed background, a thicker tile and a larger pin
  // head, and no grid.
  const bool tiny = size < 32;
  canvas.fill(rounded_square(tiny ? 0.0 : 0.03, tiny ? 0.16 : 0.19),
              vertical_gradient({34, 58, 110}, {13, 24, 52}));

  // The isometric tile: a 4:3 diamond (the game's 64 x 48 tile) with a thin side face beneath.
  const Point centre{0.5, 0.63};
  // The lowest point is 0.63 + 0.2775 + depth, or 0.9675 at the larger sizes, just within the
  // background's edge at 0.97. Check that sum when changing any of these.
  const double hw = 0.37, hh = 0.2775, depth = tiny ? 0.07 : 0.06;
  const Point left{centre.x - hw, centre.y}, right{centre.x + hw, centre.y};
  const Point top{centre.x, centre.y - hh}, bottom{centre.x, centre.y + hh};
  const Point drop{0, depth};
  auto below = [&](Point p) { return Point{p.x + drop.x, p.y + drop.y}; };
  canvas.fill(polygon({left, bottom, below(bottom), below(left)}), solid({176, 120, 20}));
  canvas.fill(polygon({bottom, right, below(right), below(bottom)}), solid({140, 92, 12}));
  canvas.fill(polygon({left, top, right, bottom}), vertical_gradient({255, 216, 102}, {222, 160, 34}));
  if (!tiny) {
    // The tile's grid, two cells a side, in a darker gold.
    const double w = 0.012;
    const Point mid_ul{(left.x + top.x) / 2, (left.y + top.y) / 2};
    const Point mid_lr{(bottom.x + right.x) / 2, (bottom.y + right.y) / 2};
    const Point mid_ur{(top.x + right.x) / 2, (top.y + right.y) / 2};
    const Point mid_ll{(left.x + bottom.x) / 2, (left.y + bottom.y) / 2};
    auto line = [w](Point a, Point b) {
      const double len = std::hypot(b.x - a.x, b.y - a.y);
      // A normal of length w, added on one side and subtracted on the other, so a line is 2w wide:
      // 0.024, or about 6 pixels at size 256.
      const double nx = -(b.y - a.y) / len * w, ny = (b.x - a.x) / len * w;
      return polygon(
          {{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}});
    };
    canvas.fill(line(mid_ul, mid_lr), solid({190, 130, 24}), 0.7);
    canvas.fill(line(mid_ll, mid_ur), solid({190, 130, 24}), 0.7);
  }

  // The pin stands on the tile's centre, with a soft shadow at its foot.
  canvas.fill(ellipse({centre.x + 0.03, centre.y + 0.005}, 0.09, 0.04), solid({90, 55, 0}), 0.45);
  const Point head{0.5, 0.31};
  const double radius = tiny ? 0.17 : 0.15;
  canvas.fill(teardrop(head, radius + (tiny ? 0.0 : 0.022), centre), solid({250, 244, 230}));
  // At the larger sizes the red pin is smaller than the pale one beneath and its tip ends 0.03
  // higher, which leaves a pale rim. At tiny sizes the two outlines coincide.
  canvas.fill(teardrop(head, radius, {centre.x, centre.y - (tiny ? 0.0 : 0.03)}),
              vertical_gradient({240, 84, 79}, {176, 28, 40}));
  canvas.fill(ellipse(head, radius * 0.42, radius * 0.42), solid({250, 244, 230}));
  return canvas.bytes();
}

// Expects size * size * 4 bytes, top row first, as Canvas::bytes() returns them.
bool write_png(const std::string& path, int size, const std::vector<std::uint8_t>& rgba) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png != nullptr && info != nullptr;
  // libpng reports an error by jumping back to this setjmp, which then returns nonzero. Clearing
  // ok skips the writing and falls through to the clean-up, so this must come before the calls
  // that write.
  if (ok && setjmp(png_jmpbuf(png)) != 0) ok = false;
  if (ok) {
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(size), static_cast<png_uint_32>(size), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < size; ++y) {
      png_write_row(png, rgba.data() + static_cast<std::size_t>(y) * size * 4);
    }
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  // fclose comes first so that the file is closed even after a failure. Its result counts because
  // buffered data may only fail to reach the disk here.
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " OUTPUT_DIR\n";
    return 2;
  }
  const std::string dir = argv[1];
  // Stops at the first failure and leaves the icons already written. The output directory must
  // exist, as fopen does not create it.
  for (const int size : kSizes) {
    const std::string path = dir + "/kelvarin-" + std::to_string(size) + ".png";
    if (!write_png(path, size, draw(size))) {
      std::cerr << "cannot write " << path << "\n";
      return 1;
    }
  }
  return 0;
}
