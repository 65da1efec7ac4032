#include "pack_documents.h"

#include "pack_store.h"

namespace kelvarin::world {

LocateDocument pack_store_locator(const AppState& state) {
  return [&state](std::string_view rel) { return find_pack_file(state, rel); };
}

WorldOptions host_world_options(const AppState& state) {
  WorldOptions options;
  options.locate = pack_store_locator(state);
  options.cache_file = state.data_dir / kCacheRelPath;
  return options;
}

}  // namespace kelvarin::world
