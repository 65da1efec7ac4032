// Search and routes over an assembled WorldData.
#pragma once

#include <string_view>

#include "world_data.h"
#include "world_index.h"

namespace kelvarin::world {

// folded_q: the query already trimmed and lower-cased (fold_query).
SearchAnswer search_world(const WorldData& world, std::string_view folded_q, std::size_t limit);

RouteAnswer route_world(const WorldData& world, std::int32_t from, std::int32_t to);

}  // namespace kelvarin::world
