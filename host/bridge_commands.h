// The page bridge's command table: the commands the page may call by name.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

#include "shell/shell.h"

namespace kelvarin {

// Runs the command called name, synchronously. Nothing when no command has that name.
std::optional<shell::BridgeReply> invoke_bridge_command(shell::AppHandle& app, std::string_view name,
                                                        const nlohmann::json& args);

}  // namespace kelvarin
