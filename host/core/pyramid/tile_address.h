// The path of a qztile URL: /{key}/{level}/{column}_{row}.webp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvarin::pyramid {

struct TileAddress {
  std::string key;  // 16 lowercase hex digits
  std::uint32_t level = 0;
  std::uint32_t column = 0;
  std::uint32_t row = 0;
};

// Nothing for anything else: other keys, signs, leading zeros, escapes, another extension.
std::optional<TileAddress> parse_tile_path(std::string_view url_path);

}  // namespace kelvarin::pyramid
