// The world index's one tie to the pack store: documents are looked up exactly as read_pack_json and
// the asset scheme look them up, and the cache lives under data_dir.
#pragma once

#include <filesystem>

#include "app_state.h"
#include "world_index.h"

namespace kelvarin::world {

inline constexpr const char* kCacheRelPath = "cache/world-index-v1.bin";

// Looks documents up under state's pack roots (copied, so the function may outlive state).
LocateDocument pack_store_locator(const AppState& state);

// The host's options: the pack store, the cache file under data_dir, low-priority threads.
WorldOptions host_world_options(const AppState& state);

}  // namespace kelvarin::world
