// The player_* bridge commands on a PlayerStore: each checks its arguments and answers JSON text (see
// docs/player-data.md). The ones that need a file dialog are split: the host asks for the path, these do
// the rest.
#pragma once

#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "core/player/player_store.h"
#include "core/result.h"

namespace kelvarin::player {

Result<std::string> state_get_command(PlayerStore& store, const nlohmann::json& args);
Result<std::string> state_put_command(PlayerStore& store, const nlohmann::json& args);
Result<std::string> setting_get_command(PlayerStore& store, const nlohmann::json& args);
Result<std::string> setting_put_command(PlayerStore& store, const nlohmann::json& args);
Result<std::string> marks_list_command(PlayerStore& store, const nlohmann::json& args);
Result<std::string> mark_put_command(PlayerStore& store, const nlohmann::json& args);
Result<std::string> mark_delete_command(PlayerStore& store, const nlohmann::json& args);
Result<std::string> notes_search_command(PlayerStore& store, const nlohmann::json& args);
Result<std::string> notice_command(PlayerStore& store, const nlohmann::json& args);

// player_import's mode argument: "merge" (the default) or "replace".
Result<ImportMode> import_mode_arg(const nlohmann::json& args);
// Writes everything to path (atomically); answers {path, bookmarks, entries}.
Result<std::string> export_to(PlayerStore& store, const std::filesystem::path& path);
// Reads and checks the file at path, then imports it; a bad file changes nothing. Answers
// {path, mode, bookmarks, entries, settings}: how many were added or changed.
Result<std::string> import_from(PlayerStore& store, const std::filesystem::path& path, ImportMode mode);

// save_png: the picture's bytes from the page's base64 text, checked to be a PNG.
Result<std::string> png_arg(const nlohmann::json& args);
// Decodes base64 text (standard or URL alphabet, padding optional) onto the end of out; false if it is not
// base64, with out partly written.
bool append_base64(std::string_view in, std::string& out);
// The name the save dialog offers: the page's suggestion made safe for a file name, ending in suffix.
std::string suggested_file_name(const nlohmann::json& args, std::string_view fallback, std::string_view suffix);

// Writes bytes to a temporary file beside path, flushes it and renames it over path: path is either the old
// file or the whole new one.
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace kelvarin::player
