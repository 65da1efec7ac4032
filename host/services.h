// The host's services, each registered on the AppHandle the same way (manage) by the set-up hook, after
// AppState: the map pyramids, the world index and the player's data. Each takes what it needs of the pack
// roots as a copy, so none depends on the order in which the shell lets them go.
#pragma once

#include <memory>

#include "core/pack_store.h"
#include "core/pyramid/pyramid_service.h"
#include "shell/shell.h"
#include "core/world/world_index.h"

namespace kelvarin {

// Tiles cached under data_dir/cache/tiles, images found under the pack roots.
std::unique_ptr<pyramid::PyramidService> make_pyramid_service(const PackRoots& roots);

// The world index's documents from the pack store, its cache file under data_dir, low-priority threads.
world::WorldOptions host_world_options(const PackRoots& roots);

// Each registers its service from the AppState already registered; nothing without one.
void manage_pyramids(shell::AppHandle& app);
// Built in the background once the page first asks, after its first paint.
void manage_world_index(shell::AppHandle& app);
// The player store, and the one picture transfer of save_png_begin/piece/end.
void manage_player_store(shell::AppHandle& app);

}  // namespace kelvarin
