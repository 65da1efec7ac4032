/*
 * Derives every level and tile size from the image size, the tile size and the level count by
 * divisions that round up, storing nothing per level. Level and tile numbers are not checked
 * except by has_tile, which callers use before trusting numbers from outside.
 */
#include "core/pyramid/pyramid_geometry.h"

#include <algorithm>

namespace kelvarin::pyramid {

namespace {

std::uint32_t ceil_div(std::uint64_t a, std::uint64_t b) { return static_cast<std::uint32_t>((a + b - 1) / b); }

std::uint32_t scaled(std::uint32_t size, std::uint32_t level) {
  // From level 32 on, any nonzero 32-bit size has shrunk to 1, and a shift of 64 or more would be
  // undefined.
  return level >= 32 ? 1 : ceil_div(size, std::uint64_t{1} << level);
}

}  // namespace

LevelSize Geometry::level_size(std::uint32_t level) const { return {scaled(width, level), scaled(height, level)}; }

std::uint32_t Geometry::columns(std::uint32_t level) const { return ceil_div(level_size(level).width, tile_size); }

std::uint32_t Geometry::rows(std::uint32_t level) const { return ceil_div(level_size(level).height, tile_size); }

// The tile must exist, or the subtractions wrap. In a level 1000 wide with tiles of 256, column 3
// starts at 768 and is 232 wide.
TileRect Geometry::tile_rect(std::uint32_t level, std::uint32_t column, std::uint32_t row) const {
  const LevelSize size = level_size(level);
  const std::uint32_t x = column * tile_size;
  const std::uint32_t y = row * tile_size;
  return {x, y, std::min(tile_size, size.width - x), std::min(tile_size, size.height - y)};
}

bool Geometry::has_tile(std::uint32_t level, std::uint32_t column, std::uint32_t row) const {
  return level < levels && column < columns(level) && row < rows(level);
}

std::uint64_t Geometry::tile_count() const {
  std::uint64_t count = 0;
  for (std::uint32_t level = 0; level < levels; ++level) count += std::uint64_t{columns(level)} * rows(level);
  return count;
}

std::uint64_t Geometry::tile_index(std::uint32_t level, std::uint32_t column, std::uint32_t row) const {
  std::uint64_t index = 0;
  // For 1000 × 600 and tiles of 256 the levels have 12, 4 and 1 tiles, so level 0, column 1, row 2
  // gets 1 + 4 + 2 * 4 + 1 = 14 of 0 to 16.
  for (std::uint32_t coarser = levels - 1; coarser > level; --coarser) {
    index += std::uint64_t{columns(coarser)} * rows(coarser);
  }
  return index + std::uint64_t{row} * columns(level) + column;
}

Geometry make_geometry(std::uint32_t width, std::uint32_t height, std::uint32_t tile_size) {
  Geometry geometry{width, height, tile_size, 1};
  while (true) {
    const LevelSize size = geometry.level_size(geometry.levels - 1);
    if (size.width <= tile_size && size.height <= tile_size) break;
    ++geometry.levels;
  }
  return geometry;
}

}  // namespace kelvarin::pyramid
