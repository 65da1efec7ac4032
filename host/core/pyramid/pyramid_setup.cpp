/*
 * Builds the service with its tile cache under the data directory and a file lookup that reads
 * state again on each call.
 */
#include "pyramid/pyramid_setup.h"

#include "app_state.h"
#include "pack_store.h"

namespace kelvarin {

std::unique_ptr<pyramid::PyramidService> make_pyramid_service(const AppState& state) {
  pyramid::PyramidOptions options;
  options.cache_dir = state.data_dir / "cache" / "tiles";
  return std::make_unique<pyramid::PyramidService>(
      std::move(options), [&state](std::string_view rel_path) { return find_pack_file(state, rel_path); });
}

}  // namespace kelvarin
