// The tile cache on disk: data_dir/cache/tiles/{key}/index.json and {key}/{level}/{column}_{row}.webp,
// every file written under a temporary name and renamed, every file checked against its trailer on read
// and read only below the cache folder without following links.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/pyramid/pyramid_geometry.h"
#include "core/result.h"
#include "core/shared_buffer.h"

namespace kelvarin::pyramid {

// One version of a source image: its pack-relative path, size and modification time.
struct SourceId {
  std::string rel_path;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
};

// 16 hex digits naming the pyramid of this image version at this tile size and tile format.
std::string cache_key(const SourceId& source, std::uint32_t tile_size);

// What index.json records: written last, so a pyramid with an index is complete.
struct IndexRecord {
  SourceId source;
  Geometry geometry;
  std::uint64_t bytes = 0;  // the pyramid's files on disk
};

enum class TileRead { ok, missing, damaged };

class TileStore {
 public:
  explicit TileStore(std::filesystem::path root) : root_(std::move(root)) {}
  const std::filesystem::path& root() const { return root_; }

  // stored: the tile's bytes with their trailer.
  Status write_tile(const std::string& key, std::uint32_t level, std::uint32_t column, std::uint32_t row,
                          const std::string& stored) const;
  // The tile's body (trailer cut off) when the file is whole.
  TileRead read_tile(const std::string& key, std::uint32_t level, std::uint32_t column, std::uint32_t row,
                     Slice& body) const;

  Status write_index(const std::string& key, const IndexRecord& record) const;
  // Nothing when missing, damaged or not matching the key's layout.
  std::optional<IndexRecord> read_index(const std::string& key) const;
  // Marks the pyramid as just used (the index's modification time orders the eviction); false when
  // the pyramid is gone (evicted or removed by hand).
  bool touch(const std::string& key) const;

  void remove(const std::string& key) const;
  // Removes the temporary files that processes which no longer run left (killed while writing); ends
  // early when stop is set.
  void remove_stale_temporaries(const std::atomic<bool>& stop) const;

  // Drops whole pyramids, least recently used first, until the cache holds at most max_bytes; keys in
  // `keep` (being built or just built) stay, and so does a folder without an index while it is in `keep`.
  // Returns the bytes left.
  std::uint64_t evict(std::uint64_t max_bytes, const std::set<std::string>& keep) const;

 private:
  std::filesystem::path dir(const std::string& key) const { return root_ / key; }
  static std::string tile_rel(const std::string& key, std::uint32_t level, std::uint32_t column, std::uint32_t row);
  std::filesystem::path tile_path(const std::string& key, std::uint32_t level, std::uint32_t column,
                                  std::uint32_t row) const;

  std::filesystem::path root_;
};

// Writes bytes to path through a temporary file in the same folder and a rename.
Status write_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace kelvarin::pyramid
