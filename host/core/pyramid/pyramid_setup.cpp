#include "pyramid/pyramid_setup.h"

#include "app_state.h"
#include "pack_store.h"

namespace kelvarin {

std::unique_ptr<pyramid::PyramidService> make_pyramid_service(const AppState& state) {
  pyramid::PyramidOptions options;
  options.cache_dir = state.data_dir / "cache" / "tiles";
  return std::make_unique<pyramid::PyramidService>(
      std::move(options), [&state](std::string_view rel_path) -> std::optional<pyramid::ImageFile> {
        auto found = find_pack_file(state, rel_path);
        if (!found || !found->file) return std::nullopt;
        return pyramid::ImageFile{std::move(found->path), std::move(found->file)};
      });
}

}  // namespace kelvarin
