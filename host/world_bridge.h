// The world_* bridge commands: thin glue from the shell to the world index the set-up hook registered.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "shell/shell.h"

namespace kelvarin {

// Registers the world index (built in the background once the page first asks, after its first paint).
void manage_world_index(shell::AppHandle& app);

shell::BridgeReply world_status_bridge(shell::AppHandle& app, const nlohmann::json& args);
shell::BridgeReply world_search_bridge(shell::AppHandle& app, const nlohmann::json& args);
shell::BridgeReply world_route_bridge(shell::AppHandle& app, const nlohmann::json& args);

}  // namespace kelvarin
