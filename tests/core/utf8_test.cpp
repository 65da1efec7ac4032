/*
 * Checks UTF-8 validation and the position and length it reports for the first bad sequence. The
 * expected values are written out by hand for known cases. Random input then compares the SIMD
 * verdict with the scalar search that locates errors.
 */
#include "core/utf8.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <random>
#include <string>

#include "test_support.h"

namespace kelvarin {
namespace {

using testing::bytes_of;

std::optional<Utf8Error> check(std::string_view s) { return validate_utf8(bytes_of(s), s.size()); }

TEST(Utf8, AcceptsWellFormedText) {
  // Includes two upper edges: F4 8F BF BF is U+10FFFF, the last code point, and ED 9F BF is
  // U+D7FF, the last before the surrogates.
  for (const std::string_view s : {"", "plain ascii", "\xEF\xBB\xBF{}", "龙城 €", "\xF0\x9F\x97\xBA map",
                                   "\xF4\x8F\xBF\xBF", "\xED\x9F\xBF"}) {
    EXPECT_EQ(check(s), std::nullopt) << s;
  }
}

TEST(Utf8, LocatesTheFirstBadSequence) {
  // A length of 0 means that the text ended inside a sequence that more bytes could have
  // completed; otherwise it counts the bytes to reject.
  struct Case {
    std::string bytes;
    std::size_t index, length;
    const char* what;
  };
  const std::string pad(100, 'a');  // long enough that the SIMD pass handles it in full blocks
  // Some literals are split because a hex escape swallows the hex digits after it: "\x97A" would
  // be one escape. In the padded case, 100 letters and the three bytes of 龙 put the error at 103.
  const Case cases[] = {
      {"abc\x80", 3, 1, "stray continuation"},
      {"ab\xE9\xBE", 2, 0, "truncated at the end"},
      {"ab\xE9\xBE"
       "x",
       2, 2, "truncated before more text"},
      {"\xC0\xAF", 0, 1, "overlong two-byte lead"},
      {"\xE0\x80\xAF", 0, 1, "overlong three-byte form"},
      {"\xF0\x8F\xBF\xBF", 0, 1, "overlong four-byte form"},
      {"a\xED\xA0\x80", 1, 1, "surrogate U+D800"},
      {"\xF4\x90\x80\x80", 0, 1, "above U+10FFFF"},
      {"\xF5\x80\x80\x80", 0, 1, "lead byte F5"},
      {"\xFF", 0, 1, "byte FF"},
      {"\xF0\x9F\x97"
       "A",
       0, 3, "four-byte form cut after three"},
      {"\xF0\x9F\x97", 0, 0, "four-byte form at the end"},
      {pad + "龙\xE9", 103, 0, "incomplete after a long prefix"},
      {pad + "\xED\xBF\xBF" + pad, 100, 1, "surrogate U+DFFF mid-text"},
  };
  for (const auto& c : cases) {
    const auto error = check(c.bytes);
    ASSERT_TRUE(error) << c.what;
    EXPECT_EQ(error->index, c.index) << c.what;
    EXPECT_EQ(error->length, c.length) << c.what;
  }
}

TEST(Utf8, DescribesTheError) {
  EXPECT_EQ((Utf8Error{3, 1}.describe()), "invalid utf-8 sequence of 1 bytes from index 3");
  EXPECT_EQ((Utf8Error{7, 0}.describe()), "incomplete utf-8 byte sequence from index 7");
}

// The SIMD validator and the scalar locator must agree on every input, or a failure could go unexplained.
TEST(Utf8, SimdAndScalarPassesAgree) {
  // The fixed seed repeats the same inputs on each run, so a failure can be reproduced.
  std::mt19937 rng(20240601);
  // Whole characters mixed with loose lead and continuation bytes. Pieces can join into valid
  // text, as C2 followed by 80 does, or break each other.
  const std::string alphabet[] = {"a",    "\x80", "\xBF", "\xC2", "\xDF",
                                  "\xE0", "\xED", "\xEF", "\xF0", "\xF4",
                                  "\xF5", "\xA0", "\x90", "龙",   "\xF0\x9F\x97\xBA",
                                  "\xC0"};
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    const int parts = static_cast<int>(rng() % 90);
    for (int i = 0; i < parts; ++i) s += alphabet[rng() % std::size(alphabet)];
    const bool simd_valid = simdjson::validate_utf8(s.data(), s.size());
    // The locator returns an error for bad input, so its result is negated to compare with a
    // validity flag.
    const bool scalar_valid = !find_utf8_error(bytes_of(s), s.size());
    ASSERT_EQ(simd_valid, scalar_valid) << ::testing::PrintToString(s);
  }
}

}  // namespace
}  // namespace kelvarin
