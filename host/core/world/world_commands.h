// The world_* bridge commands' argument checks and answers (shapes documented in world_index.h), apart
// from the shell so they are tested without a window. Each one starts the build if it has not started.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "core/result.h"
#include "core/world/world_index.h"

namespace kelvarin::world {

Result<std::string> world_status_command(WorldIndex& index, const nlohmann::json& args);
Result<std::string> world_search_command(WorldIndex& index, const nlohmann::json& args);
Result<std::string> world_route_command(WorldIndex& index, const nlohmann::json& args);

}  // namespace kelvarin::world
