// The world index's one tie to the pack store: documents are looked up exactly as read_pack_json and
// the asset scheme look them up.
#pragma once

#include "core/pack_store.h"
#include "core/world/world_index.h"

namespace kelvarin::world {

// Looks documents up under the pack roots (copied, so the function may outlive them).
LocateDocument pack_store_locator(const PackRoots& roots);

}  // namespace kelvarin::world
