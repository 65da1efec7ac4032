// Strings stored end to end in one buffer, named by a 32-bit id; and the table that interns them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/world/flat_vector.h"

namespace kelvarin::world {

inline constexpr std::uint32_t kNoString = 0xFFFFFFFFu;

struct StringPool {
  Vec<char> bytes;
  Vec<std::uint32_t> ends;    // ends[i]: one past the last byte of string i
  Vec<std::uint32_t> hashes;  // hash_text of each string: kept so that merging pools hashes nothing again

  std::uint32_t size() const { return static_cast<std::uint32_t>(ends.size()); }
  std::string_view get(std::uint32_t id) const {
    if (id >= ends.size()) return {};
    const std::uint32_t begin = id == 0 ? 0 : ends[id - 1];
    if (begin > ends[id] || ends[id] > bytes.size()) return {};
    return std::string_view(bytes.data() + begin, ends[id] - begin);
  }
  std::uint32_t append(std::string_view s, std::uint32_t hash) {
    // resize + copy: an insert into a Vec constructs its chars one at a time.
    const std::size_t at = bytes.size();
    bytes.resize(at + s.size());
    if (!s.empty()) std::memcpy(bytes.data() + at, s.data(), s.size());
    ends.push_back(static_cast<std::uint32_t>(bytes.size()));
    hashes.push_back(hash);
    return static_cast<std::uint32_t>(ends.size() - 1);
  }
  std::size_t memory_bytes() const {
    return bytes.capacity() + (ends.capacity() + hashes.capacity()) * sizeof(std::uint32_t);
  }
};

std::uint32_t hash_text(std::string_view s);

// A pool in which each distinct string is stored once. Open addressing over ids, so that the pool's
// buffer may grow without invalidating the table.
class Interner {
 public:
  std::uint32_t intern(std::string_view s) { return intern(s, hash_text(s)); }
  std::uint32_t intern(std::string_view s, std::uint32_t hash);
  const StringPool& pool() const { return pool_; }
  StringPool take() { return std::move(pool_); }
  void reserve(std::size_t strings);

 private:
  void grow();
  StringPool pool_;
  // hash << 32 | (id + 1); 0 is empty. The hash beside the id turns away other strings without a look
  // into the pool.
  static std::uint64_t slot(std::uint32_t id, std::uint32_t hash) {
    return std::uint64_t{hash} << 32 | (id + 1u);
  }
  std::vector<std::uint64_t> slots_;
};

}  // namespace kelvarin::world
