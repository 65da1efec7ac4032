// The index on disk: the assembled world for a quick start, and each document's chunk so that one
// changed document is read again alone. Any damage makes the file unusable, never the process.
//
// Layout: a fixed header (magic, version, where the table lies and its hash), then sections, then the
// table: every document's identity with its chunk section, and the world section. Each section carries
// its own XXH3 hash (the world section one per 4 MiB block, so that it is checked on several threads
// while it is read straight into its arrays), checked when it is read: a start with unchanged documents reads and checks the
// table and the world section only, and a damaged chunk section is found (and its document parsed
// again) when that chunk is needed.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "core/world/document_chunk.h"
#include "core/file_read.h"
#include "core/world/world_data.h"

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
  // Nothing when the file is missing, foreign, of another version, truncated or damaged, or not a regular
  // file where it belongs (a link, a FIFO: never followed, never waited on).
  static std::optional<CacheFile> open(const std::filesystem::path& path);

  const std::vector<CachedDocument>& documents() const { return documents_; }
  // Reads the world section straight into its arrays, checking its blocks on `threads` threads.
  std::optional<WorldData> load_world(unsigned threads = 1, bool low_priority = false) const;
  std::optional<DocumentChunk> load_chunk(std::size_t document) const;
  // Where the assembled world lies in the file.
  std::uint64_t world_offset() const { return world_offset_; }
  std::uint64_t world_length() const { return world_length_; }

 private:
  static std::optional<CacheFile> open_checked(const std::filesystem::path& path);
  std::optional<WorldData> load_world_checked(unsigned threads, bool low_priority) const;
  std::optional<DocumentChunk> load_chunk_checked(std::size_t document) const;
  std::optional<std::string> section(std::uint64_t offset, std::uint64_t length, std::uint64_t hash) const;
  SharedFile file_;
  std::uint64_t file_size_ = 0;
  std::vector<CachedDocument> documents_;
  std::uint64_t world_offset_ = 0, world_length_ = 0;
  std::uint64_t directory_length_ = 0, directory_hash_ = 0;
  std::vector<std::uint64_t> block_hashes_;
};

// Writes the cache atomically: a temporary file beside it, then a rename. False when it could not.
bool write_cache(const std::filesystem::path& path, const std::vector<const DocumentChunk*>& documents,
                 const WorldData& world);

// Removes the temporaries beside path that processes which no longer run left (killed while writing).
void remove_stale_temporaries(const std::filesystem::path& path);

}  // namespace kelvarin::world
