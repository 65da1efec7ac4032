/*
 * Finds a pack file by relative path under several root folders. The form of the path is checked
 * first; then the candidate paths are tried in order, and the first that exists is returned, or
 * nullopt if none does.
 */
#include "pack_store.h"

#include <sys/stat.h>

namespace kelvarin {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::filesystem::path join(const std::filesystem::path& root, std::string_view rel) {
  std::string joined = root.native();
  joined += '/';
  joined += rel;
  return joined;
}

bool path_exists(const std::filesystem::path& path) {
  struct stat info {};
  // A failed stat of whatever cause counts as absent, and a directory counts as present.
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

bool is_valid_pack_rel_path(std::string_view rel) {
  // A leading separator also covers the device prefixes "\\?\", "\\.\" and "//?/".
  if (!rel.empty() && is_separator(rel.front())) return false;
  if (rel.size() >= 2 && is_ascii_letter(rel[0]) && rel[1] == ':') return false;
  // No file name holds a NUL; the C path would silently end there and name another file.
  if (rel.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  // The inclusive bound lets an empty path or a trailing separator end on an empty part, which
  // passes. Only a whole part equal to ".." fails: "a/../b" is refused, "a..b" is not.
  while (start <= rel.size()) {
    std::size_t end = start;
    while (end < rel.size() && !is_separator(rel[end])) ++end;
    if (rel.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

// The order is the precedence: a file under data_dir hides one with the same relative path in the
// later roots.
std::vector<std::filesystem::path> pack_candidates(const AppState& state, std::string_view rel) {
  return {join(state.data_dir, rel), join(join(state.data_dir, "files"), rel), join(state.install_dir, rel),
          join(state.dev_dir, rel)};
}

std::optional<std::filesystem::path> find_pack_file(const AppState& state, std::string_view rel) {
  if (!is_valid_pack_rel_path(rel)) return std::nullopt;
  for (auto& candidate : pack_candidates(state, rel)) {
    if (path_exists(candidate)) return std::move(candidate);
  }
  return std::nullopt;
}

}  // namespace kelvarin
