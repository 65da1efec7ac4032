// A throwaway directory tree for the hardening tests: pack roots, a secret beside them, links, big files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "test_support.h"

namespace kelvarin::hardening {

using kelvarin::testing::pattern_bytes;

class TempTree {
 public:
  const std::filesystem::path& top() const { return dir_.path(); }
  // rel is appended literally, so "\" and ":" stay part of a file name.
  std::filesystem::path at(std::string_view rel) const { return top().native() + "/" + std::string(rel); }

  std::filesystem::path write(std::string_view rel, std::string_view bytes) const {
    const auto path = at(rel);
    kelvarin::testing::write_file(path, bytes);
    return path;
  }

  void mkdir(std::string_view rel) const { std::filesystem::create_directories(at(rel)); }

  void symlink(std::string_view rel, const std::filesystem::path& target) const {
    const auto path = at(rel);
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::create_symlink(target, path);
  }

 private:
  kelvarin::testing::TempDir dir_;
};

}  // namespace kelvarin::hardening
