// The checker's small pure parts: pack-relative paths, track names, bounded JSON parsing. (UTF-8 is the
// host's validator, tested with it.)
#include <gtest/gtest.h>

#include "check/json_load.h"
#include "check/pack_paths.h"

namespace kelvarin::pack {
namespace {

// Both slashes separate components, and .. is refused only as a whole component, so a..b passes. A
// drive letter is refused even without a slash after it. The last path gives its length, 13 (8
// before the NUL, the NUL, 4 after), because a plain literal would end at the NUL and be tested as
// the valid pack30/x.
TEST(PackPathsTest, ValidPathsFollowTheHostsRule) {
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

// One final .wav is swapped for .enc, so a.wav.wav keeps its first. A name without that ending,
// including a bare wav, is kept unchanged.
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
  // In the second line the closing brace stands at column 10, where the e of true was due. Finding
  // the text at position 0 makes this a prefix test, leaving the parser's further wording free.
  EXPECT_EQ(doc.message.rfind("line 2, column 10: invalid JSON: syntax error", 0), 0u) << doc.message;

  // The x is the 8th character but the 12th byte, as each of the two Chinese characters takes
  // three bytes.
  doc = parse_document("{\"名字\": x}");  // columns count characters, not bytes
  EXPECT_EQ(doc.message.rfind("line 1, column 8:", 0), 0u) << doc.message;

  // Strict JSON: exactly one value, with no NaN and no comments.
  EXPECT_EQ(parse_document("").status, LoadedDocument::Status::BadJson);
  EXPECT_EQ(parse_document("{} {}").status, LoadedDocument::Status::BadJson);
  EXPECT_EQ(parse_document("{\"a\": NaN}").status, LoadedDocument::Status::BadJson);
  EXPECT_EQ(parse_document("{\"a\": 1 /* c */}").status, LoadedDocument::Status::BadJson);
}

// The limit is inclusive: 64 open brackets parse and 65 do not.
TEST(JsonLoadTest, BoundsNestingButKeepsOrdinaryDocuments) {
  std::string nested = std::string(64, '[') + std::string(64, ']');
  EXPECT_EQ(parse_document(nested).status, LoadedDocument::Status::Ok);
  auto doc = parse_document(std::string(65, '[') + std::string(65, ']'));
  EXPECT_EQ(doc.status, LoadedDocument::Status::BadJson);
  EXPECT_NE(doc.message.find("nesting deeper than 64"), std::string::npos);

  doc = parse_document("{\"1000\": {\"warps\": [{\"x\": 1, \"big\": 123456789012345678901234567890}]}}");
  ASSERT_EQ(doc.status, LoadedDocument::Status::Ok);
  EXPECT_EQ(doc.value["1000"]["warps"][0]["x"], 1);
  // An integer too large for 64 bits is kept as a floating-point number instead of failing the
  // document.
  EXPECT_TRUE(doc.value["1000"]["warps"][0]["big"].is_number_float());
}

// The mark sets a flag of its own and leaves the status Ok, so a caller has to look at the flag to
// report it.
TEST(JsonLoadTest, NotesAByteOrderMarkAndReadsOn) {
  auto doc = parse_document("\xef\xbb\xbf{\"index\": []}");
  EXPECT_TRUE(doc.byte_order_mark);
  EXPECT_EQ(doc.status, LoadedDocument::Status::Ok);
  EXPECT_TRUE(doc.value["index"].is_array());
}

}  // namespace
}  // namespace kelvarin::pack
