/*
 * Checks the three pieces under the tile pyramid: the arithmetic that cuts an image into levels
 * and tiles, the chain that averages pixel rows into coarser levels, and the parser of tile paths.
 * Geometries come from bare numbers and pixels from small arrays, so nothing here touches the
 * disk. Level 0 is the full-size image and higher levels are coarser, while tile_index counts the
 * other way, coarsest first. The chain tests also build on make_geometry, so a mistake there can
 * fail both groups.
 */
#include "core/pyramid/pyramid_geometry.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

#include "core/pyramid/level_chain.h"
#include "core/pyramid/tile_address.h"

namespace kelvarin::pyramid {
namespace {

// levels must equal the length of sizes: the test indexes sizes by level once the level counts
// agree.
struct GeometryCase {
  std::uint32_t width, height, tile;
  std::uint32_t levels;
  std::vector<LevelSize> sizes;  // of every level
};

// Halving goes on while either side exceeds the tile. At tile 256, height 513 becomes 257, still
// one pixel too many, and then 129, which makes three levels; a side of 1 stays 1.
TEST(PyramidGeometry, LevelsHalveRoundingUpUntilOneTileHoldsTheLevel) {
  const GeometryCase cases[] = {
      {1, 1, 256, 1, {{1, 1}}},
      {256, 256, 256, 1, {{256, 256}}},
      {257, 1, 256, 2, {{257, 1}, {129, 1}}},
      {1, 513, 256, 3, {{1, 513}, {1, 257}, {1, 129}}},
      {1000, 3, 256, 3, {{1000, 3}, {500, 2}, {250, 1}}},
      {8064, 6140, 256, 6, {{8064, 6140}, {4032, 3070}, {2016, 1535}, {1008, 768}, {504, 384}, {252, 192}}},
      {20000, 16000, 512, 7, {{20000, 16000}, {10000, 8000}, {5000, 4000}, {2500, 2000}, {1250, 1000},
                              {625, 500}, {313, 250}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "/" + std::to_string(c.tile));
    const Geometry g = make_geometry(c.width, c.height, c.tile);
    // Fatal on a mismatch, because the loop below would otherwise read past the end of c.sizes.
    ASSERT_EQ(g.levels, c.levels);
    for (std::uint32_t k = 0; k < g.levels; ++k) {
      EXPECT_EQ(g.level_size(k).width, c.sizes[k].width) << "level " << k;
      EXPECT_EQ(g.level_size(k).height, c.sizes[k].height) << "level " << k;
    }
    EXPECT_EQ(g.columns(g.levels - 1), 1u);
    EXPECT_EQ(g.rows(g.levels - 1), 1u);
  }
}

TEST(PyramidGeometry, TilesCoverEachLevelExactlyAndNumberEveryTileOnce) {
  for (const auto& [w, h, t] : std::vector<std::array<std::uint32_t, 3>>{{1, 1, 256}, {777, 301, 64}, {8064, 6140, 256}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const Geometry g = make_geometry(w, h, t);
    std::set<std::uint64_t> indices;
    // One past the highest valid index, so the first comparison, for level 0, holds for any index
    // in range.
    std::uint64_t previous_level_first = g.tile_count();
    for (std::uint32_t k = 0; k < g.levels; ++k) {
      const LevelSize size = g.level_size(k);
      std::uint64_t area = 0;
      for (std::uint32_t r = 0; r < g.rows(k); ++r) {
        for (std::uint32_t c = 0; c < g.columns(k); ++c) {
          const TileRect rect = g.tile_rect(k, c, r);
          ASSERT_GT(rect.width, 0u);
          ASSERT_GT(rect.height, 0u);
          ASSERT_LE(rect.x + rect.width, size.width);
          ASSERT_LE(rect.y + rect.height, size.height);
          // Only the last column and row are narrower than a tile.
          if (c + 1 < g.columns(k)) {
            ASSERT_EQ(rect.width, t);
          }
          if (r + 1 < g.rows(k)) {
            ASSERT_EQ(rect.height, t);
          }
          area += std::uint64_t{rect.width} * rect.height;
          // insert reports false for a number already in the set, so two tiles sharing an index
          // stop the test at the second one.
          ASSERT_TRUE(indices.insert(g.tile_index(k, c, r)).second);
        }
      }
      EXPECT_EQ(area, std::uint64_t{size.width} * size.height);
      // Coarser levels are numbered before finer ones.
      EXPECT_LT(g.tile_index(k, 0, 0), previous_level_first);
      previous_level_first = g.tile_index(k, 0, 0);
    }
    // As many distinct indices as there are tiles, with tile_count() - 1 the highest, leaves no
    // gaps: the numbers are exactly 0 to tile_count() - 1.
    EXPECT_EQ(indices.size(), g.tile_count());
    EXPECT_EQ(*indices.rbegin(), g.tile_count() - 1);
    EXPECT_FALSE(g.has_tile(g.levels, 0, 0));
    EXPECT_FALSE(g.has_tile(0, g.columns(0), 0));
    EXPECT_FALSE(g.has_tile(0, 0, g.rows(0)));
  }
}

TEST(PyramidGeometry, TheIslandsLevelZeroEndsInANarrowColumnAndAShortRow) {
  const Geometry g = make_geometry(8064, 6140, 256);
  EXPECT_EQ(g.columns(0), 32u);
  EXPECT_EQ(g.rows(0), 24u);
  // Column 31 starts at 31 * 256 = 7936 and leaves 8064 - 7936 = 128 pixels; row 23 starts at 5888
  // and leaves 252.
  const TileRect last = g.tile_rect(0, 31, 23);
  EXPECT_EQ(last.x, 7936u);
  EXPECT_EQ(last.y, 5888u);
  EXPECT_EQ(last.width, 128u);
  EXPECT_EQ(last.height, 252u);
  // Level by level from the finest: 32 × 24, 16 × 12, 8 × 6, 4 × 3, 2 × 2 and 1 × 1 tiles.
  EXPECT_EQ(g.tile_count(), 768u + 192u + 48u + 12u + 4u + 1u);
}

TEST(LevelChain, AveragesTwoByTwoBlocksAndLoneEdgePixels) {
  // One channel: a 3 × 3 image makes a 2 × 2 level and then a 1 × 1 level.
  const Geometry g = make_geometry(3, 3, 1);
  const std::uint8_t rows[3][3] = {{0, 10, 100}, {20, 31, 200}, {7, 9, 50}};
  // Levels 1 and 2 are marked keep so that kept() can return them after the last row. No level is
  // marked bands, so the callback has nothing to do.
  LevelChain chain(g, 1, {LevelUse::pass, LevelUse::keep, LevelUse::keep}, [](const Band&) {});
  for (const auto& row : rows) chain.push_row(row);
  const Band one = chain.kept(1);
  ASSERT_EQ(one.rows, 2u);
  // (0+10+20+31+2)/4, (100+100+200+200+2)/4, (7+9+7+9+2)/4, (50*4+2)/4
  EXPECT_EQ(one.pixels[0], 15);
  EXPECT_EQ(one.pixels[1], 150);
  EXPECT_EQ(one.pixels[2], 8);
  EXPECT_EQ(one.pixels[3], 50);
  // Made from level 1's already rounded values, not from the 3 × 3 image: 225 / 4 gives 56.
  EXPECT_EQ(chain.kept(2).pixels[0], (15 + 150 + 8 + 50 + 2) / 4);
}

TEST(LevelChain, HandsOutBandsOfTileRowsAndAShortLastBand) {
  const Geometry g = make_geometry(5, 7, 3);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> bands;  // (level, rows) in order
  // Records the order of the calls as well as their sizes. Six rows of level 0 give three of level
  // 1, so {1, 3} comes right after the second {0, 3}.
  LevelChain chain(g, 3, {LevelUse::bands, LevelUse::bands}, [&](const Band& band) {
    bands.emplace_back(band.level, band.rows);
    EXPECT_EQ(band.first_row % 3, 0u);
  });
  std::vector<std::uint8_t> row(5 * 3, 9);
  for (int y = 0; y < 7; ++y) chain.push_row(row.data());
  // Level 0 (7 rows): 3, 3, 1; level 1 (4 rows): 3, 1, each band as soon as its last row is made.
  // Level 2 is not computed.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {{0, 3}, {0, 3}, {1, 3}, {0, 1}, {1, 1}};
  EXPECT_EQ(bands, expected);
}

TEST(TileAddress, ParsesOnlyCanonicalTilePaths) {
  const auto good = parse_tile_path("/0123456789abcdef/3/12_0.webp");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->key, "0123456789abcdef");
  EXPECT_EQ(good->level, 3u);
  EXPECT_EQ(good->column, 12u);
  EXPECT_EQ(good->row, 0u);
  // Each tile has a single accepted spelling, so a leading zero, a sign, upper-case hex, a percent
  // escape or a key of 15 digits is refused rather than normalised.
  for (const char* bad : {"", "/", "/0123456789abcdef/3/12_0.png", "/0123456789ABCDEF/3/12_0.webp",
                          "/0123456789abcde/3/1_0.webp", "/0123456789abcdef/03/1_0.webp",
                          "/0123456789abcdef/3/-1_0.webp", "/0123456789abcdef/3/1_0_2.webp",
                          "/0123456789abcdef/3/1.webp", "/0123456789abcdef/3/_1.webp", "/0123456789abcdef/3/1_.webp",
                          "/0123456789abcdef/3/../1_0.webp", "/0123456789abcdef/3/1%5F0.webp",
                          "/0123456789abcdef/99999999/1_0.webp", "0123456789abcdef/3/1_0.webp"}) {
    EXPECT_FALSE(parse_tile_path(bad)) << bad;
  }
}

}  // namespace
}  // namespace kelvarin::pyramid
