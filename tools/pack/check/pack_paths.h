// Pack-relative paths as the host resolves them, and the pack files that documents point at.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/pack_path.h"

namespace kelvarin::pack {

// The host's own rule, so the checker and the host never disagree on which paths name a file.
using kelvarin::is_valid_pack_rel_path;

// The first byte of rel that a web view percent-escapes (or that ends a URL's path) when the page hands the
// path over in an asset URL, or nothing. The host takes the requested path literally, so a file whose path
// holds such a byte exists on disk but is never found through the asset scheme.
std::optional<unsigned char> url_escaped_byte(std::string_view rel);

// The pack file of a track file name: docs/pack-format.md#music.
std::string bgm_pack_path(std::string_view pack, std::string_view file);

}  // namespace kelvarin::pack
