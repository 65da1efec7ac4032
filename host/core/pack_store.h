// Lookup of pack files under the ordered pack roots.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_state.h"
#include "pack_path.h"

namespace kelvarin {

// The candidates for rel, in lookup order: data_dir, data_dir/files, install_dir, dev_dir, each joined
// as root + "/" + rel with rel unchanged.
std::vector<std::filesystem::path> pack_candidates(const AppState& state, std::string_view rel);

// The first candidate that exists (file or directory), tested anew on every call; nothing for an
// invalid path or when no candidate exists.
std::optional<std::filesystem::path> find_pack_file(const AppState& state, std::string_view rel);

}  // namespace kelvarin
