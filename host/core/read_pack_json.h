// The page bridge command that returns the text of a pack document.
#pragma once

#include <string>
#include <string_view>

#include "core/pack_store.h"
#include "core/result.h"

namespace kelvarin {

// pack is accepted for the page's sake but takes no part in locating the file.
// The document's text, or the message the page's call is rejected with.
Result<std::string> read_pack_json(const PackRoots& roots, std::string_view pack, std::string_view rel_path);

}  // namespace kelvarin
