#include "core/world/pack_documents.h"

namespace kelvarin::world {

LocateDocument pack_store_locator(const PackRoots& roots) {
  // The roots are copied: the build may still be looking a document up while the host's state goes away.
  auto copy = std::make_shared<const PackRoots>(roots);
  return [copy](std::string_view rel) -> std::optional<LocatedDocument> {
    auto found = find_pack_file(*copy, rel);
    if (!found) return std::nullopt;
    return LocatedDocument{std::move(found->path), std::move(found->file), found->open_error};
  };
}

}  // namespace kelvarin::world
