/*
 * Checks content_type_for, which picks a MIME type from the leading bytes of a file and, when they
 * match no known signature, from its path, ending at application/octet-stream. A single table
 * pairs contents with paths so that the expected type shows which of the two decided.
 */
#include "core/content_type.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace kelvarin {
namespace {

TEST(ContentType, ContentFirstThenPath) {
  struct Case {
    std::string bytes;
    std::string_view path;
    std::string_view expected;
  };
  // The explicit length of 16 keeps the NUL bytes of the size field; building from the literal
  // alone would stop after five bytes.
  const std::string wav = std::string("RIFF\x24\0\0\0WAVEfmt ", 16);
  const std::string webp = std::string("RIFF\x24\0\0\0WEBPVP8 ", 16);
  const std::string png = "\x89PNG\r\n\x1a\n";
  // The short rows mark the signature limits. RIFF needs 12 bytes because its form tag fills bytes
  // 8 to 11, so 11 bytes fall through to the path. An audio frame needs three bytes, with the top
  // three bits of the second set: 0xE0 passes, 0xDF does not.
  const Case cases[] = {
      // One case per step.
      {wav, "pack30/img/a.enc", "audio/wav"},
      {webp, "pack30/img/a.enc", "image/webp"},
      {png, "pack30/img/a.enc", "image/png"},
      {"ID3\x04", "pack30/img/a.enc", "audio/mpeg"},
      {"\xFF\xFB\x90\x64", "pack30/img/a.enc", "audio/mpeg"},
      {"{\"maps\":[]}", "pack30/data/index.enc", "application/json; charset=utf-8"},
      {"plain", "pack30/bgm/m1.enc", "audio/wav"},
      {"plain", "pack30/img/a.enc", "application/octet-stream"},
      // Content decides before the path.
      {png, "pack30/bgm/m1.enc", "image/png"},
      {webp, "pack30/data/b_1.enc", "image/webp"},
      {"ID3", "pack30/data/b_1.enc", "audio/mpeg"},
      {"{}", "pack30/bgm/data/x",
       "application/json; charset=utf-8"},  // both path tests hold; "/data/" is first
      {"{}", "data/x.json", "application/octet-stream"},
      {"{}", "pack30/data/bgm/x", "application/json; charset=utf-8"},
      // Short contents fall through to the path.
      {"", "pack30/data/b_0.enc", "application/json; charset=utf-8"},
      {"ID", "pack30/bgm/m1.enc", "audio/wav"},
      {"\xFF\xE0", "pack30/img/a.enc", "application/octet-stream"},
      {std::string("\xFF\xE0\0", 3), "pack30/img/a.enc", "audio/mpeg"},
      {std::string("\xFF\xDF\0", 3), "pack30/img/a.enc", "application/octet-stream"},
      {"\x89PN", "pack30/img/a.enc", "application/octet-stream"},
      {wav.substr(0, 11), "pack30/img/a.enc", "application/octet-stream"},
      {wav.substr(0, 11), "pack30/bgm/m1.enc", "audio/wav"},
      {webp.substr(0, 11), "pack30/data/b_1.enc", "application/json; charset=utf-8"},
      {wav.substr(0, 12), "pack30/img/a.enc", "audio/wav"},
      {std::string("RIFF\0\0\0\0AVI ", 12), "pack30/bgm/m1.enc", "audio/wav"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(content_type_for(c.path, testing::bytes_of(c.bytes), c.bytes.size()), c.expected)
        << c.path << " / " << ::testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace kelvarin
