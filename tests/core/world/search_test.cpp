// Matching and ranking of the world search: CJK and Latin names, ids, the page's trim and lower-casing.
#include <gtest/gtest.h>

#include "core/world/text_fold.h"
#include "world_fixture.h"

namespace kelvarin::world::testing {
namespace {

// Checks how a query is folded and how the index then matches, ranks, pages and describes its
// hits. fold_query is tested alone first, since trimming and lower-casing decide what can match at
// all. The WorldSearch fixture then builds one world whose names overlap on purpose, such as 赫拉
// and 蝙蝠 across kinds, maps and packs. Its tests share that world, so a new name containing one of
// these words changes the expected lists and totals of several tests.
TEST(FoldQuery, TrimsAndLowerCasesAsJavaScriptDoes) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"ABC", "abc"},
      {"  Misty Cave\t\n", "misty cave"},
      {"\xE3\x80\x80赫拉\xE3\x80\x80", "赫拉"},       // U+3000 ideographic space
      {"\xEF\xBB\xBF" "x\xC2\xA0", "x"},               // BOM and no-break space
      {"ΟΔΟΣ", "οδος"},                                // final sigma in context
      {"İ", "i\xCC\x87"},                              // dotted capital I: i + combining dot
      {"ＡＢＣ", "ａｂｃ"},                            // full-width Latin
      {"Straße", "straße"},
      {"铁匠·赫拉", "铁匠·赫拉"},
      {"\xC2\x85x", "\xC2\x85x"},                      // NEL is not JavaScript white space
  };
  for (const auto& c : cases) EXPECT_EQ(fold_query(c.in), c.out) << c.in;
}

class WorldSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    json& town = world_.map(1000, "青岚镇");
    town["npcs"] = {{{"n", "铁匠·赫拉"}, {"x", 10}, {"y", 10}, {"a", "pack30/sprite/npc_01.png"}},
                    {{"n", "赫拉"}, {"x", 12}, {"y", 12}},
                    {{"n", "Bat Keeper"}, {"x", 1}, {"y", 1}}};
    // The zone's own lv1 flag marks its monsters as pets and is separate from each monster's lv1,
    // which is its lowest level. The height from 0 to 7 is odd so that the centre needs rounding.
    town["enc"] = {{{"x1", 0}, {"y1", 0}, {"x2", 4}, {"y2", 7}, {"lv1", true},
                    {"m", {{{"n", "蝙蝠"}, {"lv1", 1}, {"lv2", 1}},
                           {{"n", "洞穴蝙蝠"}, {"lv1", 3}, {"lv2", 5}, {"a", "pack30/icon/mon_01.png"}}}}}};
    // The second item has no picture, to show that an item does not borrow one from its neighbour.
    town["gath"] = {{{"t", "采药"}, {"x1", 2}, {"y1", 2}, {"x2", 4}, {"y2", 4},
                     {"it", {{{"n", "止血草"}, {"i", "pack30/icon/item_00.png"}}, {{"n", "月光花"}}}}}};
    town["dung"] = {{{"n", "蝙蝠洞"}, {"fl", "B1-B3"}, {"x", 5}, {"y", 6}, {"tn", "蝙蝠洞底"}, {"has", true}, {"to", 1001}}};
    json& nest = world_.map(1001, "蝙蝠王巢", "30", "", "野外与迷宫");
    nest["npcs"] = {{{"n", "赫拉的学徒"}, {"x", 3}, {"y", 3}}};
    nest["enc"] = {{{"x1", 1}, {"y1", 1}, {"x2", 2}, {"y2", 2},
                    {"m", {{{"n", "蝙蝠王"}, {"lv1", 10}, {"lv2", 12}}, {{"n", "BAT"}, {"lv1", 2}, {"lv2", 2}}}}}};
    // Listed in pack 30, its record in pack 60: the page reads pack 60's, never the stray one in pack 30.
    world_.map(1002, "海港", "30", "60")["npcs"] = {{{"n", "赫拉"}, {"x", 7}, {"y", 8}}};
    // If this stray record were read, 赫拉 would have six hits instead of five.
    world_.record(1002, "海港", "30")["npcs"] = {{{"n", "赫拉"}, {"x", 99}, {"y", 99}}};
    json& cave = world_.map(1200, "Misty Cave", "30", "", "野外与迷宫");
    cave["npcs"] = {{{"n", "bat"}, {"x", 4}, {"y", 4}}};
    cave["enc"] = {{{"x1", 1}, {"y1", 1}, {"x2", 3}, {"y2", 3}, {"m", {{{"n", "Cave Bat"}, {"lv1", 4}, {"lv2", 4}}}}}};
    json& port = world_.map(50000, "星穹港", "60");
    port["npcs"] = {{{"n", "赫拉"}, {"x", 1}, {"y", 2}}};
    // json::array states that lists of one element are meant, where nested braces around a single
    // value can be read in more than one way.
    port["gath"] = json::array(
        {{{"t", "钓鱼"}, {"x1", 0}, {"y1", 0}, {"x2", 2}, {"y2", 2}, {"it", json::array({{{"n", "银鳞鱼"}}})}}});
    world_.write();
    index_ = world_.ready();
  }

  FixtureWorld world_;
  std::unique_ptr<WorldIndex> index_;
};

TEST_F(WorldSearch, RanksExactThenPrefixThenSubstringThenKindThenMap) {
  // Rank comes first, then kind, then map id. For BAT both exact hits differ in kind, so the NPC
  // on 1200 precedes the monster on 1001. For 蝙蝠 the prefix hits run map, monster, dungeon,
  // although the dungeon lies on the lower id 1000. Digits match map ids by the same ranks: 1000
  // is exact, 100 a prefix, and 00 a substring that also finds 50000. A blank query finds nothing,
  // not everything.
  const struct {
    const char* q;
    std::vector<std::string> lines;
  } cases[] = {
      {"赫拉", {"npc 赫拉 @1000", "npc 赫拉 @1002", "npc 赫拉 @50000", "npc 赫拉的学徒 @1001", "npc 铁匠·赫拉 @1000"}},
      {"蝙蝠", {"monster 蝙蝠 @1000", "map 蝙蝠王巢 @1001", "monster 蝙蝠王 @1001", "dungeon 蝙蝠洞 @1000",
               "monster 洞穴蝙蝠 @1000"}},
      {"BAT", {"npc bat @1200", "monster BAT @1001", "npc Bat Keeper @1000", "monster Cave Bat @1200"}},
      {"  misty ", {"map Misty Cave @1200"}},
      {"1000", {"map 青岚镇 @1000"}},
      {"100", {"map 青岚镇 @1000", "map 蝙蝠王巢 @1001", "map 海港 @1002"}},
      {"00", {"map 青岚镇 @1000", "map 蝙蝠王巢 @1001", "map 海港 @1002", "map Misty Cave @1200", "map 星穹港 @50000"}},
      {"采药", {"item 采药 @1000"}},
      {"止血", {"item 止血草 @1000"}},
      {"鱼", {"item 钓鱼 @50000", "item 银鳞鱼 @50000"}},
      {"不存在", {}},
      {"   ", {}},
  };
  for (const auto& c : cases) {
    const SearchAnswer answer = index_->search(c.q);
    EXPECT_EQ(hit_lines(answer), c.lines) << c.q;
    // Holds because the default limit is larger than the longest list here.
    EXPECT_EQ(answer.total, c.lines.size()) << c.q;
    EXPECT_FALSE(answer.partial);
  }
}

TEST_F(WorldSearch, LimitCutsTheListNotTheTotal) {
  const SearchAnswer answer = index_->search("赫拉", 2);
  EXPECT_EQ(answer.total, 5u);
  EXPECT_EQ(hit_lines(answer), (std::vector<std::string>{"npc 赫拉 @1000", "npc 赫拉 @1002"}));
}

TEST_F(WorldSearch, AnOffsetGivesTheNextPageInTheSameOrder) {
  // With five hits, offset 4 leaves one, and offset 5 or more leaves none. An offset beyond
  // kMaxSearchOffset gives an empty page too, and the total stays 5.
  const struct {
    std::size_t limit, offset;
    std::vector<std::string> lines;
  } cases[] = {
      {2, 2, {"npc 赫拉 @50000", "npc 赫拉的学徒 @1001"}},
      {2, 4, {"npc 铁匠·赫拉 @1000"}},
      {2, 5, {}},
      {2, kMaxSearchOffset + 1, {}},
  };
  for (const auto& c : cases) {
    const SearchAnswer answer = index_->search("赫拉", c.limit, c.offset);
    EXPECT_EQ(answer.total, 5u) << c.offset;
    EXPECT_EQ(hit_lines(answer), c.lines) << c.offset;
  }
}

TEST_F(WorldSearch, EachResultSaysWhereAndWhat) {
  auto find = [this](const char* q, Kind kind) {
    // `results` is a member of the temporary answer, which keeps that answer alive for the whole
    // loop. The hit is returned by value, since the answer is gone afterwards.
    for (const SearchHit& h : index_->search(q).results) {
      if (h.kind == kind) return h;
    }
    // Records the failure without ending the test; the empty hit returned then fails the caller's
    // checks as well.
    ADD_FAILURE() << "no " << kind_name(kind) << " for " << q;
    return SearchHit{};
  };
  const SearchHit npc = find("铁匠", Kind::Npc);
  EXPECT_EQ(npc.map.name, "青岚镇");
  EXPECT_EQ(npc.map.pack, "30");
  ASSERT_TRUE(npc.at);
  EXPECT_EQ(npc.at->x, 10);
  EXPECT_EQ(npc.icon, "pack30/sprite/npc_01.png");
  EXPECT_EQ(npc.match, MatchRank::Prefix);

  const SearchHit monster = find("洞穴蝙蝠", Kind::Monster);
  // Guards the optional fields that are dereferenced below.
  ASSERT_TRUE(monster.zone && monster.at);
  EXPECT_EQ(monster.zone->y2, 7);
  // (0+4)/2 = 2 across, and (0+7)/2 = 3.5 down, which becomes 3.
  EXPECT_EQ(monster.at->x, 2);
  EXPECT_EQ(monster.at->y, 3);  // centre rounded down
  EXPECT_EQ(monster.detail, "Lv.3-5 · 1级宠");
  EXPECT_TRUE(monster.pet);
  EXPECT_EQ(monster.icon, "pack30/icon/mon_01.png");
  // Equal lowest and highest levels are shown as one number, not as a range from 2 to 2.
  EXPECT_EQ(find("BAT", Kind::Monster).detail, "Lv.2");

  const SearchHit zone = find("采药", Kind::Item);
  // A gathering zone is a hit under its own type: its detail lists the items, and its icon comes
  // from 止血草.
  EXPECT_EQ(zone.detail, "止血草、月光花");
  EXPECT_EQ(zone.icon, "pack30/icon/item_00.png");
  const SearchHit item = find("月光花", Kind::Item);
  // The other way round, an item's detail names the type of the zone it is gathered in.
  EXPECT_EQ(item.detail, "采药");
  EXPECT_EQ(item.gather, "采药");
  EXPECT_EQ(item.icon, "");

  const SearchHit dungeon = find("蝙蝠洞", Kind::Dungeon);
  EXPECT_EQ(dungeon.detail, "B1-B3 → 蝙蝠洞底");
  EXPECT_EQ(dungeon.to, 1001);
  EXPECT_EQ(find("星穹", Kind::Map).map.pack, "60");
  // Listed in pack 30, but the pack reported is the one that holds its record.
  EXPECT_EQ(find("海港", Kind::Map).map.pack, "60");
  EXPECT_EQ(find("海港", Kind::Map).detail, "村镇");
}

}  // namespace
}  // namespace kelvarin::world::testing
