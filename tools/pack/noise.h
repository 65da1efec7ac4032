// Smooth value noise for terrain: lakes, forests, coastlines.
#pragma once

#include <cmath>
#include <cstdint>

#include "prng.h"

namespace kelvarin::pack {

// In [0, 1); continuous in x and y, with features about one unit across.
inline double value_noise(std::uint64_t seed, double x, double y) {
  double fx = std::floor(x), fy = std::floor(y);
  auto ix = static_cast<std::int64_t>(fx), iy = static_cast<std::int64_t>(fy);
  auto corner = [&](std::int64_t dx, std::int64_t dy) {
    return static_cast<double>(
               hash3(seed, static_cast<std::uint64_t>(ix + dx), static_cast<std::uint64_t>(iy + dy)) >> 11) *
           0x1.0p-53;
  };
  double tx = x - fx, ty = y - fy;
  tx = tx * tx * (3 - 2 * tx);
  ty = ty * ty * (3 - 2 * ty);
  double top = corner(0, 0) + (corner(1, 0) - corner(0, 0)) * tx;
  double bottom = corner(0, 1) + (corner(1, 1) - corner(0, 1)) * tx;
  return top + (bottom - top) * ty;
}

// Three octaves; still in [0, 1).
inline double fractal_noise(std::uint64_t seed, double x, double y) {
  return (value_noise(seed, x, y) * 4 + value_noise(seed + 1, x * 2.03, y * 2.03) * 2 +
          value_noise(seed + 2, x * 4.11, y * 4.11)) /
         7.0;
}

}  // namespace kelvarin::pack
