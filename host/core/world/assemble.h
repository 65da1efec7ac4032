// Merging parsed documents into one WorldData, the way the page merges the packs: pack "30"'s index
// first, an id of pack "60" already listed keeps its first entry, a map's record read from the pack the
// page would choose for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/world/document_chunk.h"
#include "core/world/merge_parts.h"
#include "core/world/world_data.h"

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

// The merge's three string pools, filled while the documents are still being parsed: a document's
// strings go in as soon as every document before it (in the order assemble() takes them) is in, so the
// pools come out the same whatever order the documents were parsed in. Names in `threads` hash parts.
class PoolsInOrder {
 public:
  PoolsInOrder(std::size_t chunks, unsigned threads);
  // Place `slot` (index documents first, then the Bucket documents) is parsed; chunk null when it gave
  // nothing. Once per place, from any thread; the chunk must outlive the merge.
  void add(std::size_t slot, const DocumentChunk* chunk);
  // Interns what is ready, in order, in every part no other thread is at; never waits.
  void advance(unsigned worker);
  // After every add: the rest of one part.
  void finish(unsigned lane);
  unsigned lanes() const { return parts_ + 2; }

  PoolMerge names, texts, icons;

 private:
  struct Lane {
    std::mutex mutex;
    std::size_t next = 0;  // the first place this part has not interned
  };
  void run(unsigned lane);
  unsigned parts_;
  std::unique_ptr<std::atomic<bool>[]> ready_;
  std::unique_ptr<Lane[]> lanes_;
};

// index_chunks in boot order (pack "30" first); buckets in any order, null ones (documents that gave
// nothing) left out. The work is shared among `threads` threads (the calling one among them), the others
// started at low priority when asked. `pools`, when given, has every one of those chunks added, in
// that order, with the same `threads`.
WorldData assemble(const std::vector<const DocumentChunk*>& index_chunks,
                   const std::vector<const DocumentChunk*>& buckets, unsigned threads = 1,
                   bool low_priority = false, PoolsInOrder* pools = nullptr);

}  // namespace kelvarin::world
