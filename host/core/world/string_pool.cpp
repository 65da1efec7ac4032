#include "string_pool.h"

#include <xxhash.h>

namespace kelvarin::world {

std::uint32_t hash_text(std::string_view s) {
  return static_cast<std::uint32_t>(XXH3_64bits(s.data(), s.size()));
}

void Interner::reserve(std::size_t strings) {
  std::size_t want = 64;
  while (want < strings * 2) want *= 2;
  if (want <= slots_.size()) return;
  slots_.assign(want, 0);
  for (std::uint32_t id = 0; id < hashes_.size(); ++id) {
    std::size_t at = hashes_[id] & (slots_.size() - 1);
    while (slots_[at] != 0) at = (at + 1) & (slots_.size() - 1);
    slots_[at] = id + 1;
  }
}

void Interner::grow() { reserve(slots_.empty() ? 32 : slots_.size()); }

std::uint32_t Interner::intern(std::string_view s) {
  if ((hashes_.size() + 1) * 2 > slots_.size()) grow();
  const std::uint32_t hash = hash_text(s);
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = hash & mask;
  while (slots_[at] != 0) {
    const std::uint32_t id = slots_[at] - 1;
    if (hashes_[id] == hash && pool_.get(id) == s) return id;
    at = (at + 1) & mask;
  }
  const std::uint32_t id = pool_.append(s);
  hashes_.push_back(hash);
  slots_[at] = id + 1;
  return id;
}

}  // namespace kelvarin::world
