/*
 * Interns strings through a linear-probing hash table whose entries pair a hash with a pool id. A
 * lookup compares hashes first and pooled bytes second; a miss appends to the pool and fills the
 * empty slot where the probe stopped.
 */
#include "core/world/string_pool.h"

// Inlined here: every string of every document is hashed, and the call into the library showed up.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace kelvarin::world {

std::uint32_t hash_text(std::string_view s) {
  return static_cast<std::uint32_t>(XXH3_64bits(s.data(), s.size()));
}

void Interner::reserve(std::size_t strings) {
  // A power of two, so that hash & (size - 1) picks a slot.
  std::size_t want = 64;
  while (want < strings * 2) want *= 2;
  if (want <= slots_.size()) return;
  slots_.assign(want, 0);
  for (std::uint32_t id = 0; id < pool_.hashes.size(); ++id) {
    std::size_t at = pool_.hashes[id] & (slots_.size() - 1);
    while (slots_[at] != 0) at = (at + 1) & (slots_.size() - 1);
    slots_[at] = slot(id, pool_.hashes[id]);
  }
}

void Interner::grow() { reserve(slots_.empty() ? 32 : slots_.size()); }

std::uint32_t Interner::intern(std::string_view s, std::uint32_t hash) {
  // Growing past half full leaves empty slots to stop the probe: at 32 strings, 64 slots become
  // 128. The mask is taken afterwards.
  if ((pool_.hashes.size() + 1) * 2 > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = hash & mask;
  while (slots_[at] != 0) {
    const std::uint64_t entry = slots_[at];
    if (static_cast<std::uint32_t>(entry >> 32) == hash) {
      const std::uint32_t id = static_cast<std::uint32_t>(entry) - 1;
      if (pool_.get(id) == s) return id;
    }
    at = (at + 1) & mask;
  }
  const std::uint32_t id = pool_.append(s, hash);
  slots_[at] = slot(id, hash);
  return id;
}

}  // namespace kelvarin::world
