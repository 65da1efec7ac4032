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

// index_chunks in boot order (pack "30" first); buckets in any order.
WorldData assemble(const std::vector<const DocumentChunk*>& index_chunks,
                   const std::vector<const DocumentChunk*>& buckets);

}  // namespace kelvarin::world
