/*
 * Parses a tile path strictly, so that a tile has just one accepted spelling. parse_tile_path cuts
 * the text at the slashes, the extension and the underscore, and leaves the pieces to is_key and
 * number. Whether such a tile exists is not checked here.
 */
#include "core/pyramid/tile_address.h"

namespace kelvarin::pyramid {

namespace {

constexpr std::size_t kKeyLength = 16;
constexpr std::string_view kExtension = ".webp";

// A decimal number without a sign or leading zeros, below 2^20 (no pyramid comes near).
std::optional<std::uint32_t> number(std::string_view text) {
  // At most seven digits keep the value within 9999999, so the loop below cannot overflow. "0"
  // passes, while "00" and "07" do not.
  if (text.empty() || text.size() > 7 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value >= (1u << 20)) return std::nullopt;
  return value;
}

bool is_key(std::string_view text) {
  if (text.size() != kKeyLength) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::optional<TileAddress> parse_tile_path(std::string_view path) {
  if (path.empty() || path[0] != '/') return std::nullopt;
  path.remove_prefix(1);
  const std::size_t key_end = path.find('/');
  if (key_end == std::string_view::npos || !is_key(path.substr(0, key_end))) return std::nullopt;
  TileAddress address;
  address.key = std::string(path.substr(0, key_end));
  path.remove_prefix(key_end + 1);
  const std::size_t level_end = path.find('/');
  if (level_end == std::string_view::npos) return std::nullopt;
  const auto level = number(path.substr(0, level_end));
  path.remove_prefix(level_end + 1);
  // The size test demands at least one character before the extension.
  if (path.size() <= kExtension.size() || path.substr(path.size() - kExtension.size()) != kExtension) {
    return std::nullopt;
  }
  path.remove_suffix(kExtension.size());
  // Surplus separators need no test of their own, because number refuses them: "1_2_3.webp" gives
  // the row text "2_3", and "1/2_3.webp" the column text "1/2".
  const std::size_t underscore = path.find('_');
  if (underscore == std::string_view::npos) return std::nullopt;
  const auto column = number(path.substr(0, underscore));
  const auto row = number(path.substr(underscore + 1));
  if (!level || !column || !row) return std::nullopt;
  address.level = *level;
  address.column = *column;
  address.row = *row;
  return address;
}

}  // namespace kelvarin::pyramid
