// A pack root as trusted at start-up: the directory it resolves to, and its pack directories that are links
// to elsewhere (packs kept on another disk). Files are opened only at or below these directories.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvarin {

struct TrustedRoot {
  std::filesystem::path dir;  // the root with every link in it resolved
  // ("pack30", its resolved directory) for each pack directory that resolves outside dir.
  std::vector<std::pair<std::string, std::filesystem::path>> linked_packs;
};

// Resolves root once; nothing when it does not exist (it then never finds anything).
std::optional<TrustedRoot> trust_root(const std::filesystem::path& root);

// Opens rel (a valid pack-relative path) with the open(2) flags given, below the pack's linked directory
// when rel lies in one, else below the root; -1 with errno as open_beneath sets it (EXDEV: it leads out).
int open_in_root(const TrustedRoot& root, std::string_view rel, int flags);

}  // namespace kelvarin
