// Merging parsed documents into one WorldData, the way the page merges the packs: pack "30"'s index
// first, an id of pack "60" already listed keeps its first entry, a map's record read from the pack the
// page would choose for it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "document_chunk.h"
#include "world_data.h"

namespace kelvarin::world {

// The pack (0: "30", 1: "60") whose Bucket documents the page reads for a map id.
struct PackChoice {
  std::vector<std::pair<std::int32_t, std::uint8_t>> listed;  // sorted by id
  std::uint8_t operator()(std::int32_t id) const;
};
PackChoice pack_choice(const std::vector<const DocumentChunk*>& index_chunks);

// The Bucket documents that hold the listed maps: (pack, bucket), sorted.
std::vector<std::pair<std::uint8_t, std::int32_t>> needed_buckets(const std::vector<const DocumentChunk*>& index_chunks);

// Sorts a chunk's names into the hash parts a merge on `parts` threads uses; optional, it saves that
// merge a pass over every chunk's names on every thread.
void split_names_by_part(DocumentChunk& chunk, unsigned parts);

// index_chunks in boot order (pack "30" first); buckets in any order. The work is shared among `threads`
// threads (the calling one among them), the others started at low priority when asked.
WorldData assemble(const std::vector<const DocumentChunk*>& index_chunks,
                   const std::vector<const DocumentChunk*>& buckets, unsigned threads = 1,
                   bool low_priority = false);

}  // namespace kelvarin::world
