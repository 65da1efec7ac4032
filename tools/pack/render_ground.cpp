/*
 * Paints the ground by working backwards from each picture pixel to the tile under it.
 * paint_ground() builds one GroundPainter, whose constructor fills a table of cell colours, then
 * runs paint_rows() over the canvas, split into bands of rows on several threads when the picture
 * is tall enough. pixel() finds the tile, gets its colour from soft_ground() or straight from
 * texture(), and darkens it near raised tiles and the map's rim. Once constructed, the painter is
 * only read, so the bands share it without locks and write to separate rows.
 */
#include "render_ground.h"

#include <cmath>
#include <thread>
#include <vector>

#include "noise.h"

namespace kelvarin::pack::render {

namespace {

class GroundPainter {
 public:
  GroundPainter(const Layout& layout, const Palette& palette, const Projector& pj, bool fine)
      : layout_(layout), pal_(palette), pj_(pj), fine_(fine) {
    outside_ = layout.kind == MapKind::Island ? Tile::DeepWater : Tile::Void;
    // Per-cell colours, with a ring of outside cells, so the per-pixel work is table lookups.
    stride_ = layout.width + 2;
    // The ring takes the first and last row and column, so layout tile (i, j) sits at (j + 1) *
    // stride_ + i + 1; cell() relies on the same shift.
    cells_.resize(static_cast<std::size_t>(stride_) * (layout.height + 2));
    for (int j = -1; j <= layout.height; ++j) {
      for (int i = -1; i <= layout.width; ++i) {
        Tile t = layout.inside(i, j) ? layout.at(i, j) : outside_;
        // World coordinates seed the variation, so a tile's shade does not depend on where the
        // layout starts.
        int x = layout.origin.x + i, y = layout.origin.y + j;
        Cell& c = cells_[static_cast<std::size_t>(j + 1) * stride_ + (i + 1)];
        c.tile = t;
        c.color = shade(base_color(pal_, t), tile_variation(t, x, y));
        Tile soil = soil_of(t == Tile::Void ? Tile::Grass : t);
        c.soil = shade(base_color(pal_, soil), tile_variation(soil, x, y));
      }
    }
    outside_cell_.tile = outside_;
    outside_cell_.color = base_color(pal_, outside_);
    Tile soil = soil_of(outside_ == Tile::Void ? Tile::Grass : outside_);
    outside_cell_.soil = base_color(pal_, soil);
  }

  Tile tile_at(int x, int y) const { return cell(x, y).tile; }

  void paint_rows(Canvas& canvas, int y_begin, int y_end) const {
    for (int Y = y_begin; Y < y_end; ++Y) {
      std::uint8_t* out = canvas.row(Y);
      // Undoes the Projector's scale and shift; the added half samples the pixel's centre.
      double py = pj_.my + (Y + 0.5) / pj_.sy;
      for (int X = 0; X < canvas.width(); ++X) {
        double px = pj_.mx + (X + 0.5) / pj_.sx;
        Rgba c = pixel(px, py, X, Y);
        out[0] = c.r;
        out[1] = c.g;
        out[2] = c.b;
        out += canvas.channels();
      }
    }
  }

 private:
  struct Cell {
    Tile tile = Tile::Void;
    Rgba color, soil;
  };

  // Takes world coordinates and answers with the outside cell beyond the ring, so callers can ask
  // for neighbours without a bounds check.
  const Cell& cell(int x, int y) const {
    int i = x - layout_.origin.x + 1, j = y - layout_.origin.y + 1;
    if (i < 0 || j < 0 || i >= stride_ || j >= layout_.height + 2) return outside_cell_;
    return cells_[static_cast<std::size_t>(j) * stride_ + i];
  }

  Rgba varied(Tile t, int x, int y) const {
    const Cell& c = cell(x, y);
    return c.tile == t ? c.color : shade(base_color(pal_, t), tile_variation(t, x, y));
  }

  // What lies under roads and along the water's edge.
  Tile soil_of(Tile t) const {
    bool cave = layout_.kind == MapKind::Cave;
    switch (t) {
      case Tile::Grass:
      case Tile::Meadow:
      case Tile::Sand:
      case Tile::CaveFloor:
        return t;
      default:
        return cave ? Tile::CaveFloor : Tile::Grass;
    }
  }

  Rgba pixel(double px, double py, int X, int Y) const {
    // Inverse of Projector::at() for lift 0: u is gx + gy and v is gy - gx. For px 256 and py 48,
    // u is 8 and v is 2, which gives tile (3, 5).
    double u = px / 32, v = py / 24;
    double gx = (u - v) * 0.5, gy = (u + v) * 0.5;
    // Tile centres lie on whole coordinates, so rounding to the nearest finds the tile, and lx and
    // ly run from -0.5 to 0.5.
    int tx = floor_int(gx + 0.5), ty = floor_int(gy + 0.5);
    double lx = gx - tx, ly = gy - ty;
    const Cell& here = cell(tx, ty);
    Tile t = here.tile;
    if (t == Tile::Void) return pal_.background;
    Rgba c;
    if (is_soft(t) || t == Tile::Bridge) {
      c = soft_ground(t, tx, ty, gx, gy, px, py);
    } else {
      c = texture(t, here.color, tx, ty, lx, ly, px, py, X, Y);
    }
    // Shade at the foot of raised tiles, and along the rim of the map.
    double ex = std::abs(lx), ey = std::abs(ly);
    double e = std::max(ex, ey);
    // Only the neighbour across the nearer edge counts. Beside a raised tile the factor falls from
    // 1 at e = 0.3 through 0.81 at 0.4 to 0.62 at the edge; beside Void it starts falling at 0.4
    // and ends at 0.75.
    if (e > 0.3) {
      int nx = tx, ny = ty;
      if (ex > ey) {
        nx += lx > 0 ? 1 : -1;
      } else {
        ny += ly > 0 ? 1 : -1;
      }
      Tile n = tile_at(nx, ny);
      if (is_raised(n) && !is_raised(t)) {
        c = shade(c, 1 - 0.38 * smooth(0.3, 0.5, e));
      } else if (n == Tile::Void) {
        c = shade(c, 1 - 0.25 * smooth(0.4, 0.5, e));
      }
    }
    return c;
  }

  // Ground whose borders are drawn from a field interpolated between tile centres, so that ponds and roads
  // have rounded outlines instead of the staircase of the grid.
  Rgba soft_ground(Tile t, int tx, int ty, double gx, double gy, double px, double py) const {
    // The four tile centres around the point: bit 0 of k picks the column, bit 1 the row, and the
    // weights sum to 1. With fx 0.25 and fy 0.5 they are 0.375, 0.125, 0.375 and 0.125.
    int bx = floor_int(gx), by = floor_int(gy);
    double fx = gx - bx, fy = gy - by;
    double wet = 0, deep = 0, road = 0;
    double r = 0, g = 0, b = 0;
    for (int k = 0; k < 4; ++k) {
      int cx = bx + (k & 1), cy = by + (k >> 1);
      double w = ((k & 1) ? fx : 1 - fx) * ((k >> 1) ? fy : 1 - fy);
      const Cell& corner = cell(cx, cy);
      // A Void corner counts as the pixel's own tile, so ponds and roads run up to the map's rim
      // without fading.
      Tile ct = corner.tile == Tile::Void ? t : corner.tile;
      // Bridge counts both as water and as road, so neither field breaks off where a bridge
      // begins; Plaza counts as road, which leaves no strip of soil between the two.
      if (is_water(ct) || ct == Tile::Bridge) wet += w;
      if (ct == Tile::DeepWater) deep += w;
      if (ct == Tile::Road || ct == Tile::Plaza || ct == Tile::Bridge) road += w;
      const Rgba& soil = corner.tile == Tile::Void ? cell(tx, ty).soil : corner.soil;
      r += soil.r * w, g += soil.g * w, b += soil.b * w;
    }
    Rgba land{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b), 255};
    Tile surface = soil_of(t);
    land = texture(surface, land, tx, ty, 0, 0, px, py, 0, 0);
    // The test only saves work, since smooth() is 0 up to 0.44; the outline lies at 0.5, halfway
    // between two tile centres.
    if (road > 0.4) {
      Tile path = layout_.kind == MapKind::Cave ? Tile::CaveFloor : Tile::Road;
      Rgba dirt = texture(path, varied(path, tx, ty), tx, ty, 0, 0, px, py, 0, 0);
      if (path == Tile::CaveFloor) dirt = shade(dirt, 1.12);
      land = mix(land, dirt, smooth(0.44, 0.56, road));
    }
    if (wet > 0.2 && layout_.kind != MapKind::Cave) {
      land = mix(land, texture(Tile::Sand, varied(Tile::Sand, tx, ty), tx, ty, 0, 0, px, py, 0, 0),
                 0.9 * smooth(0.24, 0.44, wet));  // beach
    }
    Rgba c = land;
    if (wet > 0.4) {
      Tile body = deep > 0.5 ? Tile::DeepWater : Tile::Water;
      Rgba water = texture(
          body, mix(base_color(pal_, Tile::Water), base_color(pal_, Tile::DeepWater), smooth(0.3, 0.8, deep)),
          tx, ty, 0, 0, px, py, 0, 0);
      water = mix(shade(water, 1.18), water, smooth(0.5, 0.75, wet));  // shallows
      c = mix(land, water, smooth(0.47, 0.53, wet));
      // Foam peaks at wet 0.52 and is gone at 0.48 and 0.56; at 0.54 foam is 0.5 and the mix
      // weight 0.225.
      double foam = 1 - std::abs(wet - 0.52) / 0.04;
      if (foam > 0) c = mix(c, {236, 244, 248, 255}, 0.45 * foam);
    }
    // Replaces the blend over the whole tile, so a bridge keeps straight edges above the water.
    if (t == Tile::Bridge)
      c = texture(Tile::Bridge, varied(Tile::Bridge, tx, ty), tx, ty, gx - tx, gy - ty, px, py, 0, 0);
    return c;
  }

  // Patterns are keyed by projected px and py or by tile, not by picture pixels, so they keep
  // their place at any scale. soft_ground() passes 0 for lx and ly except for Bridge, as its other
  // tiles do not read them.
  Rgba texture(Tile t, Rgba c, int tx, int ty, double lx, double ly, double px, double py, int X,
               int Y) const {
    switch (t) {
      case Tile::Grass:
      case Tile::Meadow: {
        if (!fine_) return c;
        auto cx = floor_int(px / 5), cy = floor_int(py / 4);
        std::uint64_t h = hash2(cx, cy, 41);
        if (h % 9 == 0) c = shade(c, 0.86);  // tufts
        if (t == Tile::Meadow && h % 41 == 1) {
          static const Rgba flowers[] = {
              {250, 246, 230, 255}, {250, 214, 80, 255}, {236, 130, 170, 255}, {170, 150, 240, 255}};
          c = flowers[(h >> 8) % 4];
        }
        return c;
      }
      case Tile::Road:
      case Tile::Sand: {
        if (!fine_) return c;
        auto cx = floor_int(px / 4), cy = floor_int(py / 3);
        std::uint64_t h = hash2(cx, cy, 43);
        if (h % 17 == 0) c = shade(c, 1.12);
        if (h % 23 == 1) c = shade(c, 0.85);
        return c;
      }
      case Tile::Plaza: {
        // Four slabs per tile with mortar joints.
        double ax = std::abs(lx), ay = std::abs(ly);
        c = shade(c, 0.94 + 0.12 * (hash2(tx * 2 + (lx > 0), ty * 2 + (ly > 0), 5) >> 11) * 0x1.0p-53);
        if (ax > 0.475 || ay > 0.475 || ax < 0.025 || ay < 0.025) c = shade(c, 0.78);
        return c;
      }
      case Tile::Wood: {
        double f = (ly + 0.5) * 4;
        int plank = floor_int(f);
        c = shade(c, 0.92 + 0.14 * (hash2(tx, ty * 4 + plank, 7) >> 11) * 0x1.0p-53);
        if (f - plank < 0.08 || std::abs(lx) > 0.48) c = shade(c, 0.7);
        return c;
      }
      case Tile::Carpet: {
        // The gold bands lie on the two x sides alone, so carpet tiles in a row along y join into
        // one runner.
        if (std::abs(lx) > 0.36) return shade(pal_.gold, 0.9);
        if (std::abs(lx) > 0.3) return shade(c, 0.75);
        double diamond = std::abs(lx) + std::abs(ly);
        if (std::abs(diamond - 0.22) < 0.03) return shade(pal_.gold, 0.8);
        return c;
      }
      case Tile::Bridge: {
        // Five boards per tile, each with a dark seam over the first 12 percent of its width.
        double f = (lx + 0.5) * 5;
        if (f - floor_int(f) < 0.12) c = shade(c, 0.7);
        if (std::abs(ly) > 0.42) c = shade(c, 0.6);
        return c;
      }
      case Tile::Water:
      case Tile::DeepWater: {
        auto cx = floor_int((px + py * 1.4) / 18);
        auto cy = floor_int(py / 5);
        std::uint64_t h = hash2(cx, cy, 47);
        if (h % 11 == 0) c = shade(c, 1.18);
        (void)X;
        (void)Y;
        return c;
      }
      case Tile::CaveFloor: {
        auto cx = floor_int(px / 7), cy = floor_int(py / 5);
        std::uint64_t h = hash2(cx, cy, 53);
        if (h % 7 == 0) c = shade(c, 0.88);
        if (h % 29 == 1) c = shade(c, 1.2);
        return c;
      }
      default:
        return c;
    }
  }

  const Layout& layout_;
  const Palette& pal_;
  Projector pj_;
  bool fine_;
  Tile outside_;
  int stride_ = 0;
  std::vector<Cell> cells_;
  Cell outside_cell_;
};

}  // namespace

void paint_ground(Canvas& canvas, const Layout& layout, const Palette& palette, const Projector& pj,
                  bool fine_texture, int threads) {
  GroundPainter ground(layout, palette, pj, fine_texture);
  // At most one band per 64 rows, and at least one even if threads is 0. 200 rows and 8 threads
  // give 3 bands, split at rows 66 and 133.
  int bands = std::max(1, std::min(threads, canvas.height() / 64));
  if (bands == 1) {
    ground.paint_rows(canvas, 0, canvas.height());
    return;
  }
  std::vector<std::thread> workers;
  for (int k = 0; k < bands; ++k) {
    int y0 = canvas.height() * k / bands, y1 = canvas.height() * (k + 1) / bands;
    workers.emplace_back([&, y0, y1] { ground.paint_rows(canvas, y0, y1); });
  }
  // The threads use ground and canvas by reference, so they must end before this function returns.
  for (auto& w : workers) w.join();
}

}  // namespace kelvarin::pack::render
