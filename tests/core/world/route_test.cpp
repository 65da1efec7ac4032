// Routes through openable gates and dungeon entrances: fewest steps, then the walk, then the fixed order.
#include <gtest/gtest.h>

#include "world_fixture.h"

namespace kelvarin::world::testing {
namespace {

// Checks which way the index picks between maps joined by gates and dungeon entrances. The fixture
// builds one world where each rule has its own competing ways, and ready() hands back an index
// that is already built. steps() turns a route into short lines, so that a case can state the
// whole expected way as text. The ways out of map 1000 are listed so that document order alone
// would give the wrong answer where the walk should decide.
class WorldRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    using W = FixtureWorld;
    // Both 1001 and 1002 lead to 1003 in two steps. Through 1001 the walk from (0,0) to (100,0) is
    // 100 long; through 1002 it is 1, from (50,50) to (50,51), so the later gate wins.
    world_.map(1000, "起点")["warps"] = {
        W::gate(10, 0, "远路", 1001, 0, 0), W::gate(20, 0, "近路", 1002, 50, 50),
        W::gate(30, 0, "锁住的门", 1003, 1, 1, false),  // no `has`: never taken
        W::gate(40, 0, "东门", 1007, 5, 5), W::gate(41, 0, "西门", 1007, 6, 6),
        W::gate(42, 0, "长廊", 1006, 0, 0), W::gate(43, 0, "死门", 1008, 1, 1, false)};
    world_.map(1001, "远方")["warps"] = {W::gate(100, 0, "去终点", 1003, 9, 9)};
    world_.map(1002, "近处")["warps"] = {W::gate(50, 51, "去终点", 1003, 8, 8)};
    // 小径 offers a way to 1005 in three steps with little walking, against the two steps through
    // 1006 with a walk from (0,0) to (500,500).
    world_.map(1003, "终点")["warps"] = {W::gate(1, 2, "出海", 50000, 3, 4), W::gate(3, 3, "小径", 1005, 0, 0)};
    world_.map(1006, "长廊尽头")["warps"] = {W::gate(500, 500, "小门", 1005, 2, 2)};
    world_.map(1005, "花园");
    world_.map(1007, "两门之后");
    world_.map(1008, "孤岛");
    json& port = world_.map(50000, "星港", "60");
    // Both entrances have a target, but just the first has `has`, so 50002 cannot be reached.
    port["dung"] = {{{"n", "深渊"}, {"fl", "B1-B9"}, {"x", 7}, {"y", 7}, {"has", true}, {"to", 50001}},
                    {{"n", "封印之井"}, {"fl", "B1"}, {"x", 8}, {"y", 8}, {"to", 50002}}};
    world_.map(50001, "深渊底", "60");
    world_.map(50002, "井底", "60");
    world_.write();
    index_ = world_.ready();
  }

  // "map: gate (x,y) -> to [tx,ty]" per step.
  std::vector<std::string> steps(int from, int to) {
    std::vector<std::string> out;
    const RouteAnswer answer = index_->route(from, to);
    // A text of its own, because an empty list already means that start and goal are the same map.
    if (!answer.reachable) return {"unreachable"};
    for (const RouteStep& s : answer.steps) {
      std::string line = std::to_string(s.map.id) + ": " + (s.dungeon ? "dungeon " : "") + s.gate_name + " (" +
                         std::to_string(s.gate.x) + "," + std::to_string(s.gate.y) + ") -> " + std::to_string(s.to.id);
      // Dungeon steps carry no arrival point, so their lines end without brackets.
      if (s.arrive) line += " [" + std::to_string(s.arrive->x) + "," + std::to_string(s.arrive->y) + "]";
      out.push_back(line);
    }
    return out;
  }

  FixtureWorld world_;
  std::unique_ptr<WorldIndex> index_;
};

TEST_F(WorldRoute, TakesTheFewestStepsThenTheShortestWalkThenTheFirstGate) {
  const struct {
    const char* what;
    // 1007 is the tie: both of its gates take one step and no map is crossed in between, so the
    // order in the document decides.
    int from, to;
    std::vector<std::string> steps;
  } cases[] = {
      {"walking decides between two ways of two steps; the gate without has is skipped", 1000, 1003,
       {"1000: 近路 (20,0) -> 1002 [50,50]", "1002: 去终点 (50,51) -> 1003 [8,8]"}},
      {"two steps beat three, however long the walk", 1000, 1005,
       {"1000: 长廊 (42,0) -> 1006 [0,0]", "1006: 小门 (500,500) -> 1005 [2,2]"}},
      {"equal ways: the first gate in document order", 1000, 1007, {"1000: 东门 (40,0) -> 1007 [5,5]"}},
      {"across both packs and through a dungeon entrance with a `to`", 1000, 50001,
       {"1000: 近路 (20,0) -> 1002 [50,50]", "1002: 去终点 (50,51) -> 1003 [8,8]", "1003: 出海 (1,2) -> 50000 [3,4]",
        "50000: dungeon 深渊 (7,7) -> 50001"}},
      {"the same map", 1000, 1000, {}},
      {"only a gate without has leads there", 1000, 1008, {"unreachable"}},
      {"a dungeon without has does not open", 50000, 50002, {"unreachable"}},
      {"gates lead one way", 1003, 1000, {"unreachable"}},
      {"an unknown map", 1000, 424242, {"unreachable"}},
  };
  for (const auto& c : cases) EXPECT_EQ(steps(c.from, c.to), c.steps) << c.what;
}

TEST_F(WorldRoute, StepsNameTheMapsOnBothSides) {
  const RouteAnswer answer = index_->route(1003, 50000);
  // Stops the test here if the count is wrong, as the lines below index the first step.
  ASSERT_EQ(answer.steps.size(), 1u);
  EXPECT_EQ(answer.steps[0].map.name, "终点");
  // This step crosses packs, so each side must report its own pack and not that of the start.
  EXPECT_EQ(answer.steps[0].map.pack, "30");
  EXPECT_EQ(answer.steps[0].to.name, "星港");
  EXPECT_EQ(answer.steps[0].to.pack, "60");
  EXPECT_FALSE(answer.partial);
}

}  // namespace
}  // namespace kelvarin::world::testing
