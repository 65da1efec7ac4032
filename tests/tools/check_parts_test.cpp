// The checker's small pure parts: UTF-8, pack-relative paths, track names, bounded JSON parsing.
#include <gtest/gtest.h>

#include "check/json_load.h"
#include "check/pack_paths.h"
#include "check/utf8_check.h"

namespace kelvarin::pack {
namespace {

// An empty bad_at marks text that must pass; length is then ignored, because the loop reads it
// only when a fault came back.
struct Utf8Case {
  std::string bytes;
  std::optional<std::size_t> bad_at;
  std::size_t length;
};

TEST(Utf8CheckTest, FindsTheFirstBadSequence) {
  const Utf8Case cases[] = {
      {"", std::nullopt, 0},
      {"plain ascii", std::nullopt, 0},
      {"青岚镇 \xf0\x9f\x8e\xb5", std::nullopt, 0},  // CJK and an emoji
      {"ab\xff", 2, 1},
      {"\xc0\xaf", 0, 1},          // overlong "/"
      {"\xe0\x80\xaf", 0, 1},      // overlong, three bytes
      {"x\xed\xa0\x80", 1, 1},     // a surrogate
      {"\xf4\x90\x80\x80", 0, 1},  // above U+10FFFF
      {"ok\xe9\x9d", 2, 2},        // truncated at the end
      {"\xe9\x9d\x41", 0, 2},      // continuation missing
      {"\x80", 0, 1},              // stray continuation byte
  };
  for (const auto& c : cases) {
    auto fault = find_bad_utf8(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
    // This has to stop the test on a mismatch: with a fault found where none was expected, the
    // next check would dereference an empty bad_at.
    ASSERT_EQ(fault.has_value(), c.bad_at.has_value()) << c.bytes;
    if (fault) {
      EXPECT_EQ(fault->index, *c.bad_at) << c.bytes;
      // The length covers the lead byte plus the continuation bytes that could still belong to it.
      // "ok\xe9\x9d" gives 2, since 9d may follow e9, while "\xe0\x80\xaf" gives 1, since 80 may
      // not follow e0.
      EXPECT_EQ(fault->length, c.length) << c.bytes;
    }
  }
}

TEST(PackPathsTest, ValidPathsFollowTheHostsRule) {
  // Only a whole ".." component is refused, so "a..b" passes, and both slash styles separate
  // components. The last case gives its length, 13, explicitly: a view made from the bare literal
  // would end at the NUL and become the valid "pack30/x".
  const std::pair<std::string_view, bool> cases[] = {
      {"pack30/data/index.enc", true},
      {"pack30\\map\\1000.png", true},
      {"pack30/a..b/x.png", true},
      {"", true},  // names the root itself; the asset check refuses it separately
      {"/etc/passwd", false},
      {"\\\\?\\C:\\x", false},
      {"C:/x.png", false},
      {"c:x.png", false},
      {"..", false},
      {"pack30/../x", false},
      {"pack30\\..\\x", false},
      {"pack30/..", false},
      {std::string_view("pack30/x\0.png", 13), false},
  };
  for (const auto& [path, valid] : cases) EXPECT_EQ(is_valid_pack_rel_path(path), valid) << path;
}

// Just one ending is replaced, so "a.wav.wav" keeps its inner ".wav". A name without that ending
// is kept whole and gains no ".enc".
TEST(PackPathsTest, TrackFilesDropAFinalWavInAnyCase) {
  EXPECT_EQ(bgm_pack_path("30", "qzbgm_m1.wav"), "pack30/bgm/qzbgm_m1.enc");
  EXPECT_EQ(bgm_pack_path("60", "qzbgm_e2.WAV"), "pack60/bgm/qzbgm_e2.enc");
  EXPECT_EQ(bgm_pack_path("30", "a.wav.wav"), "pack30/bgm/a.wav.enc");
  EXPECT_EQ(bgm_pack_path("30", "theme.mp3"), "pack30/bgm/theme.mp3");
  EXPECT_EQ(bgm_pack_path("30", "wav"), "pack30/bgm/wav");
}

TEST(JsonLoadTest, ReportsWhereTheTextBreaks) {
  auto doc = parse_document("{\"a\": 1,\n \"b\": tru}");
  EXPECT_EQ(doc.status, LoadedDocument::Status::BadJson);
  // Searching backwards from position 0 makes this a prefix test. Column 10 is the closing brace,
  // the character at which "tru" can no longer become a literal.
  EXPECT_EQ(doc.message.rfind("line 2, column 10: invalid JSON: syntax error", 0), 0u) << doc.message;

  // The stray x is the 8th character but the 12th byte, as each of the two CJK characters takes
  // three bytes.
  doc = parse_document("{\"名字\": x}");  // columns count characters, not bytes
  EXPECT_EQ(doc.message.rfind("line 1, column 8:", 0), 0u) << doc.message;

  EXPECT_EQ(parse_document("").status, LoadedDocument::Status::BadJson);
  EXPECT_EQ(parse_document("{} {}").status, LoadedDocument::Status::BadJson);
  EXPECT_EQ(parse_document("{\"a\": NaN}").status, LoadedDocument::Status::BadJson);
  EXPECT_EQ(parse_document("{\"a\": 1 /* c */}").status, LoadedDocument::Status::BadJson);
}

TEST(JsonLoadTest, BoundsNestingButKeepsOrdinaryDocuments) {
  // The limit is inclusive: 64 open arrays load and the 65th is refused.
  std::string nested = std::string(64, '[') + std::string(64, ']');
  EXPECT_EQ(parse_document(nested).status, LoadedDocument::Status::Ok);
  auto doc = parse_document(std::string(65, '[') + std::string(65, ']'));
  EXPECT_EQ(doc.status, LoadedDocument::Status::BadJson);
  EXPECT_NE(doc.message.find("nesting deeper than 64"), std::string::npos);

  // The 30-digit integer fits no 64-bit type, so it must arrive as a floating-point number without
  // failing the document.
  doc = parse_document("{\"1000\": {\"warps\": [{\"x\": 1, \"big\": 123456789012345678901234567890}]}}");
  ASSERT_EQ(doc.status, LoadedDocument::Status::Ok);
  EXPECT_EQ(doc.value["1000"]["warps"][0]["x"], 1);
  EXPECT_TRUE(doc.value["1000"]["warps"][0]["big"].is_number_float());
}

TEST(JsonLoadTest, NotesAByteOrderMarkAndReadsOn) {
  // The mark is reported through its own flag and leaves the status at Ok.
  auto doc = parse_document("\xef\xbb\xbf{\"index\": []}");
  EXPECT_TRUE(doc.byte_order_mark);
  EXPECT_EQ(doc.status, LoadedDocument::Status::Ok);
  EXPECT_TRUE(doc.value["index"].is_array());
}

}  // namespace
}  // namespace kelvarin::pack
