// The command table as the page meets it: names, argument errors (pack reported first) and results.
#include "bridge_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/app_state.h"
#include "core/player/player_store.h"
#include "result_text.h"
#include "services.h"
#include "core/world/world_index.h"

namespace kelvarin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Every test builds its own pack root and its own handle. The folder name carries the process id,
// so test processes running side by side do not share it. Only the application state is managed
// here; the pyramid, world and player services are added by the tests that need them, which lets
// those tests see the "not ready" answers first.
class BridgeCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) / ("bridge-" + std::to_string(::getpid()));
    fs::create_directories(root_ / "pack30/data");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the state is made.
    std::ofstream(root_ / "pack30/data/index.enc") << R"({"index":[]})";
    // The other two roots name a folder that is never created, so a document can only come from
    // root_.
    app_.manage(make_app_state(root_, root_ / "none", root_ / "none"));
  }
  // Runs before the members are destroyed, so whatever app_ still holds is released only after its
  // folder has gone.
  void TearDown() override { fs::remove_all(root_); }

  // Runs a command on the calling thread. The optional is empty when the name is not in the table,
  // which is different from a reply that is present but failed, so a test that dereferences the
  // result at once relies on the name being known.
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
  // The data folder in the message is root_ because SetUp passes it as the first root. The b_9.enc
  // document is never written, so the lookup has to fail.
  EXPECT_EQ(text_of(*reply), "未找到文件: pack30/data/b_9.enc (data_dir=" + root_.string() + ")");
}

TEST_F(BridgeCommandsTest, OtherNamesAreNotCommands) {
  // This checks the optional and not the reply: a name in the wrong spelling gives no reply at
  // all, even though its arguments are valid.
  EXPECT_FALSE(call("readPackJson", {{"pack", "30"}, {"relPath", "pack30/data/index.enc"}}));
  EXPECT_FALSE(call("", json::object()));
  // The table is still there afterwards.
  EXPECT_TRUE(call("read_pack_json", {{"pack", "30"}, {"relPath", "pack30/data/index.enc"}})->ok());
}

TEST_F(BridgeCommandsTest, ArgumentErrorsComeBeforeTheCommandAndNamePackFirst) {
  const std::string pack = "invalid args `pack` for command `read_pack_json`: ";
  const std::string rel = "invalid args `relPath` for command `read_pack_json`: ";
  // Null and array arguments are treated like an object without keys, so positional values are not
  // accepted. A key that is present but null is a type error and not a missing key. With
  // {"relPath": 5} both arguments are bad, yet only the missing pack is reported, because checking
  // stops at the first failure.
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
    // Even with bad arguments the optional must be filled: the name was recognised, and the
    // failure is inside the reply.
    ASSERT_TRUE(reply) << c.args.dump();
    EXPECT_FALSE(reply->ok()) << c.args.dump();
    EXPECT_EQ(text_of(*reply), c.expected) << c.args.dump();
  }
}

TEST_F(BridgeCommandsTest, MapPyramidChecksItsArgumentsAndAnswersNoneWithoutAPyramid) {
  const std::string rel = "invalid args `relPath` for command `map_pyramid`: ";
  const std::string prefetch = "invalid args `prefetch` for command `map_pyramid`: ";
  // No pyramid service is managed yet, so getting these messages instead of "application state is
  // not ready" shows that arguments are checked before the service is looked up.
  const struct {
    json args;
    std::string expected;
  } errors[] = {
      {json::object(), rel + "command map_pyramid missing required key relPath"},
      {{{"relPath", 7}}, rel + "invalid type: number, expected a string"},
      {{{"relPath", "pack30/map/1.png"}, {"prefetch", "pack30/map/2.png"}},
       prefetch + "invalid type: string, expected a sequence"},
  };
  for (const auto& c : errors) {
    const auto reply = call("map_pyramid", c.args);
    ASSERT_TRUE(reply) << c.args.dump();
    EXPECT_FALSE(reply->ok()) << c.args.dump();
    EXPECT_EQ(text_of(*reply), c.expected) << c.args.dump();
  }

  // Before the service exists the command fails; with it, a missing image has no pyramid.
  EXPECT_EQ(text_of(*call("map_pyramid", {{"relPath", "pack30/map/1.png"}})), "application state is not ready");
  // From here on the same arguments that just failed reach a service. They carry no prefetch, so
  // that key is optional.
  manage_pyramids(app_);
  // The prefetch list mixes a string with a number. The call still succeeds: a value that is not a
  // list is refused, but an odd element inside one does not fail the command.
  const auto reply = call("map_pyramid", {{"relPath", "pack30/map/1.png"}, {"prefetch", {"pack30/map/2.png", 3}}});
  ASSERT_TRUE(reply);
  ASSERT_TRUE(reply->ok()) << text_of(*reply);
  // Both sides are parsed before comparing, so the order of the keys does not matter.
  EXPECT_EQ(json::parse(text_of(*reply)), json::parse(R"({"state":"none","reason":"missing","width":0,"height":0})"));
}

// What a responder was told, and on which thread.
struct Answer {
  // The starting value is a failed reply whose text no test expects, so an Answer that was never
  // filled in cannot pass for a real one.
  shell::BridgeReply reply = Error{"none"};
  std::thread::id thread;
};

// Turns the responder's callback into a future the test can wait on. It keeps only a reference, so
// the promise must outlive it. A promise takes one value, and a second reply would make set_value
// throw.
class PromisedResponder final : public shell::BridgeResponder::Impl {
 public:
  explicit PromisedResponder(std::promise<Answer>& promise) : promise_(promise) {}
  void reply(shell::BridgeReply reply) override {
    // The thread id is taken inside the callback, so it names the thread that delivers the answer
    // and not the one that started the command.
    promise_.set_value({std::move(reply), std::this_thread::get_id()});
  }

 private:
  std::promise<Answer>& promise_;
};

TEST_F(BridgeCommandsTest, StartedCommandsAnswerThroughTheResponderFromTheThreadTheTableNames) {
  const struct {
    std::string name;
    json args;
    // Whether the answer must arrive on a thread other than the test's own.
    bool on_pool;
    std::string expected;
  } cases[] = {
      // Reading a document runs on the pool, with the same answers as on the calling thread.
      {"read_pack_json", {{"pack", "30"}, {"relPath", "pack30/data/index.enc"}}, true, R"({"index":[]})"},
      {"read_pack_json",
       {{"pack", "30"}},
       true,
       "invalid args `relPath` for command `read_pack_json`: command read_pack_json missing required key "
       "relPath"},
      // An unknown name is answered at once.
      {"no_such_command", json::object(), false, "unknown command: no_such_command"},
  };
  for (const auto& c : cases) {
    // Each case needs a new promise, since one can be fulfilled only once.
    std::promise<Answer> promise;
    auto answered = promise.get_future();
    start_bridge_command(app_, c.name, c.args,
                         shell::BridgeResponder(std::make_unique<PromisedResponder>(promise)));
    // The wait is bounded and asserted because get() alone would block for good if the command
    // never answered.
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << c.name << ": no answer within 10 s";
    const Answer answer = answered.get();
    EXPECT_EQ(text_of(answer.reply), c.expected) << c.name;
    // For no_such_command the reply is made inside start_bridge_command, so both ids are equal and
    // the comparison gives false, matching on_pool. The case without relPath expects true: its
    // argument error is delivered from the pool as well.
    EXPECT_EQ(answer.thread != std::this_thread::get_id(), c.on_pool) << c.name;
  }
  EXPECT_TRUE(is_bridge_command("read_pack_json"));
  EXPECT_FALSE(is_bridge_command("readPackJson"));
}

TEST(BridgeResponderTest, ADroppedResponderRejectsAndTellsItsObserver) {
  std::promise<Answer> promise;
  auto answered = promise.get_future();
  // Declared outside the inner scope because the observer writes to it while the responder is
  // being destroyed.
  std::string observed;
  {
    // Nothing calls reply on this responder, so leaving the scope is what produces the answer, and
    // it must reach both the wrapped responder and the observer.
    shell::BridgeResponder responder =
        shell::BridgeResponder(std::make_unique<PromisedResponder>(promise))
            .observed([&](const shell::BridgeReply& r) { observed = text_of(r); });
  }
  // A wait of zero seconds is enough only if the destructor has already answered on this thread.
  ASSERT_EQ(answered.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(text_of(answered.get().reply), "the command gave no answer");
  EXPECT_EQ(observed, "the command gave no answer");
}

// The world commands reach the index registered by the set-up hook; it reads the same pack roots.
TEST_F(BridgeCommandsTest, WorldCommandsAnswerFromTheManagedIndex) {
  EXPECT_EQ(text_of(*call("world_status", json::object())), "the world index is not ready");
  // Replaces the empty index from SetUp. Both documents must be in place before
  // manage_world_index, since the counts below expect this one map to be found.
  std::ofstream(root_ / "pack30/data/index.enc") << R"({"index":[{"id":1000,"n":"青岚镇","c":"村镇"}]})";
  std::ofstream(root_ / "pack30/data/b_5.enc")
      << R"({"1000":{"id":1000,"n":"青岚镇","c":"村镇","warps":[],"npcs":[{"n":"赫拉","x":1,"y":2}],)"
         R"("enc":[],"gath":[],"dung":[]}})";
  manage_world_index(app_);
  ASSERT_TRUE(call("world_status", json::object())->ok());
  // The status below is compared with the finished state, so the index has to settle first.
  app_.state<world::WorldIndex>()->settle();
  // The empty braces make a null JSON value, which a command without arguments accepts just like
  // an empty object.
  EXPECT_EQ(text_of(*call("world_status", {})), R"({"state":"ready","done":1,"total":1,"skipped":0})");
  // The search text is the name of a person on the map and not of the map itself; the hit leads
  // back to map 1000.
  const json found = json::parse(text_of(*call("world_search", {{"q", "赫拉"}})));
  EXPECT_EQ(found["total"], 1);
  EXPECT_EQ(found["results"][0]["map"]["id"], 1000);
  // A route from a map to itself succeeds with no steps and is not an error.
  EXPECT_EQ(text_of(*call("world_route", {{"from", 1000}, {"to", 1000}})), R"({"steps":[]})");
  EXPECT_EQ(text_of(*call("world_search", {{"q", 1}})),
            "invalid args `q` for command `world_search`: invalid type: number, expected a string");
  EXPECT_TRUE(fs::exists(root_ / "cache/world-index-v1.bin"));
}

// The player commands reach the store the set-up hook opened in the data folder; export, import and save_png
// answer after the dialog, and never without one.
TEST_F(BridgeCommandsTest, PlayerCommandsUseTheStoreAndTheFileDialog) {
  EXPECT_EQ(text_of(*call("player_notice", json::object())), "the player database is not ready");
  manage_player_store(app_);
  ASSERT_TRUE(fs::exists(root_ / "player.sqlite3"));
  // This single mark is what the list and the export count further down.
  ASSERT_TRUE(call("player_mark_put", {{"type", "entry"}, {"map", 1000}, {"kind", "npc"}, {"key", "npc:1"},
                                       {"starred", true}})->ok());
  EXPECT_EQ(json::parse(text_of(*call("player_marks_list", {{"map", 1000}})))["entries"].size(), 1u);

  // Dialog commands are not run by invoke_bridge_command, which has no responder to answer later.
  EXPECT_FALSE(call("player_export", json::object())->ok());

  // Starts a command and waits for its responder, so an answer that comes after a dialog reads
  // like a return value. The promise is local, and get() keeps this call open until the reply has
  // arrived.
  auto start = [&](const std::string& name, const json& args) {
    std::promise<Answer> promise;
    auto answered = promise.get_future();
    start_bridge_command(app_, name, args, shell::BridgeResponder(std::make_unique<PromisedResponder>(promise)));
    EXPECT_EQ(answered.wait_for(std::chrono::seconds(10)), std::future_status::ready) << name;
    return text_of(answered.get().reply);
  };
  EXPECT_EQ(start("player_export", json::object()), "no window to show a file dialog in");

  // The chooser below captures this by reference, so assigning it decides what the next dialog
  // returns. While it is empty, the dialog counts as cancelled.
  std::optional<fs::path> answer;
  std::vector<shell::FileDialogRequest> asked;
  app_.set_file_chooser([&](shell::FileDialogRequest request, shell::FileDialogDone done) {
    asked.push_back(request);
    done(answer);
  });
  // Cancelling is reported as an ordinary result and not as an error message.
  EXPECT_EQ(start("player_export", json::object()), R"({"cancelled":true})");
  answer = root_ / "out.json";
  const json exported = json::parse(start("player_export", json::object()));
  EXPECT_EQ(exported["path"], (root_ / "out.json").string());
  EXPECT_EQ(exported["entries"], 1);
  EXPECT_EQ(asked.back().mode, shell::FileDialogRequest::Mode::save);
  EXPECT_TRUE(asked.back().suggested_name.starts_with("kelvarin-player-")) << asked.back().suggested_name;
  // answer still points at out.json, so the import reads back the file the export has just
  // written.
  const json imported = json::parse(start("player_import", {{"mode", "replace"}}));
  EXPECT_EQ(imported["mode"], "replace");
  EXPECT_EQ(asked.back().mode, shell::FileDialogRequest::Mode::open);
  EXPECT_EQ(start("player_import", {{"mode", "all"}}),
            R"(invalid args `mode` for command `player_import`: invalid value: "all", expected "merge" or "replace")");

  answer = root_ / "map.png";
  // Remembered so that the refused picture can be shown to open no dialog: the count must not
  // move.
  const std::size_t dialogs = asked.size();
  EXPECT_NE(start("save_png", {{"base64", "R0lGODlh"}}).find("not a PNG"), std::string::npos);
  EXPECT_EQ(asked.size(), dialogs);  // a bad picture is refused before any dialog
  const json saved = json::parse(start("save_png", {{"suggestedName", "王城"}, {"base64", "iVBORw0KGgo="}}));
  EXPECT_EQ(saved["bytes"], 8);
  // The extension was added by the command, since the suggested name came without one.
  EXPECT_EQ(asked.back().suggested_name, "王城.png");
  EXPECT_EQ(fs::file_size(root_ / "map.png"), 8u);

  // A big picture in pieces: begin and the pieces answer at once, the end after the dialog.
  answer = root_ / "big.png";
  // The declared total of 12 bytes is what the pieces have to add up to.
  const std::string token =
      json::parse(text_of(*call("save_png_begin", {{"suggestedName", "大陆"}, {"bytes", 12}})))["token"];
  EXPECT_EQ(text_of(*call("save_png_piece", {{"token", token}, {"offset", 0}, {"base64", "iVBORw0KGgo="}})),
            R"({"received":8})");
  // The first piece brought 8 bytes, so this one starts at offset 8 and its 4 bytes bring the
  // total to 12.
  EXPECT_EQ(text_of(*call("save_png_piece", {{"token", token}, {"offset", 8}, {"base64", "AAAADQ=="}})),
            R"({"received":12})");
  EXPECT_EQ(json::parse(start("save_png_end", {{"token", token}}))["bytes"], 12);
  EXPECT_EQ(asked.back().suggested_name, "大陆.png");
  EXPECT_EQ(fs::file_size(root_ / "big.png"), 12u);
  // A transfer that fails is refused before any dialog, and is gone.
  const std::string short_token = json::parse(text_of(*call("save_png_begin", {{"bytes", 12}})))["token"];
  ASSERT_TRUE(call("save_png_piece", {{"token", short_token}, {"offset", 0}, {"base64", "iVBORw0KGgo="}})->ok());
  const std::size_t before_end = asked.size();
  EXPECT_NE(start("save_png_end", {{"token", short_token}}).find("came to 8 of the 12 bytes"), std::string::npos);
  EXPECT_EQ(asked.size(), before_end);
  // The failed end above has already discarded the transfer, so its token is now unknown.
  EXPECT_NE(start("save_png_end", {{"token", short_token}}).find("no picture transfer"), std::string::npos);
  answer.reset();
  // All 8 declared bytes are sent, so this transfer gets as far as the dialog, which the reset
  // answer then cancels.
  const std::string cancelled_token = json::parse(text_of(*call("save_png_begin", {{"bytes", 8}})))["token"];
  ASSERT_TRUE(call("save_png_piece", {{"token", cancelled_token}, {"offset", 0}, {"base64", "iVBORw0KGgo="}})->ok());
  EXPECT_EQ(start("save_png_end", {{"token", cancelled_token}}), R"({"cancelled":true})");
}

}  // namespace
}  // namespace kelvarin
