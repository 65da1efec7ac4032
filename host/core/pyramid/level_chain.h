// Rows of level 0 in, rows of every coarser level out: each level's row is the 2 × 2 box average of the
// two rows of the finer level above it (a lone last row or column averages what there is).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/pyramid/pyramid_geometry.h"

namespace kelvarin::pyramid {

// What a level does with its rows: nothing but pass them on, hand them out in bands of tile_size rows,
// or keep the whole level in memory.
enum class LevelUse { pass, bands, keep };

// A band of a level: `rows` rows starting at level row `first_row`, `stride` bytes apart.
struct Band {
  std::uint32_t level;
  std::uint32_t first_row;
  std::uint32_t rows;
  std::size_t stride;
  const std::uint8_t* pixels;
};

class LevelChain {
 public:
  // uses[k] says what level k does; levels past uses.size() are not computed at all.
  LevelChain(const Geometry& geometry, std::uint32_t channels, std::vector<LevelUse> uses,
             std::function<void(const Band&)> on_band);

  void push_row(const std::uint8_t* row);  // level 0's rows in order

  // A kept level's pixels, complete once every level-0 row was pushed.
  Band kept(std::uint32_t level) const;

 private:
  struct Level {
    LevelSize size;
    LevelUse use;
    std::vector<std::uint8_t> store;    // the band or the kept level
    std::vector<std::uint8_t> pending;  // an even row waiting for its pair
    std::vector<std::uint8_t> reduced;  // the row this level makes for the next one
    bool has_pending = false;
    std::uint32_t rows_in = 0;
  };

  void accept(std::uint32_t level, const std::uint8_t* row);
  void reduce_into(std::uint32_t level, const std::uint8_t* upper, const std::uint8_t* lower);

  Geometry geometry_;
  std::uint32_t channels_;
  std::vector<Level> levels_;
  std::function<void(const Band&)> on_band_;
};

}  // namespace kelvarin::pyramid
