/*
 * Walks the buffer one sequence at a time and stops at the first malformed one, reporting its
 * offset and how many of its bytes were still acceptable.
 */
#include "utf8_check.h"

namespace kelvarin::pack {

std::string Utf8Fault::describe() const {
  return "invalid UTF-8 at byte " + std::to_string(index) + " (" + std::to_string(length) +
         (length == 1 ? " byte)" : " bytes)");
}

std::optional<Utf8Fault> find_bad_utf8(const std::uint8_t* data, std::size_t size) {
  std::size_t i = 0;
  while (i < size) {
    std::uint8_t lead = data[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t need;
    // The lead byte narrows this range: E0 80 fails at k = 1 because 80 is below A0.
    std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      if (lead == 0xE0) lo = 0xA0;  // no overlong forms
      if (lead == 0xED) hi = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      // Stray continuation bytes, C0, C1 and F5 to FF cannot start a sequence.
      return Utf8Fault{i, 1};
    }
    for (std::size_t k = 1; k <= need; ++k) {
      // E2 82 at the end of the data yields length 2.
      if (i + k >= size) return Utf8Fault{i, k};
      std::uint8_t b = data[i + k];
      bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
      if (!ok) return Utf8Fault{i, k};
    }
    i += need + 1;
  }
  return std::nullopt;
}

}  // namespace kelvarin::pack
