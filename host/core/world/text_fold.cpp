/*
 * Trims and lower-cases UTF-8 text so that queries and names compare in one form. Trimming decodes
 * code points at both ends and returns a view into the input; folding returns a new string, using
 * an ICU case map kept per thread when a non-ASCII byte is present. If ICU fails, the text comes
 * back unfolded.
 */
#include "core/world/text_fold.h"

#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <memory>

namespace kelvarin::world {

namespace {

// JavaScript's WhiteSpace and LineTerminator code points: TAB, VT, FF, SP, NBSP, ZWNBSP, the Zs
// category, LF, CR, LS and PS.
bool is_js_space(UChar32 c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// The code point starting at i, or a negative value for a bad sequence; i moves past it.
UChar32 next_code_point(std::string_view s, std::size_t& i) {
  // U8_NEXT reads a byte before it tests the length, so i must be below s.size().
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto length = static_cast<std::int32_t>(s.size());
  auto index = static_cast<std::int32_t>(i);
  UChar32 c;
  U8_NEXT(bytes, index, length, c);
  i = static_cast<std::size_t>(index);
  return c;
}

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

UCaseMap* root_case_map() {
  // Opened once per thread and closed when the thread ends. If opening fails the pointer stays
  // null, and fold_case returns its input.
  thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, CaseMapCloser>(ucasemap_open("", 0, &status));
  }();
  return map.get();
}

}  // namespace

std::string_view js_trim(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    UChar32 c = next_code_point(s, next);
    if (c < 0 || !is_js_space(c)) break;
    begin = next;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last code point, then read it forwards.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<std::uint8_t>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    // U+3000 is E3 80 80: start goes back two bytes to E3, and decoding must end exactly at end. A
    // stray continuation byte fails that test and stops the trim.
    std::size_t next = start;
    UChar32 c = next_code_point(s.substr(0, end), next);
    if (c < 0 || next != end || !is_js_space(c)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::string fold_case(std::string_view s) {
  bool ascii = true;
  for (char ch : s) {
    if (static_cast<std::uint8_t>(ch) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    std::string out(s);
    for (char& ch : out) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return out;
  }
  UCaseMap* map = root_case_map();
  // The size limit keeps the one and a half times larger buffer below within ICU's 32-bit lengths.
  if (!map || s.size() > 0x3FFFFFFF) return std::string(s);
  // Lower-casing can lengthen text, hence the room to spare: 10 bytes get a buffer of 23.
  std::string out(s.size() + s.size() / 2 + 8, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t written =
        ucasemap_utf8ToLower(map, out.data(), static_cast<std::int32_t>(out.size()), s.data(),
                             static_cast<std::int32_t>(s.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow ICU reports the length it needs, so the second attempt has room. A missing
      // terminating NUL is only a warning, which U_FAILURE does not count.
      out.resize(static_cast<std::size_t>(written));
      continue;
    }
    if (U_FAILURE(status)) return std::string(s);
    out.resize(static_cast<std::size_t>(written));
    return out;
  }
  return std::string(s);
}

std::string fold_query(std::string_view q) { return fold_case(js_trim(q)); }

}  // namespace kelvarin::world
