// Strict UTF-8 validation: a SIMD pass for the common valid case, a scalar pass to locate a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kelvarin {

// The first bad sequence: it starts at index; length is how many bytes form the bad sequence, or 0
// when the input ends in the middle of an otherwise valid sequence.
struct Utf8Error {
  std::size_t index;
  std::size_t length;
  std::string describe() const;
};

std::optional<Utf8Error> validate_utf8(const std::uint8_t* data, std::size_t n);

// The scalar pass alone (no SIMD pre-check); also what validate_utf8 uses on failure.
std::optional<Utf8Error> find_utf8_error(const std::uint8_t* data, std::size_t n);

}  // namespace kelvarin
