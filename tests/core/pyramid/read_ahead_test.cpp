/*
 * Decodes generated PNG files through a row reader with a byte-bounded ring and compares the rows
 * with the source pattern. The reader takes ownership of the opened image, so each run opens the
 * file afresh. Both ways a read can end early are covered too: a decoder error and destruction
 * mid-image.
 */
#include "core/pyramid/read_ahead.h"

#include <gtest/gtest.h>

#include <cstring>

#include "image_fixtures.h"
#include "test_support.h"

namespace kelvarin::pyramid {
namespace {

using kelvarin::testing::TempDir;

TEST(ReadAheadRows, HandsOutEveryRowInOrderThroughASmallRing) {
  TempDir dir;
  const auto image = kelvarin::testing::pattern_image(37, 301, 3);
  kelvarin::testing::write_png(dir / "m.png", image);
  // A ring smaller than one 111-byte row, one of exactly seven rows (777 bytes), and one larger
  // than the whole 33,411-byte image.
  for (const std::size_t buffer : {std::size_t{1}, std::size_t{37 * 3 * 7}, std::size_t{1} << 20}) {
    SCOPED_TRACE(buffer);
    auto source = open_image(*kelvarin::testing::open_image_file(dir / "m.png"));
    ASSERT_TRUE(source.ok());
    ReadAheadRows rows(std::move(source).value(), buffer);
    std::vector<std::uint8_t> row(37 * 3);
    for (std::uint32_t y = 0; y < 301; ++y) {
      ASSERT_TRUE(rows.read_row(row.data()).ok()) << "row " << y;
      ASSERT_EQ(0, std::memcmp(row.data(), image.at(0, y), row.size())) << "row " << y;
    }
    // Row 301 does not exist, so this read must report failure.
    EXPECT_FALSE(rows.read_row(row.data()).ok());
  }
}

TEST(ReadAheadRows, PassesOnTheDecodersErrorAndStopsWhenDroppedEarly) {
  TempDir dir;
  kelvarin::testing::write_png(dir / "m.png", kelvarin::testing::pattern_image(64, 400, 3));
  const std::string bytes = kelvarin::testing::read_whole(dir / "m.png");
  kelvarin::testing::write_file(dir / "cut.png", bytes.substr(0, bytes.size() / 3));
  {
    ReadAheadRows rows(std::move(open_image(*kelvarin::testing::open_image_file(dir / "cut.png"))).value(), 64 * 3 * 5);
    std::vector<std::uint8_t> row(64 * 3);
    std::uint32_t good = 0;
    while (rows.read_row(row.data()).ok()) ++good;
    // How many rows survive the cut is left open; fewer than 400 proves the error arrived.
    EXPECT_LT(good, 400u);
  }
  // Dropped after one row, with the decoder blocked on a full ring: the destructor must not hang.
  ReadAheadRows rows(std::move(open_image(*kelvarin::testing::open_image_file(dir / "m.png"))).value(), 1);
  std::vector<std::uint8_t> row(64 * 3);
  EXPECT_TRUE(rows.read_row(row.data()).ok());
}

}  // namespace
}  // namespace kelvarin::pyramid
