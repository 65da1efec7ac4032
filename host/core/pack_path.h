// The rule for pack-relative paths, shared by the host's lookup and the pack checker.
#pragma once

#include <string_view>

namespace kelvarin {

// True when rel is relative and stays below the root it is joined to: no leading "/" or "\", no drive
// letter or device prefix, no ".." component ("/" and "\" both separate components), no NUL.
bool is_valid_pack_rel_path(std::string_view rel);

}  // namespace kelvarin
