// validate_utf8 against a plain decoder written from RFC 3629: same verdict, same first bad byte.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "fuzz_check.h"
#include "core/utf8.h"

namespace {

bool is_continuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// NOTE: RFC 3629, section 3: the lead byte gives the length, every other byte is 10xxxxxx, and the
// decoded value must use the shortest form, lie in U+0000..U+10FFFF and not be a surrogate.
std::optional<std::size_t> reference_first_error(const std::uint8_t* data, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t lead = data[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t width = 0;
    std::uint32_t value = 0;
    std::uint32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
      width = 2;
      value = lead & 0x1F;
      smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      width = 3;
      value = lead & 0x0F;
      smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      width = 4;
      value = lead & 0x07;
      smallest = 0x10000;
    } else {
      return i;
    }
    if (n - i < width) return i;
    for (std::size_t k = 1; k < width; ++k) {
      if (!is_continuation(data[i + k])) return i;
      value = (value << 6) | (data[i + k] & 0x3F);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return i;
    i += width;
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto got = kelvarin::validate_utf8(data, size);
  const auto want = reference_first_error(data, size);
  FUZZ_CHECK(got.has_value() == want.has_value(), "size %zu: decoder says %s, reference says %s", size,
             got ? "invalid" : "valid", want ? "invalid" : "valid");
  if (!got) return 0;
  const std::size_t index = got->index;
  FUZZ_CHECK(index == *want, "first bad byte at %zu, reference says %zu", index, *want);
  const std::size_t length = got->length;
  FUZZ_CHECK(length <= 3, "bad sequence of %zu bytes: a maximal bad prefix is at most 3", length);
  if (length == 0) {
    // Truncated: the input ends inside the sequence, after nothing but continuation bytes.
    FUZZ_CHECK(size - index < 4, "truncated sequence at %zu is %zu bytes from the end", index, size - index);
    for (std::size_t k = index + 1; k < size; ++k) {
      FUZZ_CHECK(is_continuation(data[k]), "truncated sequence at %zu holds a non-continuation at %zu", index,
                 k);
    }
  } else {
    FUZZ_CHECK(index + length <= size, "bad sequence %zu+%zu runs past the end %zu", index, length, size);
    for (std::size_t k = index + 1; k < index + length; ++k) {
      FUZZ_CHECK(is_continuation(data[k]), "bad sequence at %zu holds a non-continuation at %zu", index, k);
    }
  }
  FUZZ_CHECK(!got->describe().empty(), "empty description");
  return 0;
}
