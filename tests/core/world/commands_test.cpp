// The world_* commands: argument checks worded like read_pack_json's, and the JSON the page receives.
#include <gtest/gtest.h>

#include "core/world/world_commands.h"
#include "world_fixture.h"

namespace kelvarin::world::testing {
namespace {

// Calls the search, route and status commands as plain functions on a WorldIndex and checks their
// error texts and JSON replies. The fixture writes a two-pack world to disk first and then creates
// the index on it, without waiting for a build. Tests that need finished results therefore call
// wait() before they search, while the argument checks run without it. The last test makes its own
// world with a map name of 1 MiB to check that replies stay small. Replies are parsed and dumped
// again, so the comparisons cover member order but not white space.
class WorldCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    json& town = world_.map(1000, "青岚镇");
    town["warps"] = {FixtureWorld::gate(3, 4, "星港", 50000, 5, 6)};
    town["npcs"] = {{{"n", "<b>赫拉</b>"}, {"x", 1}, {"y", 2}, {"a", "pack30/sprite/npc_01.png"}}};
    town["enc"] = {{{"x1", 0}, {"y1", 0}, {"x2", 2}, {"y2", 2}, {"m", {{{"n", "蝙蝠"}, {"lv1", 1}, {"lv2", 3}}}}}};
    town["dung"] = {{{"n", "洞"}, {"fl", "B1-B2"}, {"x", 7}, {"y", 8}, {"has", true}, {"to", 50000}, {"tn", "底"}}};
    // A second pack with one map, so a route and a search can cross packs. It has no gates, which
    // makes 50000 to 1000 unreachable.
    world_.map(50000, "星港", "60");
    world_.write();
    index_ = std::make_unique<WorldIndex>(world_.options());
  }

  // Parsed keeping the members' order, which the page may rely on.
  nlohmann::ordered_json answer(Result<std::string> (*command)(WorldIndex&, const json&), const json& args) {
    // Only EXPECT works here, since gtest's ASSERT macros need a function returning void. After a
    // failed command the null document returned lets the caller's comparison fail without touching
    // value().
    auto reply = command(*index_, args);
    EXPECT_TRUE(reply.ok()) << reply.error();
    return reply.ok() ? nlohmann::ordered_json::parse(reply.value()) : nlohmann::ordered_json();
  }

  // Declared before index_, so it is destroyed after it: the index never outlives the world it was
  // made from.
  FixtureWorld world_;
  std::unique_ptr<WorldIndex> index_;
};

TEST_F(WorldCommands, RejectsBadArgumentsWithClearTexts) {
  using Command = Result<std::string> (*)(WorldIndex&, const json&);
  // Each bound is probed one step outside: limit 0 and 1001 for 1 to 1000, offset -1 for 0 and up.
  // A wrong type and a wrong value get different texts, and 2.5 counts as a wrong type. Null
  // arguments read like an empty object, so the missing key is reported.
  const struct {
    Command command;
    json args;
    const char* error;
  } cases[] = {
      {world_search_command, json::object(), "invalid args `q` for command `world_search`: command world_search missing required key q"},
      {world_search_command, nullptr, "invalid args `q` for command `world_search`: command world_search missing required key q"},
      {world_search_command, {{"q", 5}}, "invalid args `q` for command `world_search`: invalid type: number, expected a string"},
      {world_search_command, {{"q", "a"}, {"limit", "5"}},
       "invalid args `limit` for command `world_search`: invalid type: string, expected an integer from 1 to 1000"},
      {world_search_command, {{"q", "a"}, {"limit", 0}},
       "invalid args `limit` for command `world_search`: invalid value: 0, expected an integer from 1 to 1000"},
      {world_search_command, {{"q", "a"}, {"limit", 1001}},
       "invalid args `limit` for command `world_search`: invalid value: 1001, expected an integer from 1 to 1000"},
      {world_search_command, {{"q", "a"}, {"limit", 2.5}},
       "invalid args `limit` for command `world_search`: invalid type: number, expected an integer from 1 to 1000"},
      {world_search_command, {{"q", "a"}, {"offset", -1}},
       "invalid args `offset` for command `world_search`: invalid value: -1, expected an integer from 0 to 100000000"},
      {world_route_command, {{"to", 1}}, "invalid args `from` for command `world_route`: command world_route missing required key from"},
      {world_route_command, {{"from", "1000"}, {"to", 1}},
       "invalid args `from` for command `world_route`: invalid type: string, expected an integer from -2147483648 to 2147483647"},
      {world_route_command, {{"from", 1000}},
       "invalid args `to` for command `world_route`: command world_route missing required key to"},
      {world_route_command, {{"from", 1000}, {"to", 99999999999}},
       "invalid args `to` for command `world_route`: invalid value: 99999999999, expected an integer from -2147483648 to 2147483647"},
  };
  for (const auto& c : cases) {
    // The index has not been waited for, so an argument error must come back whatever the state of
    // the build.
    auto reply = c.command(*index_, c.args);
    ASSERT_FALSE(reply.ok()) << c.args.dump();
    EXPECT_EQ(reply.error(), c.error);
  }
}

TEST_F(WorldCommands, TheFirstCallStartsTheBuildAndStatusCounts) {
  json status = answer(world_status_command, json::object());
  // The build runs alongside the test, so a world this small may already be ready when the first
  // reply is made. Both states are right.
  EXPECT_TRUE(status["state"] == "building" || status["state"] == "ready") << status.dump();
  index_->wait();
  // After wait() the counts are exact: one record document for map 1000 and one for map 50000.
  // Null arguments are accepted, as this command requires none.
  EXPECT_EQ(answer(world_status_command, nullptr).dump(), R"({"state":"ready","done":2,"total":2,"skipped":0})");
}

TEST_F(WorldCommands, AnswersInTheDocumentedShapes) {
  answer(world_status_command, {});
  index_->wait();
  const auto search = [&](const char* q) { return answer(world_search_command, {{"q", q}}); };
  // The name comes back with its tags as plain data, not escaped or stripped. They also surround
  // the query, which makes the match a substring and not an exact one.
  EXPECT_EQ(search("赫拉").dump(),
            R"({"total":1,"results":[{"kind":"npc","name":"<b>赫拉</b>","match":"substring",)"
            R"("map":{"id":1000,"name":"青岚镇","pack":"30"},"at":{"x":1,"y":2},"detail":"",)"
            R"("icon":"pack30/sprite/npc_01.png"}]})");
  // An offset past the single hit empties the list but leaves the total at 1. That total also
  // shows that the gate named 星港 on map 1000 is no hit of its own.
  EXPECT_EQ(answer(world_search_command, {{"q", "星港"}, {"offset", 1}}).dump(), R"({"total":1,"results":[]})");
  // `at` is the centre of the zone: (0+2)/2 = 1 on both axes. `pet` stays false although the
  // monster's own lv1 is 1, as the zone here carries no lv1 flag.
  EXPECT_EQ(search("蝙蝠")["results"][0].dump(),
            R"({"kind":"monster","name":"蝙蝠","match":"exact","map":{"id":1000,"name":"青岚镇","pack":"30"},)"
            R"("at":{"x":1,"y":1},"zone":{"x1":0,"y1":0,"x2":2,"y2":2},"detail":"Lv.1-3","lv1":1,"lv2":3,"pet":false})");
  EXPECT_EQ(search("洞")["results"][0].dump(),
            R"({"kind":"dungeon","name":"洞","match":"exact","map":{"id":1000,"name":"青岚镇","pack":"30"},)"
            R"("at":{"x":7,"y":8},"detail":"B1-B2 → 底","floors":"B1-B2","tn":"底","to":50000})");
  // A map hit has no `at`, since it stands for the whole map.
  EXPECT_EQ(search("星港")["results"][0].dump(),
            R"({"kind":"map","name":"星港","match":"exact","map":{"id":50000,"name":"星港","pack":"60"},)"
            R"("detail":"村镇","category":"村镇"})");
  // `gate` x and y are where to leave the first map, (3,4); tx and ty are where the walker arrives
  // on the next one, (5,6).
  EXPECT_EQ(answer(world_route_command, {{"from", 1000}, {"to", 50000}}).dump(),
            R"({"steps":[{"map":{"id":1000,"name":"青岚镇","pack":"30"},"via":"gate",)"
            R"("gate":{"name":"星港","x":3,"y":4},"to":{"id":50000,"name":"星港","pack":"60"},"tx":5,"ty":6}]})");
  // Having no way is a successful reply, not an error, and differs from the empty list of steps
  // given when start and goal are the same map.
  EXPECT_EQ(answer(world_route_command, {{"from", 50000}, {"to", 1000}}).dump(), R"({"unreachable":true})");
  EXPECT_EQ(answer(world_route_command, {{"from", 1000}, {"to", 1000}}).dump(), R"({"steps":[]})");
}

TEST(WorldAnswers, TextsAreBoundedHoweverLongTheRecordsNamesAre) {
  FixtureWorld world;
  std::string huge;
  while (huge.size() < (1u << 20)) huge += "巨石";  // 1 MiB of a map name
  json& town = world.map(1000, huge);
  // Each of these hits names the same map, so an unbounded name would be repeated 11 times in one
  // reply.
  for (int i = 0; i < 11; ++i) town["npcs"].push_back({{"n", "卫兵" + std::to_string(i)}, {"x", i}, {"y", 0}});
  town["npcs"].push_back({{"n", "长名" + huge}, {"x", 0}, {"y", 1}, {"a", "pack30/" + std::string(5000, 'a')}});
  town["warps"] = {FixtureWorld::gate(3, 4, huge, 1001, 5, 6)};
  world.map(1001, "原野");
  world.write();
  WorldIndex index(world.options());
  index.wait();
  std::string bounded;  // the first 256 characters, then "…"
  // 128 pairs make 256 characters, or 768 bytes of UTF-8; the ellipsis adds 3, giving 771.
  for (std::size_t i = 0; i < 128; ++i) bounded += "巨石";
  bounded += "…";

  auto reply = world_search_command(index, {{"q", "卫兵"}});
  ASSERT_TRUE(reply.ok());
  // Eleven bounded names take 11 * 771 = 8481 bytes, which leaves room for the other members under
  // 16384.
  EXPECT_LT(reply.value().size(), 16u * 1024) << "11 hits on the map, not 11 copies of its name";
  auto answer = nlohmann::ordered_json::parse(reply.value());
  ASSERT_EQ(answer["results"].size(), 11u);
  EXPECT_EQ(answer["results"][0]["map"]["name"], bounded);

  reply = world_search_command(index, {{"q", "长名"}});
  ASSERT_TRUE(reply.ok());
  answer = nlohmann::ordered_json::parse(reply.value());
  ASSERT_EQ(answer["results"].size(), 1u);
  // The limit counts the whole name, so the two leading characters push out one pair: 6 + 127 * 6
  // + 3 = 771 bytes, the same as `bounded`.
  EXPECT_EQ(answer["results"][0]["name"].get<std::string>().size(), std::string("长名").size() + bounded.size() - 6);
  // The overlong path is dropped, not shortened, since a cut path would name a different file.
  EXPECT_FALSE(answer["results"][0].contains("icon")) << "a path no file can have";

  // Found by the whole name, answered with the bounded one.
  reply = world_search_command(index, {{"q", huge}});
  ASSERT_TRUE(reply.ok());
  answer = nlohmann::ordered_json::parse(reply.value());
  ASSERT_EQ(answer["results"].size(), 2u);  // the map, and the NPC whose name holds it
  EXPECT_EQ(answer["results"][0]["kind"], "map");
  EXPECT_EQ(answer["results"][0]["match"], "exact");
  EXPECT_EQ(answer["results"][0]["name"], bounded);

  reply = world_route_command(index, {{"from", 1000}, {"to", 1001}});
  ASSERT_TRUE(reply.ok());
  // The long text appears twice in this step, as map name and as gate name: 2 * 771 = 1542 bytes.
  EXPECT_LT(reply.value().size(), 4096u);
  answer = nlohmann::ordered_json::parse(reply.value());
  EXPECT_EQ(answer["steps"][0]["map"]["name"], bounded);
  EXPECT_EQ(answer["steps"][0]["gate"]["name"], bounded);
}

}  // namespace
}  // namespace kelvarin::world::testing
