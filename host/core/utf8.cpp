#include "core/utf8.h"

#include <simdjson.h>

namespace kelvarin {

std::string Utf8Error::describe() const {
  if (length == 0) return "incomplete utf-8 byte sequence from index " + std::to_string(index);
  return "invalid utf-8 sequence of " + std::to_string(length) + " bytes from index " + std::to_string(index);
}

std::optional<Utf8Error> validate_utf8(const std::uint8_t* data, std::size_t n) {
  if (simdjson::validate_utf8(reinterpret_cast<const char*>(data), n)) return std::nullopt;
  return find_utf8_error(data, n);
}

// NOTE: a bad sequence is the maximal prefix of a well-formed one (Unicode 15, section 3.9, "U+FFFD
// Substitution of Maximal Subparts"): the second byte's allowed range depends on the lead byte, which
// rejects overlong forms, surrogates and code points above U+10FFFF at the earliest byte.
std::optional<Utf8Error> find_utf8_error(const std::uint8_t* data, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t lead = data[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t width = 0;
    std::uint8_t second_low = 0x80, second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      width = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      width = 3;
      if (lead == 0xE0) second_low = 0xA0;   // overlong below U+0800
      if (lead == 0xED) second_high = 0x9F;  // surrogates U+D800..U+DFFF
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      width = 4;
      if (lead == 0xF0) second_low = 0x90;   // overlong below U+10000
      if (lead == 0xF4) second_high = 0x8F;  // above U+10FFFF
    } else {
      return Utf8Error{i, 1};  // stray continuation, overlong lead C0/C1, or F5..FF
    }
    for (std::size_t k = 1; k < width; ++k) {
      if (i + k >= n) return Utf8Error{i, 0};
      const std::uint8_t low = k == 1 ? second_low : 0x80;
      const std::uint8_t high = k == 1 ? second_high : 0xBF;
      if (data[i + k] < low || data[i + k] > high) return Utf8Error{i, k};
    }
    i += width;
  }
  return std::nullopt;
}

}  // namespace kelvarin
