// parse_range against a reference written straight from the rules for the Range header.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/byte_range.h"
#include "fuzz_check.h"

namespace {

using Range = std::pair<std::uint64_t, std::uint64_t>;

// An optional "+", then one or more ASCII digits and nothing else, at most 18446744073709551615.
// Compared as decimal text, so no arithmetic can overflow on the way.
std::optional<std::uint64_t> reference_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  constexpr std::string_view kMax = "18446744073709551615";
  if (text.size() > kMax.size() || (text.size() == kMax.size() && text > kMax)) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  return value;
}

std::optional<Range> reference_parse(std::string_view value, std::uint64_t total) {
  constexpr std::string_view kPrefix = "bytes=";
  if (value.size() < kPrefix.size() || value.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  const std::string_view rest = value.substr(kPrefix.size());
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view a = rest.substr(0, dash);
  const std::string_view b = rest.substr(dash + 1);
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  if (a.empty()) {
    if (b.empty()) return std::nullopt;
    const auto k = reference_number(b);
    if (!k) return std::nullopt;
    first = *k > total ? 0 : total - *k;
    last = total - 1;  // wraps for an empty content; the final test then rejects it
  } else {
    const auto n = reference_number(a);
    if (!n) return std::nullopt;
    first = *n;
    if (b.empty()) {
      last = total - 1;
    } else {
      const auto m = reference_number(b);
      if (!m) return std::nullopt;
      last = std::min(*m, total - 1);
    }
  }
  if (first < total && first <= last) return Range{first, last};
  return std::nullopt;
}

std::string describe(const std::optional<Range>& range) {
  if (!range) return "nothing";
  return std::to_string(range->first) + "-" + std::to_string(range->second);
}

}  // namespace

// Input: 8 bytes of total length (little-endian), then the header value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  std::uint64_t total = 0;
  std::memcpy(&total, data, 8);
  // Most runs use a small content, where the interesting boundaries are reachable by mutation.
  if ((total >> 63) == 0) total &= 0xFFFF;
  const std::string value(reinterpret_cast<const char*>(data + 8), size - 8);

  const auto got = kelvarin::parse_range(value, total);
  const auto want = reference_parse(value, total);
  if (got) {
    FUZZ_CHECK(got->first <= got->second && got->second < total, "range %llu-%llu outside total %llu",
               static_cast<unsigned long long>(got->first), static_cast<unsigned long long>(got->second),
               static_cast<unsigned long long>(total));
  }
  FUZZ_CHECK(got == want, "value \"%s\" total %llu: got %s, reference %s", value.c_str(),
             static_cast<unsigned long long>(total), describe(got).c_str(), describe(want).c_str());
  return 0;
}
