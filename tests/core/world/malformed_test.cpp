// Malformed documents are indexed as far as they go, with one warning each; documents that cannot be
// read or parsed are skipped and counted, and the rest of the world is indexed.
#include <gtest/gtest.h>

#include <algorithm>

#include "world_fixture.h"

namespace kelvarin::world::testing {
namespace {

// Damages a fixture world's documents one by one and checks what the index still finds, how it
// counts progress and what it warns about. The order matters: write() produces well-formed
// documents, write_raw() or a file operation then spoils some of them, and ready() indexes the
// result. A fault inside a record costs just that entry, an unusable record document costs its
// records, and an unusable index document costs its pack or the whole build. count_with counts the
// lines that contain a text, so two matches in one line count once.
std::size_t count_with(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

TEST(WorldMalformed, KeepsWhatIsGoodAndWarnsOncePerDocument) {
  FixtureWorld world;
  json& town = world.map(1000, "青岚镇");
  town["npcs"] = {{{"x", 1}, {"y", 1}},                     // no name
                  {{"n", "文字坐标"}, {"x", "12"}, {"y", 1}},  // coordinates as text
                  {{"n", "好人"}, {"x", 2}, {"y", 2}},
                  "not an object"};
  // A value of the wrong type under one key must not cost the map its other lists, which are
  // searched for below.
  town["warps"] = "not an array";
  town["enc"] = {{{"x1", 0}, {"y1", 0}, {"x2", 1}, {"y2", 1},
                  {"m", {{{"n", "缺等级"}, {"lv1", 1}}, {{"n", "好怪"}, {"lv1", 1}, {"lv2", 2}}}}}};
  town["gath"] = {{{"t", "采药"}, {"x1", 0}, {"y1", 0}, {"x2", 1}, {"y2", 1}, {"it", {{{"i", "x.png"}}, {{"n", "好草"}}}}}};
  town["dung"] = {{{"n", "无门洞"}, {"fl", "B1"}, {"x", 1}, {"y", 1}, {"has", true}}};
  // Shares b_5.enc with map 1000, as the bucket number is the id divided by 200: 1000 and 1001
  // give 5, 1200 gives 6, 1800 gives 9.
  world.map(1001, "坏记录");
  world.map(1200, "不是JSON");
  world.map(1400, "没有文件");
  world.map(1600, "数组");
  world.map(1800, "目录");
  world.map(50000, "星港", "60")["npcs"] = {{{"n", "船长"}, {"x", 5}, {"y", 6}}};
  world.write();
  // Replaces one record by a number and keeps the rest of the bucket, so this document is still
  // indexed and not skipped.
  world.write_raw("pack30/data/b_5.enc", [&] {
    json doc = json::parse(kelvarin::testing::read_whole(world.root() / "pack30/data/b_5.enc"));
    doc["1001"] = 42;
    return doc.dump();
  }());
  world.write_raw("pack30/data/b_6.enc", "{\"1200\": {oops");
  std::filesystem::remove(world.root() / "pack30/data/b_7.enc");
  // Valid JSON, but not an object keyed by map id, so it is skipped like one that cannot be
  // parsed.
  world.write_raw("pack30/data/b_8.enc", "[1, 2, 3]");
  std::filesystem::remove(world.root() / "pack30/data/b_9.enc");
  // A directory under the document's name exists but cannot be read as a file.
  std::filesystem::create_directories(world.root() / "pack30/data/b_9.enc");

  auto index = world.ready();
  const Progress p = index->progress();
  EXPECT_EQ(p.state, BuildState::Ready);
  // Documents are counted, not maps: seven maps lie in five buckets of pack 30 and one of pack 60.
  EXPECT_EQ(p.total, 6u);
  // Skipped documents count as done too, or progress would never reach the total.
  EXPECT_EQ(p.done, 6u);
  EXPECT_EQ(p.skipped, 4u);

  const auto warnings = world.warnings();
  // b_5.enc has many faults but gives one warning, and each of the four skipped documents gives
  // one as well.
  EXPECT_EQ(warnings.size(), 5u);
  for (const char* rel : {"pack30/data/b_5.enc", "pack30/data/b_6.enc", "pack30/data/b_7.enc", "pack30/data/b_8.enc",
                          "pack30/data/b_9.enc"}) {
    EXPECT_EQ(count_with(warnings, rel), 1u) << rel;
  }
  EXPECT_EQ(count_with(warnings, "skipped"), 4u);

  // 坏记录 and 不是JSON are still found, because map names come from the pack's index and not from the
  // damaged records.
  const struct {
    const char* q;
    std::size_t total;
  } found[] = {{"好人", 1}, {"文字坐标", 0}, {"好怪", 1}, {"缺等级", 0}, {"好草", 1}, {"无门洞", 1},
               {"坏记录", 1}, {"不是JSON", 1}, {"船长", 1}};
  for (const auto& f : found) EXPECT_EQ(index->search(f.q).total, f.total) << f.q;
  // A dungeon without a target stays searchable and just leaves `to` empty.
  EXPECT_FALSE(index->search("无门洞").results.at(0).to);
}

TEST(WorldMalformed, PackIndexDocumentsFailAsTheyDoInThePage) {
  {
    FixtureWorld world;  // pack 30's index cannot be parsed: nothing is indexed, pack 60 is not read
    world.map(50000, "星港", "60");
    world.write();
    world.write_raw("pack30/data/index.enc", "{\"index\": [");
    auto index = world.ready();
    EXPECT_EQ(index->progress().state, BuildState::Failed);
    EXPECT_FALSE(index->progress().message.empty());
    EXPECT_EQ(index->search("星港").total, 0u);
    // A failed build is final, so the empty answer is not marked as partial.
    EXPECT_FALSE(index->search("星港").partial);
  }
  {
    FixtureWorld world;  // pack 60's index has no `index` array: pack 30 alone
    world.map(1000, "青岚镇");
    world.map(50000, "星港", "60");
    world.write();
    world.write_raw("pack60/data/index.enc", "{\"list\": []}");
    auto index = world.ready();
    EXPECT_EQ(index->progress().state, BuildState::Ready);
    EXPECT_EQ(index->search("青岚镇").total, 1u);
    EXPECT_EQ(index->search("星港").total, 0u);
    EXPECT_EQ(count_with(world.warnings(), "pack60/data/index.enc"), 1u);
  }
}

TEST(WorldMalformed, AnIdListedTwiceInOneIndexKeepsItsFirstEntryAsThePageDoes) {
  FixtureWorld world;
  world.map(1000, "先")["npcs"] = {{{"n", "三十号的人"}, {"x", 1}, {"y", 1}}};
  // Gives the second entry a real record in pack 60. If that entry won, its NPC would be found and
  // the test would fail.
  world.record(1000, "后", "60")["npcs"] = {{{"n", "六十号的人"}, {"x", 1}, {"y", 1}}};
  world.write();
  // Written after write(), which would otherwise replace it. The first entry has no `pk` and so
  // reads pack 30; the second points to pack 60.
  world.write_raw("pack30/data/index.enc",
                  R"({"index": [{"id": 1000, "n": "先", "c": "村镇"}, {"id": 1000, "n": "后", "c": "村镇", "pk": "60"}]})");
  auto index = world.ready();
  EXPECT_EQ(index->search("三十号的人").total, 1u);
  EXPECT_EQ(index->search("六十号的人").total, 0u);
}

}  // namespace
}  // namespace kelvarin::world::testing
