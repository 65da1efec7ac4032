// The index on disk: the assembled world for a quick start, and each document's chunk so that one
// changed document is read again alone. Any damage makes the file unusable, never the process.
//
// Layout: a fixed header (magic, version, where the table lies and its hash), then sections, then the
// table: every document's identity with its chunk section, and the world section. Each section carries
// its own XXH3 hash, checked when it is read: a start with unchanged documents reads and checks the
// table and the world section only, and a damaged chunk section is found (and its document parsed
// again) when that chunk is needed.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "document_chunk.h"
#include "world_data.h"

namespace kelvarin::world {

inline constexpr std::uint32_t kCacheVersion = 1;

struct CachedDocument {
  DocumentChunk::Type type;
  std::uint8_t pack;
  std::int32_t bucket;
  DocumentIdentity identity;
  std::uint64_t offset, length, hash;
};

class CacheFile {
 public:
  // Nothing when the file is missing, foreign, of another version, truncated or damaged.
  static std::optional<CacheFile> open(const std::filesystem::path& path);

  const std::vector<CachedDocument>& documents() const { return documents_; }
  std::optional<WorldData> load_world() const;
  std::optional<DocumentChunk> load_chunk(std::size_t document) const;
  // Where the assembled world lies in the file.
  std::uint64_t world_offset() const { return world_offset_; }
  std::uint64_t world_length() const { return world_length_; }

 private:
  std::optional<std::string> section(std::uint64_t offset, std::uint64_t length, std::uint64_t hash) const;
  std::filesystem::path path_;
  std::uint64_t file_size_ = 0;
  std::vector<CachedDocument> documents_;
  std::uint64_t world_offset_ = 0, world_length_ = 0, world_hash_ = 0;
};

// Writes the cache atomically: a temporary file beside it, then a rename. False when it could not.
bool write_cache(const std::filesystem::path& path, const std::vector<const DocumentChunk*>& documents,
                 const WorldData& world);

}  // namespace kelvarin::world
