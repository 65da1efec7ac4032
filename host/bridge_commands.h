// The page bridge's command table: the commands the page may call by name.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

#include "shell/shell.h"

namespace kelvarin {

bool is_bridge_command(std::string_view name);

// The shell's way in: answers through responder, at once for a command of the main thread, from a worker
// for a pool command. An unknown name is answered "unknown command: NAME".
void start_bridge_command(shell::AppHandle& app, std::string_view name, const nlohmann::json& args,
                          shell::BridgeResponder responder);

// Runs the command called name on the calling thread, wherever the table says it runs. Nothing when no
// command has that name.
std::optional<shell::BridgeReply> invoke_bridge_command(shell::AppHandle& app, std::string_view name,
                                                        const nlohmann::json& args);

}  // namespace kelvarin
