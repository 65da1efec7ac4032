#include "core/pack_path.h"

namespace kelvarin {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool is_valid_pack_rel_path(std::string_view rel) {
  // A leading separator also covers the device prefixes "\\?\", "\\.\" and "//?/".
  if (!rel.empty() && is_separator(rel.front())) return false;
  if (rel.size() >= 2 && is_ascii_letter(rel[0]) && rel[1] == ':') return false;
  // No file name holds a NUL; the C path would silently end there and name another file.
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

}  // namespace kelvarin
