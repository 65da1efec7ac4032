// The player_* bridge commands and save_png: thin glue from the shell to the player's store the set-up
// hook registered, and the file dialogs of export, import and saving a picture.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "shell/shell.h"

namespace kelvarin {

shell::BridgeReply player_state_get_bridge(shell::AppHandle& app, const nlohmann::json& args);
shell::BridgeReply player_state_put_bridge(shell::AppHandle& app, const nlohmann::json& args);
shell::BridgeReply player_setting_get_bridge(shell::AppHandle& app, const nlohmann::json& args);
shell::BridgeReply player_setting_put_bridge(shell::AppHandle& app, const nlohmann::json& args);
shell::BridgeReply player_marks_list_bridge(shell::AppHandle& app, const nlohmann::json& args);
shell::BridgeReply player_mark_put_bridge(shell::AppHandle& app, const nlohmann::json& args);
shell::BridgeReply player_mark_delete_bridge(shell::AppHandle& app, const nlohmann::json& args);
shell::BridgeReply player_notes_search_bridge(shell::AppHandle& app, const nlohmann::json& args);
shell::BridgeReply player_notice_bridge(shell::AppHandle& app, const nlohmann::json& args);

// These show a dialog and answer when the player has chosen (or cancelled: {"cancelled": true}).
void player_export_bridge(shell::AppHandle& app, const nlohmann::json& args, shell::BridgeResponder responder);
void player_import_bridge(shell::AppHandle& app, const nlohmann::json& args, shell::BridgeResponder responder);
void save_png_bridge(shell::AppHandle& app, const nlohmann::json& args, shell::BridgeResponder responder);

}  // namespace kelvarin
