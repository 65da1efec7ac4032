// Parsing of a Range request header against a known content length.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace kelvarin {

// An inclusive (first, last) byte range for "bytes=A-B", "bytes=A-" or "bytes=-K", or nothing when the
// value is malformed, a list, or unsatisfiable (the caller then answers with the whole content).
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_range(std::string_view value,
                                                                   std::uint64_t total);

// An unsigned 64-bit decimal with an optional leading "+"; nothing on any other character or overflow.
std::optional<std::uint64_t> parse_u64(std::string_view text);

}  // namespace kelvarin
