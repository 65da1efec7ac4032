// The piece protocol of a big picture: begin, pieces in order, end; every error drops the transfer.
#include "core/player/png_transfer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kelvarin::player {
namespace {

using nlohmann::json;

// The explicit length is the 8 signature bytes; 30 plain characters follow. Offsets and messages
// below are built on the total of 38, so a change in length means changing them too.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "IHDR0123456789abcdefghijklmnop";  // 38 bytes

// Packs three bytes into a 24-bit number and writes it as four 6-bit characters. At the end,
// missing bytes count as zero bits and their characters become "=": the last 2 bytes of kPng give
// three characters and one "=".
std::string b64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // The step through uint8_t matters where char is signed: a byte such as 0x89 would otherwise
    // extend to ones in all higher bits and spoil the bytes already placed there.
    std::uint32_t n = std::uint32_t(std::uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) n |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) n |= std::uint8_t(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

// Uses EXPECT because GoogleTest's ASSERT macros need a function that returns void. After a
// failure the token is empty and the test goes on.
std::string begin(PngTransfer& t, std::size_t bytes, const std::string& name = "王城") {
  auto answer = t.begin({{"bytes", bytes}, {"suggestedName", name}});
  EXPECT_TRUE(answer.ok()) << answer.error();
  return answer.ok() ? json::parse(answer.value())["token"].get<std::string>() : "";
}

TEST(PngTransfer, PiecesInOrderMakeTheWholePicture) {
  PngTransfer t;
  const std::string token = begin(t, kPng.size());
  // Pieces cut at multiples of 3 bytes, as the page cuts the base64 at multiples of 4 characters.
  for (std::size_t at = 0; at < kPng.size(); at += 12) {
    auto got = t.piece({{"token", token}, {"offset", at}, {"base64", b64(kPng.substr(at, 12))}});
    ASSERT_TRUE(got.ok()) << got.error();
    // `received` is the running total, here 12, 24, 36 and 38. The minimum is needed for the last
    // piece, which holds 2 bytes and not 12.
    EXPECT_EQ(json::parse(got.value())["received"], std::min(at + 12, kPng.size()));
  }
  auto picture = t.end({{"token", token}});
  ASSERT_TRUE(picture.ok()) << picture.error();
  EXPECT_EQ(picture.value().bytes, kPng);
  EXPECT_EQ(picture.value().suggested_name, "王城");
  EXPECT_FALSE(t.active());
  // Ended: the token is no more.
  EXPECT_FALSE(t.end({{"token", token}}).ok());
}

TEST(PngTransfer, ANewBeginReplacesAnUnfinishedTransfer) {
  PngTransfer t;
  const std::string first = begin(t, kPng.size());
  ASSERT_TRUE(t.piece({{"token", first}, {"offset", 0}, {"base64", b64(kPng.substr(0, 12))}}).ok());
  const std::string second = begin(t, kPng.size());
  EXPECT_NE(first, second);
  // The offset would be right for the first transfer, so the token alone is to blame. A replaced
  // token gets a message of its own, different from the one for a token that was never given out.
  auto stale = t.piece({{"token", first}, {"offset", 12}, {"base64", b64(kPng.substr(12, 12))}});
  ASSERT_FALSE(stale.ok());
  EXPECT_NE(stale.error().find("replaced"), std::string::npos) << stale.error();
  // The new transfer starts at byte 0: the 12 bytes of the first do not count, and the stale piece
  // has not ended it.
  ASSERT_TRUE(t.piece({{"token", second}, {"offset", 0}, {"base64", b64(kPng)}}).ok());
  EXPECT_TRUE(t.end({{"token", second}}).ok());
}

TEST(PngTransfer, BeginRefusesSizesItCannotHold) {
  // The size must be a whole number within range. 4 bytes could not even hold the signature, and
  // uint64_t(-1) is the largest unsigned value, which must be refused and not wrap round to a
  // small or negative size.
  const struct {
    json args;
    std::string says;
  } cases[] = {
      {json::object(), "missing required key bytes"},
      {{{"bytes", "38"}}, "invalid type: string"},
      {{{"bytes", 4}}, "invalid value: 4"},
      {{{"bytes", -1}}, "invalid value: -1"},
      {{{"bytes", 1.5}}, "invalid type"},
      {{{"bytes", PngTransfer::kMaxBytes + 1}}, "more than the 272 MiB the window saves"},
      {{{"bytes", std::uint64_t(-1)}}, "invalid value"},
  };
  for (const auto& c : cases) {
    PngTransfer t;
    auto got = t.begin(c.args);
    ASSERT_FALSE(got.ok()) << c.args.dump();
    EXPECT_NE(got.error().find("`save_png_begin`"), std::string::npos) << got.error();
    EXPECT_NE(got.error().find(c.says), std::string::npos) << c.args.dump() << ": " << got.error();
    EXPECT_FALSE(t.active());
  }
  PngTransfer t;
  EXPECT_TRUE(t.begin({{"bytes", PngTransfer::kMaxBytes}}).ok());  // reserved, not written: the cap itself is taken
}

// Each case: the pieces before, then the bad call; it fails saying `says`, and the transfer is gone after.
TEST(PngTransfer, AWrongPieceOrEndFailsAndDropsTheTransfer) {
  const std::string head = b64(kPng.substr(0, 12));
  const std::string next = b64(kPng.substr(12, 12));
  std::string not_png = kPng;
  // Changes one byte of the signature and nothing else, so size and offset stay right and the
  // signature check alone can refuse the piece.
  not_png[1] = 'J';
  // All cases announce 38 bytes. In "more than announced" offset 38 is the correct next one, so
  // the order check passes, and the 3 bytes of "AAAA" bring the total to 41. "Far more" sends 76
  // bytes at once, so the limit must hold for a first piece too.
  const struct {
    const char* name;
    std::vector<json> before;  // pieces, token added
    json bad;                  // a piece, or {"end": true}
    std::string says;
  } cases[] = {
      {"out of order", {}, {{"offset", 12}, {"base64", next}}, "piece at byte 12, expected the next one at byte 0"},
      {"overlapping",
       {{{"offset", 0}, {"base64", head}}},
       {{"offset", 6}, {"base64", next}},
       "piece at byte 6, expected the next one at byte 12"},
      {"repeated",
       {{{"offset", 0}, {"base64", head}}},
       {{"offset", 0}, {"base64", head}},
       "expected the next one at byte 12"},
      {"offset not a number", {}, {{"offset", "0"}, {"base64", head}}, "`offset`"},
      {"no text", {}, {{"offset", 0}}, "missing required key base64"},
      {"not base64", {}, {{"offset", 0}, {"base64", "iVBO*w0K"}}, "not base64 text"},
      {"empty", {}, {{"offset", 0}, {"base64", ""}}, "an empty piece"},
      {"not a PNG", {}, {{"offset", 0}, {"base64", b64(not_png.substr(0, 12))}}, "not a PNG picture"},
      {"more than announced",
       {{{"offset", 0}, {"base64", b64(kPng)}}},
       {{"offset", 38}, {"base64", "AAAA"}},
       "more than the 38 bytes announced"},
      {"far more than announced", {}, {{"offset", 0}, {"base64", b64(kPng + kPng)}}, "more than the 38 bytes"},
      {"ended short", {{{"offset", 0}, {"base64", head}}}, {{"end", true}}, "the pieces came to 12 of the 38 bytes"},
      {"ended with nothing", {}, {{"end", true}}, "came to 0 of the 38 bytes"},
  };
  for (const auto& c : cases) {
    PngTransfer t;
    const std::string token = begin(t, kPng.size());
    // Taken by value because the table is const and the token is known only once the transfer has
    // begun.
    for (json piece : c.before) {
      piece["token"] = token;
      ASSERT_TRUE(t.piece(piece).ok()) << c.name;
    }
    std::string error;
    if (c.bad.contains("end")) {
      auto got = t.end({{"token", token}});
      ASSERT_FALSE(got.ok()) << c.name;
      error = got.error();
    } else {
      json bad = c.bad;
      bad["token"] = token;
      auto got = t.piece(bad);
      ASSERT_FALSE(got.ok()) << c.name;
      error = got.error();
    }
    EXPECT_FALSE(t.active()) << c.name;
    // Right token, right offset, good data: this piece can fail only because the transfer is gone.
    EXPECT_FALSE(t.piece({{"token", token}, {"offset", 0}, {"base64", head}}).ok()) << c.name;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
  }
}

// A wrong token is treated unlike a wrong piece: it is refused, but the running transfer stays as
// it was, so a stray call cannot end someone else's picture.
TEST(PngTransfer, AnUnknownTokenIsRefusedAndLeavesTheCurrentTransfer) {
  PngTransfer t;
  EXPECT_FALSE(t.piece({{"token", "png-1"}, {"offset", 0}, {"base64", b64(kPng)}}).ok());  // none begun
  const std::string token = begin(t, kPng.size());
  auto wrong = t.piece({{"token", "png-99"}, {"offset", 0}, {"base64", b64(kPng)}});
  ASSERT_FALSE(wrong.ok());
  EXPECT_NE(wrong.error().find("no picture transfer \"png-99\""), std::string::npos);
  EXPECT_FALSE(t.end({{"token", 7}}).ok());
  EXPECT_TRUE(t.active());
  // Offset 0 is still the expected one, so the refused piece added no bytes. A single piece may
  // carry the whole picture.
  ASSERT_TRUE(t.piece({{"token", token}, {"offset", 0}, {"base64", b64(kPng)}}).ok());
  EXPECT_TRUE(t.end({{"token", token}}).ok());
}

}  // namespace
}  // namespace kelvarin::player
