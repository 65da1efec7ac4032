// Strict UTF-8 validation that says where the first bad sequence is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kelvarin::pack {

struct Utf8Fault {
  std::size_t index = 0;   // byte offset of the bad sequence
  std::size_t length = 0;  // bytes it spans before it goes wrong (at least 1)
  std::string describe() const;
};

// Rejects overlong forms, surrogates, code points above U+10FFFF and truncated sequences.
std::optional<Utf8Fault> find_bad_utf8(const std::uint8_t* data, std::size_t size);

}  // namespace kelvarin::pack
