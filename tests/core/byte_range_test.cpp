/*
 * Checks parse_range, which turns a range header value and a content length into inclusive first
 * and last byte positions, or into nothing. One table fixes the accepted syntax against a length
 * of 100; two smaller tests take the length to zero and to the top of the 64-bit range.
 */
#include "core/byte_range.h"

#include <gtest/gtest.h>

namespace kelvarin {
namespace {

using Range = std::optional<std::pair<std::uint64_t, std::uint64_t>>;

TEST(ParseRange, AgainstAHundredBytes) {
  struct Case {
    std::string_view value;
    Range expected;
  };
  // Ends past the content are clamped: 0-999999 becomes 0 to 99. A suffix counts back from the
  // end, so -10 starts at 100 - 10 = 90, and one longer than the content yields all of it.
  const Case cases[] = {
      {"bytes=0-0", {{0, 0}}},
      {"bytes=90-", {{90, 99}}},
      {"bytes=0-999999", {{0, 99}}},
      {"bytes=-10", {{90, 99}}},
      {"bytes=-200", {{0, 99}}},
      {"bytes=-100", {{0, 99}}},
      {"bytes=99-", {{99, 99}}},
      {"bytes=5-5", {{5, 5}}},
      {"bytes=+5-+7", {{5, 7}}},
      {"bytes=-+10", {{90, 99}}},
      {"bytes=007-008", {{7, 8}}},
      {"bytes=0-18446744073709551615", {{0, 99}}},
      // Nothing: the whole content is served instead.
      {"bytes=-0", std::nullopt},
      {"bytes=100-", std::nullopt},
      {"bytes=50-10", std::nullopt},
      {"bytes=-", std::nullopt},
      {"bytes=5", std::nullopt},
      {"bytes=", std::nullopt},
      {"bytes", std::nullopt},
      {"", std::nullopt},
      {"Bytes=0-1", std::nullopt},
      {"bytes=0-1,5-9", std::nullopt},
      {"bytes= 0-1", std::nullopt},
      {"bytes=0 -1", std::nullopt},
      {"bytes=\t0-1", std::nullopt},
      {"bytes=+-5", std::nullopt},
      {"bytes=++5-7", std::nullopt},
      {"bytes=-5-", std::nullopt},
      {"bytes=0x10-", std::nullopt},
      {"items=0-1", std::nullopt},
      {"bytes=18446744073709551615-", std::nullopt},  // a number, but past the end
      {"bytes=18446744073709551616-", std::nullopt},  // u64 overflow is no number
      {"bytes=0-18446744073709551616", std::nullopt},
      {"bytes=-99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_range(c.value, 100), c.expected) << c.value;
}

TEST(ParseRange, AnyRangeOnEmptyContentYieldsNothing) {
  for (const std::string_view value : {"bytes=0-", "bytes=0-0", "bytes=-5", "bytes=-0"}) {
    EXPECT_EQ(parse_range(value, 0), std::nullopt) << value;
  }
}

TEST(ParseRange, WorksAtTheTopOfTheU64Range) {
  constexpr std::uint64_t kMax = 18446744073709551615u;
  // Content of kMax bytes ends at position kMax - 1, which is 18446744073709551614, so both
  // requests name the single last byte.
  EXPECT_EQ(parse_range("bytes=18446744073709551614-", kMax), Range({kMax - 1, kMax - 1}));
  EXPECT_EQ(parse_range("bytes=-1", kMax), Range({kMax - 1, kMax - 1}));
}

}  // namespace
}  // namespace kelvarin
