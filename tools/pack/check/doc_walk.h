// Typed access to members of a parsed document, reporting each missing or mistyped member once.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "check_pack.h"

namespace kelvarin::pack {

using Json = nlohmann::json;

class ProblemSink {
 public:
  explicit ProblemSink(CheckReport& report) : report_(report) {}
  void add(std::string file, std::string place, std::string message) {
    if (++report_.problem_counts[file] > kProblemsKeptPerFile) return;
    report_.problems.push_back({std::move(file), std::move(place), std::move(message)});
  }

 private:
  CheckReport& report_;
};

// Whether asset paths name files under the root; each path is looked at once.
class AssetFiles {
 public:
  explicit AssetFiles(std::filesystem::path root) : root_(std::move(root)) {}
  enum class State { File, Directory, Missing };
  State state(const std::string& rel);

 private:
  std::filesystem::path root_;
  std::unordered_map<std::string, State> cache_;
};

// A short, escaped rendering of a text from a document, safe to print whatever it holds.
std::string show_text(std::string_view text);
std::string type_name(const Json& j);
// true, a non-zero number or a non-empty string.
bool is_set_flag(const Json& j);

class Walker {
 public:
  Walker(ProblemSink& sink, std::string file) : sink_(sink), file_(std::move(file)) {}

  void report(const std::string& place, std::string message) { sink_.add(file_, place, std::move(message)); }
  const std::string& file() const { return file_; }

  static std::string at(const std::string& place, const char* key) {
    return place.empty() ? key : place + "." + key;
  }
  static std::string at(const std::string& place, std::size_t index) {
    return place + "[" + std::to_string(index) + "]";
  }

  std::optional<std::string> text(const Json& obj, const std::string& place, const char* key, bool required);
  // An integer the page's numbers hold exactly; integral floats (3.0) count as integers.
  std::optional<std::int64_t> integer(const Json& obj, const std::string& place, const char* key,
                                      bool required);
  std::optional<double> number(const Json& obj, const std::string& place, const char* key, bool required);
  const Json* array(const Json& obj, const std::string& place, const char* key, bool required);
  bool flag(const Json& obj, const char* key) { return obj.contains(key) && is_set_flag(obj[key]); }
  // Checks an asset path member: valid, inside a pack directory, naming a file.
  std::optional<std::string> asset(const Json& obj, const std::string& place, const char* key, bool required,
                                   AssetFiles& files);
  bool asset_ok(const std::string& place, const std::string& rel, AssetFiles& files);

 private:
  const Json* get(const Json& obj, const std::string& place, const char* key, bool required);

  ProblemSink& sink_;
  std::string file_;
};

std::optional<std::int64_t> as_safe_integer(const Json& j);

}  // namespace kelvarin::pack
