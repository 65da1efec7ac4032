// The page bridge command that returns the text of a pack document.
#pragma once

#include <string>
#include <string_view>

#include "app_state.h"

namespace kelvarin {

// ok: text is the document; otherwise text is the message the page's call is rejected with.
struct CommandResult {
  bool ok;
  std::string text;
};

// pack is accepted for the page's sake but takes no part in locating the file.
CommandResult read_pack_json(const AppState& state, std::string_view pack, std::string_view rel_path);

}  // namespace kelvarin
