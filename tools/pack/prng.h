// Deterministic random numbers: the same seed gives the same world on every platform and library, which
// std::uniform_int_distribution and friends do not promise.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelvarin::pack {

inline std::uint64_t mix64(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// A stable hash of a few integers, for per-tile and per-pixel variation that must not depend on drawing
// order.
inline std::uint64_t hash3(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  return mix64(a * 0x9e3779b97f4a7c15ULL ^ mix64(b + 0x632be59bd9b4e019ULL) ^ mix64(c * 0x85ebca6b + 1));
}

// One mixing round for two small integers: cheap enough for every pixel.
inline std::uint64_t hash2(std::int64_t a, std::int64_t b, std::uint64_t salt) {
  return mix64((static_cast<std::uint64_t>(a) << 32) ^ static_cast<std::uint32_t>(b) ^
               (salt * 0x9e3779b97f4a7c15ULL));
}

inline std::uint64_t hash_text(std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a, then mixed
  for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ULL;
  return mix64(h);
}

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : seed_(seed), state_(seed) {}

  // splitmix64
  std::uint64_t next() {
    state_ += 0x9e3779b97f4a7c15ULL;
    return mix64(state_);
  }

  // Uniform in [lo, hi] (inclusive); lo <= hi.
  int range(int lo, int hi) {
    auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(hi) - lo + 1);
    // The modulo bias is below 2^-32 for the small spans used here.
    return static_cast<int>(lo + static_cast<std::int64_t>(next() % span));
  }

  // Uniform in [0, 1).
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

  bool chance(int percent) { return range(0, 99) < percent; }

  template <typename Container>
  const auto& pick(const Container& items) {
    return items[static_cast<std::size_t>(range(0, static_cast<int>(items.size()) - 1))];
  }

  // A child generator whose sequence depends only on this one's seed and the tag, not on how many
  // numbers were drawn since: adding a step elsewhere does not reshuffle everything after it.
  Rng fork(std::uint64_t tag) const { return Rng(hash3(seed_, tag, 0x5eed)); }

 private:
  std::uint64_t seed_;
  std::uint64_t state_;
};

}  // namespace kelvarin::pack
