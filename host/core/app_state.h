// The host's shared state: the pack roots and the one-entry music cache.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/pack_store.h"
#include "core/shared_buffer.h"

namespace kelvarin {

// The last music file read from disk, keyed by its pack-relative path.
struct BgmCache {
  std::mutex mutex;
  std::optional<std::pair<std::string, SharedBuffer>> entry;
};

// The pack roots (see PackRoots) and the music cache, which is guarded.
struct AppState : PackRoots {
  BgmCache bgm_cache;
};

inline constexpr const char* kFallbackDataDir = ".";
inline constexpr const char* kFallbackInstallDir = "../../kelvarin-app/www-packed";

// Start-up step: applies the fallbacks for directories the platform could not name, creates data_dir (a
// failure to create it is ignored; lookups then simply find nothing there).
std::unique_ptr<AppState> make_app_state(std::optional<std::filesystem::path> data_dir,
                                         std::optional<std::filesystem::path> install_dir,
                                         std::filesystem::path dev_dir);

}  // namespace kelvarin
