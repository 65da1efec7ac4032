/*
 * Turns one pass over an image's rows into the rows of each requested coarser level. A pushed row
 * is stored as its level's use asks, then paired with its neighbour and averaged, and the result
 * enters the next level by recursion before push_row returns. Rows carry no number, so they must
 * come in order and never exceed the level's height, which sizes the buffers.
 */
#include "core/pyramid/level_chain.h"

#include <cstring>

namespace kelvarin::pyramid {

LevelChain::LevelChain(const Geometry& geometry, std::uint32_t channels, std::vector<LevelUse> uses,
                       std::function<void(const Band&)> on_band)
    : geometry_(geometry), channels_(channels), on_band_(std::move(on_band)) {
  for (std::uint32_t k = 0; k < uses.size() && k < geometry.levels; ++k) {
    Level level;
    level.size = geometry.level_size(k);
    level.use = uses[k];
    const std::size_t stride = std::size_t{level.size.width} * channels;
    if (level.use == LevelUse::bands) level.store.resize(stride * geometry.tile_size);
    if (level.use == LevelUse::keep) level.store.resize(stride * level.size.height);
    level.pending.resize(stride);
    levels_.push_back(std::move(level));
  }
  for (std::size_t k = 0; k + 1 < levels_.size(); ++k) {
    levels_[k].reduced.resize(std::size_t{levels_[k + 1].size.width} * channels);
  }
}

void LevelChain::push_row(const std::uint8_t* row) {
  if (!levels_.empty()) accept(0, row);
}

Band LevelChain::kept(std::uint32_t level) const {
  const Level& l = levels_.at(level);
  const std::size_t stride = std::size_t{l.size.width} * channels_;
  return {level, 0, l.size.height, stride, l.store.data()};
}

void LevelChain::accept(std::uint32_t k, const std::uint8_t* row) {
  Level& level = levels_[k];
  const std::size_t stride = std::size_t{level.size.width} * channels_;
  const std::uint32_t y = level.rows_in++;

  if (level.use == LevelUse::keep) std::memcpy(level.store.data() + stride * y, row, stride);
  if (level.use == LevelUse::bands) {
    const std::uint32_t band_row = y % geometry_.tile_size;
    std::memcpy(level.store.data() + stride * band_row, row, stride);
    // The second test hands out a short last band: with 600 rows and tiles of 256, bands start at
    // 0, 256 and 512, and the last has 88 rows. The store is reused for the next band, so on_band
    // must be done with the pixels when it returns.
    if (band_row + 1 == geometry_.tile_size || y + 1 == level.size.height) {
      on_band_({k, y - band_row, band_row + 1, stride, level.store.data()});
    }
  }

  if (k + 1 >= levels_.size()) return;
  if (!level.has_pending) {
    // Of 5 rows, 0+1 and 2+3 pair up and row 4 is averaged with itself, giving the 3 rows the next
    // level's rounded-up height expects.
    if (y + 1 == level.size.height) {
      reduce_into(k, row, row);  // a lone last row
    } else {
      // Copied, because the caller may reuse its buffer for the next row.
      std::memcpy(level.pending.data(), row, stride);
      level.has_pending = true;
    }
    return;
  }
  level.has_pending = false;
  reduce_into(k, level.pending.data(), row);
}

void LevelChain::reduce_into(std::uint32_t k, const std::uint8_t* upper, const std::uint8_t* lower) {
  const std::uint32_t width = levels_[k].size.width;
  const std::uint32_t out_width = levels_[k + 1].size.width;
  const std::uint32_t c = channels_;
  // The next level copies the row before it reduces further, so one buffer per level suffices.
  std::uint8_t* out = levels_[k].reduced.data();
  for (std::uint32_t x = 0; x < out_width; ++x) {
    const std::uint32_t left = 2 * x;
    // With width 5, x = 2 reads column 4 twice instead of running past the row.
    const std::uint32_t right = left + 1 < width ? left + 1 : left;
    for (std::uint32_t i = 0; i < c; ++i) {
      // Adding 2 rounds to nearest, halves up: 10, 10, 11 and 11 sum to 42, and 44 / 4 is 11.
      const unsigned sum = upper[left * c + i] + upper[right * c + i] + lower[left * c + i] + lower[right * c + i];
      out[std::size_t{x} * c + i] = static_cast<std::uint8_t>((sum + 2) / 4);
    }
  }
  accept(k + 1, out);
}

}  // namespace kelvarin::pyramid
