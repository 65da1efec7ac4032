// Pack-relative paths as the host resolves them, and the pack files that documents point at.
#pragma once

#include <string>
#include <string_view>

#include "pack_path.h"

namespace kelvarin::pack {

// The host's own rule, so the checker and the host never disagree on which paths name a file.
using kelvarin::is_valid_pack_rel_path;

// "pack{pack}/bgm/{stem}.enc" for a track file name in the game's naming: a final ".wav" in any letter case
// is replaced by ".enc"; a name without it is used unchanged.
std::string bgm_pack_path(std::string_view pack, std::string_view file);

}  // namespace kelvarin::pack
