#include "pack_store.h"

#include <sys/stat.h>

namespace kelvarin {

namespace {

std::filesystem::path join(const std::filesystem::path& root, std::string_view rel) {
  std::string joined = root.native();
  joined += '/';
  joined += rel;
  return joined;
}

bool path_exists(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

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
