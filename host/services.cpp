/*
 * Builds the host's long-lived services from the registered AppState and hands them to the app.
 * The manage functions look up that state, so it has to be registered first; the two builders
 * above them turn pack roots into a service or its options.
 */
#include "services.h"

#include "core/app_state.h"
#include "core/world/pack_documents.h"
#include "core/player/player_store.h"
#include "core/player/png_transfer.h"

namespace kelvarin {

namespace {

constexpr const char* kWorldCacheRelPath = "cache/world-index-v1.bin";

}  // namespace

std::unique_ptr<pyramid::PyramidService> make_pyramid_service(const PackRoots& roots) {
  pyramid::PyramidOptions options;
  options.cache_dir = roots.data_dir / "cache" / "tiles";
  // The lookup outlives this call, so it holds its own copy of the roots.
  auto copy = std::make_shared<const PackRoots>(roots);
  return std::make_unique<pyramid::PyramidService>(
      std::move(options), [copy](std::string_view rel_path) -> std::optional<pyramid::ImageFile> {
        auto found = find_pack_file(*copy, rel_path);
        // A path without an opened file counts as not found.
        if (!found || !found->file) return std::nullopt;
        return pyramid::ImageFile{std::move(found->path), std::move(found->file)};
      });
}

world::WorldOptions host_world_options(const PackRoots& roots) {
  world::WorldOptions options;
  options.locate = world::pack_store_locator(roots);
  options.cache_file = roots.data_dir / kWorldCacheRelPath;
  return options;
}

void manage_pyramids(shell::AppHandle& app) {
  if (const AppState* state = app.state<AppState>()) app.manage(make_pyramid_service(*state));
}

void manage_world_index(shell::AppHandle& app) {
  if (const AppState* state = app.state<AppState>()) {
    app.manage(std::make_unique<world::WorldIndex>(host_world_options(*state)));
  }
}

void manage_player_store(shell::AppHandle& app) {
  if (const AppState* state = app.state<AppState>()) app.manage(player::PlayerStore::open(state->data_dir));
  // Outside the condition: the transfer needs nothing from AppState and is registered even without
  // one.
  app.manage(std::make_unique<player::PngTransfer>());
}

}  // namespace kelvarin
