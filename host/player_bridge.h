// The player_* bridge commands and save_png: thin glue from the shell to the player's store the set-up
// hook registered, and the file dialogs of export, import and saving a picture.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "core/player/player_commands.h"
#include "shell/shell.h"

namespace kelvarin {

using PlayerCommand = Result<std::string> (*)(player::PlayerStore&, const nlohmann::json&);

// Runs a store command and, after a write that grew the WAL enough, copies the WAL back off this thread.
shell::BridgeReply run_player_command(shell::AppHandle& app, const nlohmann::json& args, PlayerCommand command);

template <PlayerCommand command>
shell::BridgeReply player_command(shell::AppHandle& app, const nlohmann::json& args) {
  return run_player_command(app, args, command);
}

// These show a dialog and answer when the player has chosen (or cancelled: {"cancelled": true}).
void player_export_bridge(shell::AppHandle& app, const nlohmann::json& args, shell::BridgeResponder responder);
void player_import_bridge(shell::AppHandle& app, const nlohmann::json& args, shell::BridgeResponder responder);
void save_png_bridge(shell::AppHandle& app, const nlohmann::json& args, shell::BridgeResponder responder);

// A picture too big for one call, in pieces (see core/player/png_transfer.h); the end shows the dialog.
shell::BridgeReply save_png_begin_bridge(shell::AppHandle& app, const nlohmann::json& args);
shell::BridgeReply save_png_piece_bridge(shell::AppHandle& app, const nlohmann::json& args);
void save_png_end_bridge(shell::AppHandle& app, const nlohmann::json& args, shell::BridgeResponder responder);

}  // namespace kelvarin
