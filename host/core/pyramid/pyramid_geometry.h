// The levels of a pyramid and the tiles each level is cut into.
#pragma once

#include <cstdint>

namespace kelvarin::pyramid {

struct LevelSize {
  std::uint32_t width;
  std::uint32_t height;
};

struct TileRect {
  std::uint32_t x, y, width, height;  // in the level's pixels
};

// Level 0 is the full image; level k is ceil(size / 2^k); the last level fits in one tile.
struct Geometry {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t tile_size = 0;
  std::uint32_t levels = 0;

  LevelSize level_size(std::uint32_t level) const;
  std::uint32_t columns(std::uint32_t level) const;
  std::uint32_t rows(std::uint32_t level) const;
  TileRect tile_rect(std::uint32_t level, std::uint32_t column, std::uint32_t row) const;
  bool has_tile(std::uint32_t level, std::uint32_t column, std::uint32_t row) const;
  std::uint64_t tile_count() const;
  // A number per tile, 0 .. tile_count()-1, coarsest level first.
  std::uint64_t tile_index(std::uint32_t level, std::uint32_t column, std::uint32_t row) const;
};

// width, height and tile_size must be at least 1.
Geometry make_geometry(std::uint32_t width, std::uint32_t height, std::uint32_t tile_size);

}  // namespace kelvarin::pyramid
