// Pieces shared by the ground painter and the object painter: the projection into the picture, the colours of
// tiles, small numeric helpers.
#pragma once

#include <algorithm>
#include <cstdint>

#include "canvas.h"
#include "map_layout.h"
#include "palette.h"
#include "prng.h"

namespace kelvarin::pack::render {

inline constexpr Rgba kBlack{0, 0, 0, 255};
inline constexpr Rgba kWhite{255, 255, 255, 255};

// Game tiles to image pixels: docs/pack-format.md#projection.
struct Projector {
  // mx and my are the unscaled projected coordinates of the picture's top-left corner; sx and sy
  // then scale to pixels.
  double mx, my, sx, sy;
  // A step along x goes 32 right and 24 up, a step along y 32 right and 24 down; lift raises the
  // point. With mx and my at 0 and a scale of 1, tile (3, 5) lands at (256, 48).
  Vec2 at(double gx, double gy, double lift = 0) const {
    return {((gx + gy) * 32 - mx) * sx, ((gy - gx) * 24 - lift - my) * sy};
  }
  Vec2 offset(Vec2 p, double dx, double dy) const { return {p.x + dx * sx, p.y + dy * sy}; }
};

// The cast truncates towards zero, so negative fractions need a step down: -0.3 becomes 0, then
// -1.
inline int floor_int(double v) {
  int i = static_cast<int>(v);
  return v < i ? i - 1 : i;
}

// e0 and e1 must differ, as their difference is the divisor.
inline double smooth(double e0, double e1, double x) {
  double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

inline double unit_hash(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  return static_cast<double>(hash3(a, b, c) >> 11) * 0x1.0p-53;
}

// Tiles that GroundPainter::pixel() hands to soft_ground() for blended borders; the others keep
// the straight edges of the grid.
inline bool is_soft(Tile t) {
  switch (t) {
    case Tile::Grass:
    case Tile::Meadow:
    case Tile::Road:
    case Tile::Sand:
    case Tile::Water:
    case Tile::DeepWater:
    case Tile::CaveFloor:
      return true;
    default:
      return false;
  }
}

inline bool is_water(Tile t) { return t == Tile::Water || t == Tile::DeepWater; }
inline bool is_raised(Tile t) { return t == Tile::Rock || t == Tile::Wall; }

inline Rgba base_color(const Palette& p, Tile t) {
  switch (t) {
    case Tile::Void:
      return p.background;
    case Tile::Grass:
      return p.grass;
    case Tile::Meadow:
      return p.meadow;
    case Tile::Road:
      return p.road;
    case Tile::Plaza:
      return p.plaza;
    case Tile::Sand:
      return p.sand;
    case Tile::Water:
      return p.water;
    case Tile::DeepWater:
      return p.deep_water;
    case Tile::Bridge:
      return p.bridge;
    case Tile::Rock:
      // Half brightness is for the ground under a raised tile; ObjectPainter::raised_tile() starts
      // from the full colour.
      return shade(p.rock, 0.5);
    case Tile::CaveFloor:
      return p.cave_floor;
    case Tile::Wood:
      return p.wood;
    case Tile::Carpet:
      return p.carpet;
    case Tile::Wall:
      return shade(p.wall, 0.5);
  }
  return p.background;
}

inline double tile_variation(Tile t, int x, int y) {
  double spread = t == Tile::Plaza || t == Tile::Rock     ? 0.10
                  : t == Tile::Grass || t == Tile::Meadow ? 0.05
                                                          : 0.06;
  // Centred on 1: a spread of 0.10 gives factors from 0.95 up to 1.05.
  return 1 - spread / 2 + spread * unit_hash(x, y, 17);
}

}  // namespace kelvarin::pack::render
