// The command table as the page meets it: names, argument errors (pack reported first) and results.
#include "bridge_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "app_state.h"
#include "result_text.h"
#include "world_bridge.h"
#include "world_index.h"

namespace kelvarin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class BridgeCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) / ("bridge-" + std::to_string(::getpid()));
    fs::create_directories(root_ / "pack30/data");
    std::ofstream(root_ / "pack30/data/index.enc") << R"({"index":[]})";
    app_.manage(make_app_state(root_, root_ / "none", root_ / "none"));
  }
  void TearDown() override { fs::remove_all(root_); }

  std::optional<shell::BridgeReply> call(std::string_view name, const json& args) {
    return invoke_bridge_command(app_, name, args);
  }

  fs::path root_;
  shell::AppHandle app_{std::nullopt, std::nullopt};
};

TEST_F(BridgeCommandsTest, ReadPackJsonReturnsTheDocument) {
  const auto reply = call("read_pack_json", {{"pack", "30"}, {"relPath", "pack30/data/index.enc"}});
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->ok());
  EXPECT_EQ(text_of(*reply), R"({"index":[]})");
}

TEST_F(BridgeCommandsTest, CommandFailureIsTheCommandsOwnMessage) {
  const auto reply = call("read_pack_json", {{"pack", "30"}, {"relPath", "pack30/data/b_9.enc"}});
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->ok());
  EXPECT_EQ(text_of(*reply), "未找到文件: pack30/data/b_9.enc (data_dir=" + root_.string() + ")");
}

TEST_F(BridgeCommandsTest, OtherNamesAreNotCommands) {
  EXPECT_FALSE(call("readPackJson", {{"pack", "30"}, {"relPath", "pack30/data/index.enc"}}));
  EXPECT_FALSE(call("", json::object()));
  // The table is still there afterwards.
  EXPECT_TRUE(call("read_pack_json", {{"pack", "30"}, {"relPath", "pack30/data/index.enc"}})->ok());
}

TEST_F(BridgeCommandsTest, ArgumentErrorsComeBeforeTheCommandAndNamePackFirst) {
  const std::string pack = "invalid args `pack` for command `read_pack_json`: ";
  const std::string rel = "invalid args `relPath` for command `read_pack_json`: ";
  const struct {
    json args;
    std::string expected;
  } cases[] = {
      {json::object(), pack + "command read_pack_json missing required key pack"},
      {json(), pack + "command read_pack_json missing required key pack"},
      {json::array({"30", "pack30/data/index.enc"}),
       pack + "command read_pack_json missing required key pack"},
      {{{"relPath", 5}}, pack + "command read_pack_json missing required key pack"},
      {{{"pack", 30}, {"relPath", "pack30/data/index.enc"}},
       pack + "invalid type: number, expected a string"},
      {{{"pack", nullptr}, {"relPath", 1}}, pack + "invalid type: null, expected a string"},
      {{{"pack", "30"}}, rel + "command read_pack_json missing required key relPath"},
      {{{"pack", "30"}, {"relPath", json::array()}}, rel + "invalid type: array, expected a string"},
  };
  for (const auto& c : cases) {
    const auto reply = call("read_pack_json", c.args);
    ASSERT_TRUE(reply) << c.args.dump();
    EXPECT_FALSE(reply->ok()) << c.args.dump();
    EXPECT_EQ(text_of(*reply), c.expected) << c.args.dump();
  }
}

// The world commands reach the index registered by the set-up hook; it reads the same pack roots.
TEST_F(BridgeCommandsTest, WorldCommandsAnswerFromTheManagedIndex) {
  EXPECT_EQ(text_of(*call("world_status", json::object())), "the world index is not ready");
  std::ofstream(root_ / "pack30/data/index.enc") << R"({"index":[{"id":1000,"n":"青岚镇","c":"村镇"}]})";
  std::ofstream(root_ / "pack30/data/b_5.enc")
      << R"({"1000":{"id":1000,"n":"青岚镇","c":"村镇","warps":[],"npcs":[{"n":"赫拉","x":1,"y":2}],)"
         R"("enc":[],"gath":[],"dung":[]}})";
  manage_world_index(app_);
  ASSERT_TRUE(call("world_status", json::object())->ok());
  app_.state<world::WorldIndex>()->settle();
  EXPECT_EQ(text_of(*call("world_status", {})), R"({"state":"ready","done":1,"total":1,"skipped":0})");
  const json found = json::parse(text_of(*call("world_search", {{"q", "赫拉"}})));
  EXPECT_EQ(found["total"], 1);
  EXPECT_EQ(found["results"][0]["map"]["id"], 1000);
  EXPECT_EQ(text_of(*call("world_route", {{"from", 1000}, {"to", 1000}})), R"({"steps":[]})");
  EXPECT_EQ(text_of(*call("world_search", {{"q", 1}})),
            "invalid args `q` for command `world_search`: invalid type: number, expected a string");
  EXPECT_TRUE(fs::exists(root_ / "cache/world-index-v1.bin"));
}

}  // namespace
}  // namespace kelvarin
