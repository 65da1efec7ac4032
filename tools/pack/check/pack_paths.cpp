/*
 * Two pure string rules on pack paths: one scans for the first byte a URL would not carry
 * literally, the other maps a track's file name into the pack's bgm folder.
 */
#include "pack_paths.h"

namespace kelvarin::pack {

std::optional<unsigned char> url_escaped_byte(std::string_view rel) {
  // NOTE: the URL standard's path percent-encode set, plus "%" (an escape of its own), "?" and "#".
  static constexpr std::string_view kEscaped = " \"<>`{}%?#^|";
  for (const char c : rel) {
    const auto byte = static_cast<unsigned char>(c);
    // The range test needs the unsigned value: 0xC3 must count as 195, not as a negative char.
    if (byte < 0x21 || byte >= 0x7f || kEscaped.find(c) != std::string_view::npos) return byte;
  }
  return std::nullopt;
}

std::string bgm_pack_path(std::string_view pack, std::string_view file) {
  std::string_view stem = file;
  // Pack "3" with "theme.WAV" gives pack3/bgm/theme.enc, while "theme.ogg" keeps its name.
  if (stem.size() >= 4) {
    std::string_view tail = stem.substr(stem.size() - 4);
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (tail[0] == '.' && lower(tail[1]) == 'w' && lower(tail[2]) == 'a' && lower(tail[3]) == 'v') {
      stem.remove_suffix(4);
      return "pack" + std::string(pack) + "/bgm/" + std::string(stem) + ".enc";
    }
  }
  return "pack" + std::string(pack) + "/bgm/" + std::string(file);
}

}  // namespace kelvarin::pack
