// The page files embedded in the program and served as the application origin.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "core/shared_buffer.h"

namespace kelvarin {

struct PageAsset {
  std::string_view path;  // the asset's name, e.g. "/index.html"
  std::string_view mime;
  SharedBuffer bytes;  // decompressed
};

// Any path names some asset: one that names none gets the page itself.
PageAsset lookup_page_asset(std::string_view url_path);

// The lookup rule over a table of asset names (each starting with "/"): a trailing "/" is dropped
// (except from "/" itself), then the path is tried unchanged, with ".html", with "/index.html", and last
// "/index.html". Returns the index of the name found.
std::optional<std::size_t> resolve_page_asset(std::string_view url_path,
                                              std::span<const std::string_view> names);

std::string_view page_asset_mime(std::string_view name);

}  // namespace kelvarin
