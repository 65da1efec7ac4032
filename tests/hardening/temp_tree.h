// A throwaway directory tree for the hardening tests: pack roots, a secret beside them, links, big files.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kelvarin::hardening {

class TempTree {
 public:
  TempTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvarin-hardening-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    top_ = pattern;
  }
  ~TempTree() {
    std::error_code ignored;
    std::filesystem::remove_all(top_, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::filesystem::path& top() const { return top_; }
  // rel is appended literally, so "\" and ":" stay part of a file name.
  std::filesystem::path at(std::string_view rel) const { return top_.native() + "/" + std::string(rel); }

  std::filesystem::path write(std::string_view rel, std::string_view bytes) const {
    const auto path = at(rel);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
    return path;
  }

  void mkdir(std::string_view rel) const { std::filesystem::create_directories(at(rel)); }

  void symlink(std::string_view rel, const std::filesystem::path& target) const {
    const auto path = at(rel);
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::create_symlink(target, path);
  }

 private:
  std::filesystem::path top_;
};

// Deterministic bytes that differ with the seed and cover every byte value.
inline std::string pattern_bytes(std::size_t n, std::uint32_t seed) {
  std::string out(n, '\0');
  std::uint32_t x = seed * 2654435761u + 0x9E3779B9u;
  for (auto& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

}  // namespace kelvarin::hardening
