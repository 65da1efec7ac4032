#include "pack_paths.h"

namespace kelvarin::pack {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool is_valid_pack_rel_path(std::string_view rel) {
  // A leading separator also covers the device prefixes "\\?\", "\\.\" and "//?/".
  if (!rel.empty() && is_separator(rel.front())) return false;
  if (rel.size() >= 2 && is_ascii_letter(rel[0]) && rel[1] == ':') return false;
  if (rel.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (start <= rel.size()) {
    std::size_t end = start;
    while (end < rel.size() && !is_separator(rel[end])) ++end;
    if (rel.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

std::string bgm_pack_path(std::string_view pack, std::string_view file) {
  std::string_view stem = file;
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
