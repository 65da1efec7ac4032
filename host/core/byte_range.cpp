/*
 * Turns a Range header into inclusive byte positions that lie within the content. The text is
 * split at the first dash and each side goes through parse_u64, which refuses stray characters;
 * that also rules out lists, since "0-1,5-6" leaves "1,5-6" as its end.
 */
#include "core/byte_range.h"

#include <algorithm>
#include <limits>

namespace kelvarin {

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so value never wraps: after 1844674407370955161 a digit 5 still
    // fits and a 6 is refused.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_range(std::string_view value,
                                                                   std::uint64_t total) {
  constexpr std::string_view kUnit = "bytes=";
  if (!value.starts_with(kUnit)) return std::nullopt;
  const std::string_view spec = value.substr(kUnit.size());
  const std::size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view a = spec.substr(0, dash);
  const std::string_view b = spec.substr(dash + 1);

  // On empty content total - 1 wraps, but first < total then fails, so nothing is returned.
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  if (a.empty()) {
    const auto suffix = parse_u64(b);
    if (!suffix) return std::nullopt;
    // Of 1000 bytes, "-300" gives 700-999 and "-2000" gives everything; "-0" gives first = 1000,
    // which the final check refuses.
    first = *suffix > total ? 0 : total - *suffix;
    last = total - 1;
  } else {
    const auto start = parse_u64(a);
    if (!start) return std::nullopt;
    first = *start;
    if (b.empty()) {
      last = total - 1;
    } else {
      const auto end = parse_u64(b);
      if (!end) return std::nullopt;
      // An end past the content is cut back: "900-2000" of 1000 bytes becomes 900-999.
      last = std::min(*end, total - 1);
    }
  }
  if (first < total && first <= last) return std::pair{first, last};
  return std::nullopt;
}

}  // namespace kelvarin
