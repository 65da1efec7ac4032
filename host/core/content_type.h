// The content type of a pack asset: from its first bytes, else from its path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelvarin {

// Content tests come before path tests, so a PNG under bgm/ is still an image.
std::string_view content_type_for(std::string_view rel_path, const std::uint8_t* data, std::size_t n);

}  // namespace kelvarin
