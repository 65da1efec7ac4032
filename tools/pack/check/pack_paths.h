// Pack-relative paths as the host resolves them, and the pack files that documents point at.
#pragma once

#include <string>
#include <string_view>

namespace kelvarin::pack {

// Relative, "/" or "\" between components, no leading separator, no drive letter or device prefix, no ".."
// component, no NUL. The same rule the host applies before it looks anything up.
bool is_valid_pack_rel_path(std::string_view rel);

// "pack{pack}/bgm/{stem}.enc" for a track file name in the game's naming: a final ".wav" in any letter case
// is replaced by ".enc"; a name without it is used unchanged.
std::string bgm_pack_path(std::string_view pack, std::string_view file);

}  // namespace kelvarin::pack
