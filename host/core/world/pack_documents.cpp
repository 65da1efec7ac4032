#include "pack_documents.h"

#include "pack_store.h"

namespace kelvarin::world {

LocateDocument pack_store_locator(const AppState& state) {
  // The roots are copied: the build may still be looking a document up while the host's state goes away.
  auto roots = std::make_shared<AppState>();
  roots->data_dir = state.data_dir;
  roots->install_dir = state.install_dir;
  roots->dev_dir = state.dev_dir;
  return [roots](std::string_view rel) { return find_pack_file(*roots, rel); };
}

WorldOptions host_world_options(const AppState& state) {
  WorldOptions options;
  options.locate = pack_store_locator(state);
  options.cache_file = state.data_dir / kCacheRelPath;
  return options;
}

}  // namespace kelvarin::world
