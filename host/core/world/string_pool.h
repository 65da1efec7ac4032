// Strings stored end to end in one buffer, named by a 32-bit id; and the table that interns them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvarin::world {

inline constexpr std::uint32_t kNoString = 0xFFFFFFFFu;

struct StringPool {
  std::string bytes;
  std::vector<std::uint32_t> ends;  // ends[i]: one past the last byte of string i

  std::uint32_t size() const { return static_cast<std::uint32_t>(ends.size()); }
  std::string_view get(std::uint32_t id) const {
    if (id >= ends.size()) return {};
    const std::uint32_t begin = id == 0 ? 0 : ends[id - 1];
    return std::string_view(bytes).substr(begin, ends[id] - begin);
  }
  std::uint32_t append(std::string_view s) {
    bytes.append(s);
    ends.push_back(static_cast<std::uint32_t>(bytes.size()));
    return static_cast<std::uint32_t>(ends.size() - 1);
  }
  std::size_t memory_bytes() const { return bytes.capacity() + ends.capacity() * sizeof(std::uint32_t); }
};

// A pool in which each distinct string is stored once. Open addressing over ids, so that the pool's
// buffer may grow without invalidating the table.
class Interner {
 public:
  std::uint32_t intern(std::string_view s);
  const StringPool& pool() const { return pool_; }
  StringPool take() { return std::move(pool_); }
  void reserve(std::size_t strings);

 private:
  void grow();
  StringPool pool_;
  std::vector<std::uint32_t> slots_;   // id + 1; 0 is empty
  std::vector<std::uint32_t> hashes_;  // by id
};

std::uint32_t hash_text(std::string_view s);

}  // namespace kelvarin::world
