// A small generated world on disk (the demo world's core maps, tiny pictures), copied afresh for each test
// that wants to break it.
#pragma once

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kelvarin::pack::testing {

// A fresh temporary directory, removed when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The pristine fixture, made once per test program.
const std::filesystem::path& fixture_world();
// A writable copy of it.
void copy_fixture_to(const std::filesystem::path& dir);

using OrderedJson = nlohmann::ordered_json;
void edit_json(const std::filesystem::path& file, const std::function<void(OrderedJson&)>& edit);
void write_text(const std::filesystem::path& file, const std::string& text);
std::string read_text(const std::filesystem::path& file);

// Every problem line `kelvarin-pack check` prints for the directory.
std::vector<std::string> problem_lines(const std::filesystem::path& dir);

}  // namespace kelvarin::pack::testing
