// The directories files are served from: the pack roots, and their pack directories that are links to
// elsewhere (packs kept on another disk), as they resolve at each lookup, so that a link made, repointed or
// removed while Kelvarin runs is seen by the next one. Files are opened only at or below these directories.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <string_view>

namespace kelvarin {

// The pack roots in lookup order: data_dir, data_dir/files, install_dir, dev_dir.
using RootPaths = std::array<std::filesystem::path, 4>;

// Copies share one cache of open directories: a directory opened for a root or a pack link is kept only
// while what the name resolves to has the same identity (device, inode, change and modification times), so
// a lookup costs a few stats and never serves a directory the name no longer leads to. Any thread.
class TrustedRoots {
 public:
  TrustedRoots();

  // Opens rel (a valid pack-relative path) under roots[i] with the open(2) flags given: below the pack
  // directory a link leads to when rel lies in one, else below the root. A link met on the way, of any form,
  // is followed, and what it reaches is served only when it lies at or below one of the roots or of their
  // pack directories as they resolve now. -1 with errno: ENOENT or ENOTDIR when the root or the pack link
  // leads to no directory, EXDEV when rel leads elsewhere, else as open_within sets it.
  int open(const RootPaths& roots, std::size_t i, std::string_view rel, int flags) const;

 private:
  struct Cache;
  std::shared_ptr<Cache> cache_;
};

}  // namespace kelvarin
