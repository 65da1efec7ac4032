// The host's shared state: the pack roots, the one-entry music cache and the map pyramids.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "pyramid/pyramid_service.h"
#include "shared_buffer.h"
#include "trusted_root.h"

namespace kelvarin {

// The last music file read from disk, keyed by its pack-relative path.
struct BgmCache {
  std::mutex mutex;
  std::optional<std::pair<std::string, SharedBuffer>> entry;
};

// The three root paths are fixed at start-up and read without locking; what they and the pack links in
// them lead to is looked up at each lookup. bgm_cache is guarded, trusted_roots guards itself.
struct AppState {
  std::filesystem::path data_dir;
  std::filesystem::path install_dir;
  std::filesystem::path dev_dir;
  TrustedRoots trusted_roots;  // the directories the roots lead to, kept while they lead there
  BgmCache bgm_cache;
  std::unique_ptr<pyramid::PyramidService> pyramids;  // last: its builder uses the roots above
};

inline constexpr const char* kFallbackDataDir = ".";
inline constexpr const char* kFallbackInstallDir = "../../kelvarin-app/www-packed";

// Start-up step: applies the fallbacks for directories the platform could not name, creates data_dir (a
// failure to create it is ignored; lookups then simply find nothing there).
std::unique_ptr<AppState> make_app_state(std::optional<std::filesystem::path> data_dir,
                                         std::optional<std::filesystem::path> install_dir,
                                         std::filesystem::path dev_dir);

}  // namespace kelvarin
