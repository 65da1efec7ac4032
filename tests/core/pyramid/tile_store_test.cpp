/*
 * Exercises the on-disk tile cache: keys derived from a source image, trailers that prove a file
 * whole, and a store that keeps tiles and an index in one folder per key. Data is written through
 * the store, then altered directly on disk, and the store must tell intact from missing or
 * damaged. Eviction relies on the same layout, since the index marks a pyramid as finished and its
 * time stamp records the last use.
 */
#include "core/pyramid/tile_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "core/pyramid/tile_codec.h"
#include "test_support.h"

namespace kelvarin::pyramid {
namespace {

using kelvarin::testing::TempDir;
namespace fs = std::filesystem;

// Path, byte size and modification time in nanoseconds; together with the tile size these decide
// the cache key.
const SourceId kSource{"pack30/map/1002.png", 123456, 1700000000123456789};

TEST(CacheKey, NamesOneVersionOfOneImageAtOneTileSize) {
  const std::string key = cache_key(kSource, 256);
  EXPECT_EQ(key.size(), 16u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(cache_key(kSource, 256), key);
  // Collects the base key and four variants, each differing in one input: path, size, time stamp,
  // tile size. A set drops duplicates, so an input left out of the key would leave fewer than five
  // entries.
  std::set<std::string> keys{key};
  auto other = kSource;
  other.rel_path = "pack60/map/1002.png";
  keys.insert(cache_key(other, 256));
  other = kSource;
  other.size += 1;
  keys.insert(cache_key(other, 256));
  other = kSource;
  other.mtime_ns += 1;
  keys.insert(cache_key(other, 256));
  keys.insert(cache_key(kSource, 512));
  EXPECT_EQ(keys.size(), 5u);
}

TEST(TrailerCheck, AcceptsWholeFilesOnly) {
  const std::string stored = with_trailer("tile bytes", kTileMagic);
  // "tile bytes" is 10 characters long; the length returned excludes the trailer.
  EXPECT_EQ(checked_body_length(stored, kTileMagic), std::optional<std::size_t>(10));
  // The magic separates the two kinds of file: an intact tile is not accepted as an index.
  EXPECT_FALSE(checked_body_length(stored, kIndexMagic));
  EXPECT_FALSE(checked_body_length(stored.substr(0, stored.size() - 1), kTileMagic));  // cut short
  EXPECT_FALSE(checked_body_length("QZT1", kTileMagic));
  // Flips one bit at each position in turn, so the check has to cover the trailer's own bytes as
  // well as the body.
  for (std::size_t at = 0; at < stored.size(); ++at) {
    std::string flipped = stored;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x20);
    EXPECT_FALSE(checked_body_length(flipped, kTileMagic)) << "byte " << at;
  }
}

TEST(TileStore, ReadsBackWholeTilesAndReportsDamagedAndMissingOnes) {
  TempDir dir;
  const TileStore store(dir.path());
  const std::string key = cache_key(kSource, 256);
  ASSERT_TRUE(store.write_tile(key, 2, 3, 4, with_trailer("pixels", kTileMagic)).ok());
  Slice body;
  ASSERT_EQ(store.read_tile(key, 2, 3, 4, body), TileRead::ok);
  EXPECT_EQ(body.view(), "pixels");
  // Column and row swapped name a different tile, which was not written: that is missing, not
  // damaged.
  EXPECT_EQ(store.read_tile(key, 2, 4, 3, body), TileRead::missing);

  // Nothing but the tile itself is left in its folder: no temporary file.
  const fs::path folder = dir.path() / key / "2";
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

  // Changes the last body byte and keeps the old trailer: substr(6) drops the six bytes of
  // "pixels". The length still fits, so the content itself must be checked.
  kelvarin::testing::write_file(folder / "3_4.webp", "pixelz" + with_trailer("pixels", kTileMagic).substr(6));
  EXPECT_EQ(store.read_tile(key, 2, 3, 4, body), TileRead::damaged);
}

TEST(TileStore, AnIndexIsReadOnlyWhenWholeAndMatchingItsKey) {
  TempDir dir;
  const TileStore store(dir.path());
  const std::string key = cache_key(kSource, 256);
  const IndexRecord record{kSource, make_geometry(8064, 6140, 256), 4242};
  ASSERT_TRUE(store.write_index(key, record).ok());
  const auto read = store.read_index(key);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->source.rel_path, kSource.rel_path);
  EXPECT_EQ(read->source.mtime_ns, kSource.mtime_ns);
  // Halving 8064 five times gives 252, which fits a single 256-pixel tile: six levels counting the
  // full-size one.
  EXPECT_EQ(read->geometry.levels, 6u);
  EXPECT_EQ(read->bytes, 4242u);

  // The same record under another key (a copied folder) does not name that key's image.
  const std::string other = cache_key(kSource, 512);
  // Writing does not compare the record with the key; the mismatch is caught on reading.
  ASSERT_TRUE(store.write_index(other, record).ok());
  EXPECT_FALSE(store.read_index(other));

  std::string text = kelvarin::testing::read_whole(dir.path() / key / "index.json");
  // Turns 4242 into 5242, which is still valid JSON of the same length, so parsing alone would not
  // notice.
  text[text.find("4242")] = '5';
  kelvarin::testing::write_file(dir.path() / key / "index.json", text);
  EXPECT_FALSE(store.read_index(key));
}

TEST(TileStore, LinksInTheCacheAreNeverFollowed) {
  TempDir dir;
  const TileStore store(dir.path() / "tiles");
  const std::string key = cache_key(kSource, 256);
  const IndexRecord record{kSource, make_geometry(8064, 6140, 256), 4242};
  // Whole files outside the cache, with valid trailers: what a link would lead to.
  TileStore outside(dir.path() / "outside");
  // Same key and tile position as in the cache, so a followed link would yield content that passes
  // the trailer and key checks.
  ASSERT_TRUE(outside.write_tile(key, 2, 3, 4, with_trailer("not ours", kTileMagic)).ok());
  ASSERT_TRUE(outside.write_index(key, record).ok());
  const fs::path away = dir.path() / "outside" / key;

  const struct {
    const char* what;
    fs::path link, target;
  } cases[] = {
      {"a tile", dir.path() / "tiles" / key / "2" / "3_4.webp", away / "2" / "3_4.webp"},
      {"a level's folder", dir.path() / "tiles" / key / "2", away / "2"},
      {"a pyramid's folder", dir.path() / "tiles" / key, away},
  };
  for (const auto& c : cases) {
    // Rebuilds the cache for each case, because the previous one replaced part of it with a link.
    fs::remove_all(dir.path() / "tiles");
    ASSERT_TRUE(store.write_tile(key, 2, 3, 4, with_trailer("pixels", kTileMagic)).ok());
    ASSERT_TRUE(store.write_index(key, record).ok());
    // The real entry has to go before a link can take its name. remove_all deletes a link itself,
    // not its target, so the outside files survive the whole loop.
    fs::remove_all(c.link);
    fs::create_symlink(c.target, c.link);
    Slice body;
    EXPECT_EQ(store.read_tile(key, 2, 3, 4, body), TileRead::damaged) << c.what;
    EXPECT_EQ(body.size(), 0u) << c.what;
  }
  // index.json itself, and the pyramid's folder, as links to a valid index.
  for (const fs::path& link : {dir.path() / "tiles" / key / "index.json", dir.path() / "tiles" / key}) {
    fs::remove_all(dir.path() / "tiles");
    ASSERT_TRUE(store.write_index(key, record).ok());
    fs::remove_all(link);
    fs::create_symlink(link.filename() == "index.json" ? away / "index.json" : away, link);
    EXPECT_FALSE(store.read_index(key)) << link;
    // Touching must refuse as well, or it would change the time stamp of a file outside the cache.
    EXPECT_FALSE(store.touch(key)) << link;
  }
  // A FIFO where a tile belongs is damage, and is not waited on.
  fs::remove_all(dir.path() / "tiles");
  ASSERT_TRUE(store.write_tile(key, 2, 3, 4, with_trailer("pixels", kTileMagic)).ok());
  fs::remove(dir.path() / "tiles" / key / "2" / "3_4.webp");
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
  // plain open would hang the test.
  ASSERT_EQ(::mkfifo((dir.path() / "tiles" / key / "2" / "3_4.webp").c_str(), 0644), 0);
  Slice body;
  EXPECT_EQ(store.read_tile(key, 2, 3, 4, body), TileRead::damaged);
}

// A finished pyramid of `bytes` bytes whose last use was `age` seconds ago.
std::string add_pyramid(const TileStore& store, const std::string& name, std::uint64_t bytes, int age) {
  SourceId source{name, bytes, 1};
  const std::string key = cache_key(source, 256);
  // The size is just a figure in the index; no tiles are written. Eviction therefore has to add up
  // the recorded sizes, not measure the folders.
  EXPECT_TRUE(store.write_index(key, {source, make_geometry(100, 100, 256), bytes}).ok());
  const auto when = fs::file_time_type::clock::now() - std::chrono::seconds(age);
  // The time stamp of index.json is what eviction orders by, so setting it back simulates age
  // without waiting.
  fs::last_write_time(store.root() / key / "index.json", when);
  return key;
}

TEST(TileStore, EvictsLeastRecentlyUsedPyramidsUntilUnderTheBound) {
  TempDir dir;
  const TileStore store(dir.path());
  const std::string oldest = add_pyramid(store, "a.png", 400, 300);
  const std::string kept_old = add_pyramid(store, "b.png", 400, 200);
  const std::string middle = add_pyramid(store, "c.png", 400, 100);
  const std::string newest = add_pyramid(store, "d.png", 400, 0);
  // A tile with no index beside it, as an interrupted build would leave.
  ASSERT_TRUE(store.write_tile("ffffffffffffffff", 0, 0, 0, with_trailer("half built", kTileMagic)).ok());

  // 1600 - 400 = 1200 is still above 900; 1200 - 400 = 800 is not, so the newest is never
  // considered.
  const std::uint64_t left = store.evict(900, {kept_old});
  // 1600 bytes: the oldest goes, the next oldest is kept by request, then the middle one goes.
  EXPECT_EQ(left, 800u);
  EXPECT_FALSE(fs::exists(dir.path() / oldest));
  EXPECT_TRUE(fs::exists(dir.path() / kept_old));
  EXPECT_FALSE(fs::exists(dir.path() / middle));
  EXPECT_TRUE(fs::exists(dir.path() / newest));
  EXPECT_FALSE(fs::exists(dir.path() / "ffffffffffffffff"));  // a build that never finished

  // Touching marks a pyramid as used now.
  EXPECT_TRUE(store.touch(kept_old));
  // Two pyramids of 400 bytes remain. The touch made kept_old the more recent one, so the bound of
  // 400 removes the former newest.
  store.evict(400, {});
  EXPECT_TRUE(fs::exists(dir.path() / kept_old));
  EXPECT_FALSE(fs::exists(dir.path() / newest));
  EXPECT_FALSE(store.touch(newest));
}

}  // namespace
}  // namespace kelvarin::pyramid
