// Builds one image's pyramid into the tile store, coarsest levels first: a first pass over the image
// keeps the coarse levels in memory (within a budget) and writes them; a second pass, needed only when
// the finer levels did not fit, streams the image again and writes those band by band.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/pyramid/image_reader.h"
#include "core/pyramid/low_priority_pool.h"
#include "core/pyramid/pyramid_geometry.h"
#include "core/pyramid/tile_store.h"
#include "core/result.h"

namespace kelvarin::pyramid {

// Told of progress; called from the pool's threads, so it must be thread-safe.
class BuildListener {
 public:
  virtual ~BuildListener() = default;
  // stored: the tile's bytes as written, trailer included.
  virtual void tile_written(std::uint32_t level, std::uint32_t column, std::uint32_t row,
                            const std::string& stored) = 0;
};

struct BuildJob {
  ImageFile source;
  Geometry geometry;
  std::string key;
  std::uint64_t keep_budget = std::uint64_t{64} << 20;  // bytes of coarse levels held in memory
};

// The first level the first pass keeps: levels from it down to the last fit in the budget together.
std::uint32_t first_kept_level(const Geometry& geometry, std::uint32_t channels, std::uint64_t budget);

// Returns the bytes written. Stops early with an Error when `stop` is set.
Result<std::uint64_t> build_pyramid(const BuildJob& job, const TileStore& store, LowPriorityPool& pool,
                                    BuildListener& listener, const std::atomic<bool>& stop);

}  // namespace kelvarin::pyramid
