// The player's database: what opening it does with damaged, old and newer files, the marks and settings
// across a restart, the note search, and the export file.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <functional>
#include <string>

#include "core/player/player_commands.h"
#include "core/player/player_store.h"
#include "test_support.h"

namespace kelvarin::player {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Millisecond times that go up by one at each call, starting at 2026-01-02 03:04:05 UTC.
Clock ticking_clock() {
  // The counter sits behind a shared_ptr, so copies of the returned lambda advance one sequence
  // instead of each starting again. It is not guarded against use from two threads.
  auto now = std::make_shared<std::int64_t>(1767323045000);
  return [now] { return (*now)++; };
}

// Each call makes a new clock from the same starting instant, so a reopened store hands out early
// times again. That also makes the time stamp in the name of a moved file predictable.
std::unique_ptr<PlayerStore> open_store(const fs::path& dir) { return PlayerStore::open(dir, ticking_clock()); }

// Runs SQL on a database file with SQLite itself, as another program (or an older Kelvarin) would.
void run_sql(const fs::path& file, const std::string& sql) {
  // sqlite3_open creates a missing file, which is how the version 1 databases come into being. The
  // message is copied before it is freed and the handle is closed before the last check, because a
  // failed ASSERT returns at once. It returns from this helper only: the calling test records the
  // failure and goes on.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  const std::string text = message ? message : "";
  sqlite3_free(message);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << text;
}

// The tables as the first version made them, written by hand.
constexpr const char* kVersion1 =
    "CREATE TABLE settings(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL, updated_at INTEGER NOT NULL);"
    "CREATE TABLE last_place(id INTEGER PRIMARY KEY CHECK (id = 1), state TEXT NOT NULL, updated_at INTEGER NOT NULL);"
    "CREATE TABLE bookmarks(id INTEGER PRIMARY KEY, map_id INTEGER NOT NULL, x REAL NOT NULL, y REAL NOT NULL,"
    " scale REAL NOT NULL, title TEXT NOT NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);"
    "CREATE TABLE entry_marks(map_id INTEGER NOT NULL, kind TEXT NOT NULL, key TEXT NOT NULL,"
    " starred INTEGER NOT NULL DEFAULT 0, note TEXT NOT NULL DEFAULT '', created_at INTEGER NOT NULL,"
    " updated_at INTEGER NOT NULL, PRIMARY KEY (map_id, kind, key)) WITHOUT ROWID;"
    "INSERT INTO entry_marks VALUES (1000, 'npc', 'npc:3', 1, '卖药的老人', 10, 20);"
    "INSERT INTO bookmarks VALUES (7, 1000, 85, 46, 2, '村口', 10, 20);"
    "INSERT INTO settings VALUES ('resumeOnStart', 'true', 10);"
    "PRAGMA user_version = 1;";

// A database of the current version with enough rows to span many pages, closed so the WAL is folded in.
void make_full_database(const fs::path& dir) {
  // The 400 notes of 200 bytes hold 80,000 bytes of text, so a file cut to a third has lost whole
  // pages. The store is closed when the unique_ptr goes out of scope at the end of this function.
  auto store = open_store(dir);
  for (int i = 0; i < 400; ++i) {
    ASSERT_TRUE(store->put_entry({{"map", 1000 + i % 5}, {"kind", "npc"}, {"key", "npc:" + std::to_string(i)},
                                  {"note", std::string(200, 'a' + i % 26)}}));
  }
}

// One state of the data folder and what opening it must lead to. `make` runs on an existing empty
// folder before the store opens; `notice` is the kind of the first notice; `schema` is compared
// when the store is writable.
struct StartCase {
  const char* name;
  std::function<void(const fs::path& dir)> make;
  const char* notice;  // "" for none
  bool writable;
  int schema;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name where it
// would otherwise dump the bytes of the struct.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class PlayerStoreStart : public ::testing::TestWithParam<StartCase> {};

// Builds the folder, remembers the file's bytes, opens the store and then branches on the outcome.
// The newer and unavailable cases return early; a damaged one goes on to the final part, because
// its fresh database must take writes and survive a restart like any other.
TEST_P(PlayerStoreStart, KeepsOrMovesAsideAndSaysSo) {
  const StartCase& c = GetParam();
  TempDir tmp;
  const fs::path dir = tmp / "data";
  fs::create_directories(dir);
  c.make(dir);
  const fs::path file = dir / kDatabaseName;
  // The bytes must be read before the store opens, since opening may create, upgrade or move the
  // file. Cases without a file leave `before` empty and do not use it.
  const bool had_file = fs::is_regular_file(file);
  const std::string before = had_file ? testing::read_whole(file) : "";
  // The name is a const char*, so one side is wrapped in a string_view; a plain == between two C
  // strings would compare addresses.
  if (std::string_view(c.name) == "read_only_folder") {
    ::chmod(dir.c_str(), 0555);
    // Mode bits do not stop root from writing. Under such a user the read-only state cannot be
    // made, so the case is skipped, after the mode is put back.
    if (::access(dir.c_str(), W_OK) == 0) {
      ::chmod(dir.c_str(), 0755);
      GTEST_SKIP() << "permissions do not hold for this user";
    }
  }

  // In folder_is_a_file the path "sub" is a regular file, so no database can be placed below it.
  // The folder's mode is restored straight after opening, yet the store must still report itself
  // as not writable: that is settled at opening and not asked again for each write.
  auto store = open_store(c.name == std::string_view("folder_is_a_file") ? dir / "sub" : dir);
  ::chmod(dir.c_str(), 0755);

  // The first notice decides the branch below. The front is taken after the check for an empty
  // list, because front() on an empty container is undefined.
  const std::string kinds = store->notices().empty() ? "" : store->notices().front().kind;
  EXPECT_EQ(kinds, c.notice);
  EXPECT_EQ(store->writable(), c.writable);
  if (c.writable) {
    EXPECT_EQ(store->schema_version(), c.schema);
  }

  if (kinds == "damaged") {
    // Nothing lost: the old file is beside the new one, byte for byte, and the new one works.
    const fs::path aside = store->notices().front().path;
    // rfind with position 0 works as a "starts with" test: it gives 0 on a match and npos
    // otherwise. The stamp is the test clock's start in whole seconds, and the clock moves by
    // milliseconds, so up to a thousand readings stay within 03:04:05. Text after the stamp is
    // allowed.
    EXPECT_EQ(aside.filename().string().rfind("player.sqlite3.damaged-20260102T030405Z", 0), 0u) << aside;
    // In the truncated and missing-table cases the old file is still partly a real database, so
    // equal bytes also show that examining it, or trying to upgrade it, wrote nothing into it.
    EXPECT_TRUE(testing::read_whole(aside) == before) << "the moved file differs from the damaged one";
    EXPECT_NE(store->notices().front().message.find(aside.filename().string()), std::string::npos);
  }
  if (std::string_view(c.notice) == "newer") {
    // Readable, never written: the file stays as the newer program left it.
    ASSERT_TRUE(store->marks(std::nullopt));
    // The refusal carries the same text as the notice, so whoever tries to write learns the reason
    // that was given at the start.
    auto refused = store->put_setting("x", true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), store->notices().front().message);
    EXPECT_FALSE(store->put_last_place(Json{{"map", 1}}));
    // The store is closed before the bytes are compared, so a write made while closing would be
    // caught as well.
    store.reset();
    EXPECT_TRUE(testing::read_whole(file) == before) << "the newer database was changed";
    return;
  }
  // An unavailable database differs from a newer one in that reading fails too: there is no file
  // to list marks from, and the call must answer with an error.
  if (!c.writable) {
    auto put = store->put_bookmark({{"map", 1}, {"x", 1}, {"y", 2}, {"scale", 1}, {"title", "t"}});
    ASSERT_FALSE(put);
    EXPECT_FALSE(put.error().empty());
    EXPECT_FALSE(store->marks(std::nullopt));
    return;
  }
  ASSERT_TRUE(store->put_bookmark({{"map", 1}, {"x", 1}, {"y", 2}, {"scale", 1}, {"title", "t"}}));
  // The second opening stands for the next start. It must find an ordinary database and raise no
  // notice, which shows that the repair or upgrade reached the disk and is not repeated.
  store.reset();
  auto again = open_store(dir);
  // The streamed message is evaluated only when the check fails, so front() is not called on the
  // empty list.
  EXPECT_TRUE(again->notices().empty()) << again->notices().front().message;
  EXPECT_GE(again->marks(1).value()["bookmarks"].size(), 1u);
}

// The name generator at the end turns StartCase::name into the test's name, so names must be
// unique, not empty, and made of ASCII letters, digits and underscores. SQLite takes a file of
// zero bytes for a new, empty database, which is why zero_length expects no notice while a short
// text file counts as damaged.
INSTANTIATE_TEST_SUITE_P(
    Files, PlayerStoreStart,
    ::testing::Values(
        StartCase{"no_file", [](const fs::path&) {}, "", true, kSchemaVersion},
        StartCase{"zero_length", [](const fs::path& d) { testing::write_file(d / kDatabaseName, ""); }, "", true,
                  kSchemaVersion},
        StartCase{"text_file",
                  [](const fs::path& d) { testing::write_file(d / kDatabaseName, "bookmarks: 村口 (85, 46)\n"); },
                  "damaged", true, kSchemaVersion},
        StartCase{"random_bytes",
                  [](const fs::path& d) { testing::write_file(d / kDatabaseName, testing::pattern_bytes(70000, 3)); },
                  "damaged", true, kSchemaVersion},
        StartCase{"sqlite_header_then_garbage",
                  [](const fs::path& d) {
                    // The explicit length 16 keeps the zero byte that ends SQLite's header string;
                    // built from the literal alone, the string would stop at 15 characters. With
                    // the full header in place, the damage lies in what follows it.
                    testing::write_file(d / kDatabaseName,
                                        std::string("SQLite format 3\0", 16) + testing::pattern_bytes(8192, 5));
                  },
                  "damaged", true, kSchemaVersion},
        StartCase{"truncated",
                  [](const fs::path& d) {
                    make_full_database(d);
                    const fs::path f = d / kDatabaseName;
                    // Keeps the front of the file, with its valid header, and drops the rest. A
                    // check of the header alone would not notice this.
                    fs::resize_file(f, fs::file_size(f) / 3);
                  },
                  "damaged", true, kSchemaVersion},
        StartCase{"missing_table",
                  [](const fs::path& d) {
                    // The returned store is a temporary that is destroyed at the end of this
                    // statement, so the file is closed before run_sql opens it. The version number
                    // stays current while a table is gone, so the version alone cannot vouch for
                    // the file.
                    open_store(d);
                    run_sql(d / kDatabaseName, "DROP TABLE bookmarks");
                  },
                  "damaged", true, kSchemaVersion},
        StartCase{"version_1", [](const fs::path& d) { run_sql(d / kDatabaseName, kVersion1); }, "", true,
                  kSchemaVersion},
        StartCase{"version_1_missing_table",
                  [](const fs::path& d) {
                    run_sql(d / kDatabaseName, kVersion1);
                    // user_version remains 1, so the file asks for an upgrade that lacks one of
                    // its tables. The case expects it to be moved aside in its old state, not left
                    // half upgraded.
                    run_sql(d / kDatabaseName, "DROP TABLE entry_marks");
                  },
                  "damaged", true, kSchemaVersion},
        StartCase{"newer_version",
                  [](const fs::path& d) {
                    // Version 9 is above the 2 this store writes, and the extra table is one it
                    // does not know. All the tables it does know are still there, so listing the
                    // marks can work.
                    open_store(d);
                    run_sql(d / kDatabaseName, "CREATE TABLE routes(id INTEGER); PRAGMA user_version = 9;");
                  },
                  "newer", false, 9},
        StartCase{"read_only_folder", [](const fs::path&) {}, "unavailable", false, 0},
        StartCase{"folder_is_a_file", [](const fs::path& d) { testing::write_file(d / "sub", "a file"); },
                  "unavailable", false, 0}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST(PlayerStoreMigration, Version1KeepsItsMarksAndGainsTheNewColumns) {
  TempDir tmp;
  run_sql(tmp / kDatabaseName, kVersion1);
  auto store = open_store(tmp.path());
  ASSERT_TRUE(store->notices().empty()) << store->notices().front().message;
  // Written as a number, unlike the start cases, which follow kSchemaVersion: raising the schema
  // version makes this line fail, and the checks below then need a look as well.
  EXPECT_EQ(store->schema_version(), 2);
  const Json marks = store->marks(std::nullopt).value();
  ASSERT_EQ(marks["entries"].size(), 1u);
  const Json& e = marks["entries"][0];
  EXPECT_EQ(e["key"], "npc:3");
  EXPECT_EQ(e["starred"], true);
  EXPECT_EQ(e["note"], "卖药的老人");
  // The version 1 table has neither a `done` nor an `x` column. For an old row the first must read
  // as false and the second as null, which keeps "no position" apart from a position of 0.
  EXPECT_EQ(e["done"], false);
  EXPECT_TRUE(e["x"].is_null());
  // The 10 comes from the hand-written row, so the upgrade must carry old times over and not stamp
  // the row anew.
  EXPECT_EQ(e["createdAt"], 10);
  ASSERT_EQ(marks["bookmarks"].size(), 1u);
  EXPECT_EQ(marks["bookmarks"][0]["title"], "村口");
  // The row holds the text 'true'; it must come back as a JSON boolean, not as a string.
  EXPECT_EQ(store->setting(kResumeOnStart).value(), true);
  // The new column is writable.
  ASSERT_TRUE(store->put_entry({{"map", 1000}, {"kind", "npc"}, {"key", "npc:3"}, {"done", true}}));
  EXPECT_EQ(store->marks(1000).value()["entries"][0]["done"], true);
}

TEST(PlayerStore, EverythingSurvivesARestart) {
  TempDir tmp;
  // nlohmann::json reads a braced list as an object when all its elements are pairs that begin
  // with a string, and as an array otherwise. So "view" is an object here, while "layers" is an
  // array of two names.
  const Json state = {{"map", 1000}, {"view", {{"x", 85.5}, {"y", 46}, {"scale", 2}}}, {"layers", {"npc", "monster"}},
                      {"list", {{"tab", "npc"}, {"filter", "药"}}},
                      {"music", {{"volume", 0.4}, {"auto", true}, {"track", "m1"}, {"playing", false}}}};
  // Declared outside the block because the id must still be known after the restart. The end of
  // the block destroys the first store, and that is the restart.
  std::int64_t bookmark_id = 0;
  {
    auto store = open_store(tmp.path());
    // A place that was never stored is an object with two nulls, not an error. The extra
    // parentheses keep the commas within the braces from splitting the macro's arguments.
    EXPECT_EQ(store->last_place().value(), (Json{{"state", nullptr}, {"updatedAt", nullptr}}));
    // The resume setting has a default of its own, false, while a key the store does not know
    // reads as null. Neither counts as an error.
    EXPECT_EQ(store->setting(kResumeOnStart).value(), false);
    EXPECT_EQ(store->setting("unknown").value(), nullptr);
    ASSERT_TRUE(store->put_last_place(Json{{"map", 1}}));
    ASSERT_TRUE(store->put_last_place(state));  // the second write replaces the first
    ASSERT_TRUE(store->put_setting(kResumeOnStart, true));
    ASSERT_TRUE(store->put_setting("gone", 1));
    // Writing null removes a setting: after the restart, settings() must list the resume setting
    // alone.
    ASSERT_TRUE(store->put_setting("gone", nullptr));
    auto b = store->put_bookmark({{"map", 1000}, {"x", 1}, {"y", 2}, {"scale", 1}, {"title", "first"}});
    ASSERT_TRUE(b);
    bookmark_id = b.value()["id"];
    // An id in the record turns the call into an update of that row. The creation time must stay
    // and the change time must rise, which the ticking clock makes certain to show even when both
    // calls fall in the same real millisecond.
    auto moved = store->put_bookmark({{"id", bookmark_id}, {"map", 1000}, {"x", 3}, {"y", 4}, {"scale", 0.5},
                                      {"title", "村口"}});
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved.value()["createdAt"], b.value()["createdAt"]);
    EXPECT_GT(moved.value()["updatedAt"].get<std::int64_t>(), b.value()["updatedAt"].get<std::int64_t>());
    EXPECT_FALSE(store->put_bookmark({{"id", 999}, {"map", 1}, {"x", 0}, {"y", 0}, {"scale", 1}, {"title", ""}}));
    ASSERT_TRUE(store->put_bookmark({{"map", 2000}, {"x", 0}, {"y", 0}, {"scale", 1}, {"title", "other"}}));
    // Entry marks merge field by field; a key is opaque text.
    ASSERT_TRUE(store->put_entry({{"map", 1000}, {"kind", "gather"}, {"key", "草药@(85, 46)"}, {"starred", true},
                                  {"label", "草药"}, {"x", 85}, {"y", 46}}));
    // This call names only the note. The star, label and position from the call before must still
    // be in the answer, so an absent field means "leave as it is" and not "clear".
    auto noted = store->put_entry({{"map", 1000}, {"kind", "gather"}, {"key", "草药@(85, 46)"}, {"note", "早上刷新"}});
    ASSERT_TRUE(noted);
    EXPECT_EQ(noted.value()["starred"], true);
    EXPECT_EQ(noted.value()["label"], "草药");
    EXPECT_EQ(noted.value()["x"], 85);
    // Nothing left to keep: the mark goes.
    ASSERT_TRUE(store->put_entry({{"map", 1000}, {"kind", "npc"}, {"key", "npc:1"}, {"done", true}}));
    auto cleared = store->put_entry({{"map", 1000}, {"kind", "npc"}, {"key", "npc:1"}, {"done", false}});
    ASSERT_TRUE(cleared);
    EXPECT_TRUE(cleared.value().is_null());
    ASSERT_TRUE(store->put_entry({{"map", 2000}, {"kind", "npc"}, {"key", "npc:0"}, {"done", true}}));
    // The answer tells whether a mark was removed. Deleting the same key again is no error; it
    // answers false.
    EXPECT_EQ(store->delete_entry(2000, "npc", "npc:0").value(), true);
    EXPECT_EQ(store->delete_entry(2000, "npc", "npc:0").value(), false);
  }
  auto store = open_store(tmp.path());
  ASSERT_TRUE(store->notices().empty());
  EXPECT_EQ(store->last_place().value()["state"], state);
  EXPECT_EQ(store->settings().value(), (Json{{kResumeOnStart, true}}));
  const Json marks = store->marks(1000).value();
  ASSERT_EQ(marks["bookmarks"].size(), 1u);
  EXPECT_EQ(marks["bookmarks"][0]["id"], bookmark_id);
  EXPECT_EQ(marks["bookmarks"][0]["title"], "村口");
  EXPECT_EQ(marks["bookmarks"][0]["scale"], 0.5);
  // The mark "npc:1" was cleared, so the gathering mark is the one entry left on map 1000.
  ASSERT_EQ(marks["entries"].size(), 1u);
  EXPECT_EQ(marks["entries"][0]["note"], "早上刷新");
  // Two over all maps: the moved bookmark and "other" on map 2000. The refused update of id 999
  // must not have turned into an insert.
  EXPECT_EQ(store->marks(std::nullopt).value()["bookmarks"].size(), 2u);
  EXPECT_EQ(store->marks(3000).value(), (Json{{"bookmarks", Json::array()}, {"entries", Json::array()}}));
  EXPECT_EQ(store->delete_bookmark(bookmark_id).value(), true);
}

TEST(PlayerStore, RefusesBadMarksWithAMessage) {
  TempDir tmp;
  auto store = open_store(tmp.path());
  // Each record here and in the second list breaks one rule and keeps the others, so a new
  // required field has to be added to all of them, or they would be refused for the wrong reason.
  // The 5000 and 30000 characters lie above the limits without marking where these are.
  const Json bad_bookmarks[] = {
      {{"x", 1}, {"y", 2}, {"scale", 1}, {"title", "t"}},                            // no map
      {{"map", "1000"}, {"x", 1}, {"y", 2}, {"scale", 1}, {"title", "t"}},           // map as text
      {{"map", 1000}, {"x", 1}, {"y", 2}, {"scale", 0}, {"title", "t"}},             // scale 0
      {{"map", 1000}, {"x", 1}, {"y", 2}, {"scale", 1}, {"title", std::string(5000, 'a')}},
  };
  for (const Json& b : bad_bookmarks) EXPECT_FALSE(store->put_bookmark(b)) << b.dump();
  const Json bad_entries[] = {
      {{"map", 1000}, {"kind", ""}, {"key", "k"}, {"starred", true}},
      {{"map", 1000}, {"kind", "npc"}, {"starred", true}},
      {{"map", 1000}, {"kind", "npc"}, {"key", "k"}, {"starred", "yes"}},
      {{"map", 1000}, {"kind", "npc"}, {"key", "k"}, {"note", std::string(30000, 'n')}},
  };
  for (const Json& e : bad_entries) EXPECT_FALSE(store->put_entry(e)) << e.dump();
  EXPECT_EQ(store->marks(std::nullopt).value(), (Json{{"bookmarks", Json::array()}, {"entries", Json::array()}}));
}

TEST(PlayerStore, NoteSearchTakesLikeCharactersLiterallyAndIgnoresAsciiCase) {
  TempDir tmp;
  auto store = open_store(tmp.path());
  // The first four notes form two pairs. As a LIKE pattern with live wildcards, "0%" would match
  // both "100% done" and "1000 done", and "a_b" would match "axb" too; taken literally, each finds
  // one note.
  const char* notes[] = {"100% done", "1000 done", "a_b", "axb", "Mixed CASE", "back\\slash", "中文备注"};
  int i = 0;
  for (const char* note : notes) {
    ASSERT_TRUE(store->put_entry({{"map", 1000}, {"kind", "npc"}, {"key", "npc:" + std::to_string(i++)},
                                  {"note", note}}));
  }
  ASSERT_TRUE(store->put_bookmark({{"map", 1000}, {"x", 0}, {"y", 0}, {"scale", 1}, {"title", "50% 村口"}}));
  // `bookmarks` counts hits on the single bookmark titled "50% 村口": it is 1 for "%" and for "0%",
  // and 0 for the other queries.
  struct Query {
    const char* q;
    std::vector<std::string> notes;
    std::size_t bookmarks;
  };
  const Query queries[] = {
      {"%", {"100% done"}, 1},  {"0%", {"100% done"}, 1},    {"_", {"a_b"}, 0},
      {"a_b", {"a_b"}, 0},      {"case", {"Mixed CASE"}, 0}, {"MIXED", {"Mixed CASE"}, 0},
      {"\\", {"back\\slash"}, 0}, {"中文", {"中文备注"}, 0},  {"nothing", {}, 0},
      {"", {}, 0},
  };
  for (const Query& query : queries) {
    // The limit of 50 is far above the seven notes, so it cannot hide a hit. No query here expects
    // more than one note, so the order of several hits is left open.
    const Json found = store->search_notes(query.q, 50).value();
    std::vector<std::string> got;
    for (const Json& e : found["entries"]) got.push_back(e["note"]);
    EXPECT_EQ(got, query.notes) << "q=" << query.q;
    EXPECT_EQ(found["bookmarks"].size(), query.bookmarks) << "q=" << query.q;
  }
  // Two notes contain "done", so a single entry shows that the limit cuts the list.
  EXPECT_EQ(store->search_notes("done", 1).value()["entries"].size(), 1u);
}

// The store's content without the times of the export itself and the bookmarks' ids.
Json content_of(PlayerStore& store) {
  // createdAt and updatedAt of the marks stay in, so two equal results also show that an import
  // keeps the times of the file and does not stamp its own.
  Json doc = store.export_document().value();
  doc.erase("exportedAt");
  for (Json& b : doc["bookmarks"]) b.erase("id");
  return doc;
}

// One bookmark and two entries over two maps. The import and export tests count on these numbers.
void fill(PlayerStore& store) {
  ASSERT_TRUE(store.put_last_place(Json{{"map", 2000}, {"view", {{"x", 1}, {"y", 2}, {"scale", 3}}}}));
  ASSERT_TRUE(store.put_setting(kResumeOnStart, true));
  ASSERT_TRUE(store.put_bookmark({{"map", 1000}, {"x", 85}, {"y", 46}, {"scale", 2}, {"title", "村口"}}));
  ASSERT_TRUE(store.put_entry({{"map", 1000}, {"kind", "npc"}, {"key", "npc:3"}, {"starred", true},
                               {"note", "卖药"}, {"label", "老人"}, {"x", 85}, {"y", 46}}));
  ASSERT_TRUE(store.put_entry({{"map", 2000}, {"kind", "gather"}, {"key", "g:1"}, {"done", true}}));
}

TEST(PlayerStoreFiles, ExportThenImportGivesTheSameMarks) {
  TempDir tmp;
  auto from = open_store(tmp / "a");
  fill(*from);
  const fs::path file = tmp / "export.json";
  auto exported = export_to(*from, file);
  ASSERT_TRUE(exported) << exported.error();
  EXPECT_EQ(Json::parse(exported.value())["entries"], 2);
  // The export is written under a temporary name containing ".part-" first; after a success no
  // such file may remain in the folder.
  for (const auto& entry : fs::directory_iterator(tmp.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << "left behind: " << entry.path();
  }

  // Later than every time of the exported file, so its own changes are the newer ones.
  auto to = PlayerStore::open(tmp / "b", system_clock_ms);
  auto imported = import_from(*to, file, ImportMode::merge);
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(Json::parse(imported.value())["bookmarks"], 1);
  EXPECT_EQ(content_of(*to), content_of(*from));
  // Merging the same file again adds nothing twice.
  auto again = import_from(*to, file, ImportMode::merge);
  ASSERT_TRUE(again);
  EXPECT_EQ(Json::parse(again.value())["bookmarks"], 0);
  EXPECT_EQ(Json::parse(again.value())["entries"], 0);
  EXPECT_EQ(content_of(*to), content_of(*from));

  // Merge keeps what is newer here; replace keeps only the file's marks.
  ASSERT_TRUE(to->put_entry({{"map", 1000}, {"kind", "npc"}, {"key", "npc:3"}, {"note", "newer here"}}));
  ASSERT_TRUE(to->put_bookmark({{"map", 3000}, {"x", 0}, {"y", 0}, {"scale", 1}, {"title", "only here"}}));
  ASSERT_TRUE(import_from(*to, file, ImportMode::merge));
  EXPECT_EQ(to->marks(1000).value()["entries"][0]["note"], "newer here");
  EXPECT_EQ(to->marks(3000).value()["bookmarks"].size(), 1u);
  // Replace does not weigh times: the later note "newer here" goes back to the file's text, and
  // the bookmark on map 3000, which the file lacks, disappears.
  ASSERT_TRUE(import_from(*to, file, ImportMode::replace));
  EXPECT_EQ(to->marks(3000).value()["bookmarks"].size(), 0u);
  EXPECT_EQ(to->marks(1000).value()["entries"][0]["note"], "卖药");
}

TEST(PlayerStoreFiles, ABadImportFileChangesNothing) {
  TempDir tmp;
  auto store = open_store(tmp / "data");
  fill(*store);
  const Json before = content_of(*store);
  Json good = store->export_document().value();
  // Changes a copy of the good export, so the damage done for one file does not carry over into
  // the next, and each one differs from a valid export in a single point.
  auto with = [&](const std::function<void(Json&)>& change) {
    Json doc = good;
    change(doc);
    return doc.dump();
  };
  struct BadFile {
    const char* name;
    std::string text;
  };
  const BadFile files[] = {
      {"empty", ""},
      {"not_json", "bookmarks: 村口"},
      {"cut_short", good.dump().substr(0, good.dump().size() / 2)},
      {"a_list", "[]"},
      {"other_format", with([](Json& d) { d["format"] = "something-else"; })},
      {"unknown_version", with([](Json& d) { d["version"] = 2; })},
      {"entries_not_a_list", with([](Json& d) { d["entries"] = Json::object(); })},
      // The last record is bad: the ones before it must not have been written either.
      {"bad_last_entry", with([](Json& d) {
         d["entries"].push_back({{"map", "2000"}, {"kind", "npc"}, {"key", "k"}, {"starred", true}, {"done", false},
                                 {"note", ""}, {"label", ""}, {"createdAt", 1}, {"updatedAt", 2}});
       })},
      {"bookmark_without_times", with([](Json& d) { d["bookmarks"][0].erase("createdAt"); })},
      {"setting_without_time", with([](Json& d) { d["settings"][kResumeOnStart].erase("updatedAt"); })},
  };
  // Moves the store away from what was exported. Otherwise an import that wrongly went through
  // could write the same content back and go unnoticed. The last line of the test confirms that
  // the two states do differ.
  ASSERT_TRUE(store->put_entry({{"map", 1000}, {"kind", "npc"}, {"key", "npc:3"}, {"note", "changed"}}));
  const Json changed = content_of(*store);
  for (const BadFile& f : files) {
    const fs::path path = tmp / (std::string(f.name) + ".json");
    testing::write_file(path, f.text);
    // Replace is the harder mode: it has to give up the marks held here, so after an error in the
    // last record these must still be there as well.
    for (ImportMode mode : {ImportMode::merge, ImportMode::replace}) {
      auto result = import_from(*store, path, mode);
      ASSERT_FALSE(result) << f.name;
      EXPECT_FALSE(result.error().empty());
      EXPECT_EQ(content_of(*store), changed) << f.name;
    }
  }
  EXPECT_FALSE(import_from(*store, tmp / "missing.json", ImportMode::merge));
  EXPECT_NE(before, changed);
}

TEST(PlayerCommands, AnswerJsonAndNameTheBadArgument) {
  TempDir tmp;
  auto store = open_store(tmp.path());
  auto put = mark_put_command(*store, {{"type", "entry"}, {"map", 1000}, {"kind", "npc"}, {"key", "npc:1"},
                                       {"starred", true}});
  ASSERT_TRUE(put) << put.error();
  EXPECT_EQ(Json::parse(put.value())["entry"]["starred"], true);
  auto listed = marks_list_command(*store, {{"map", 1000}});
  ASSERT_TRUE(listed);
  EXPECT_EQ(Json::parse(listed.value())["entries"].size(), 1u);
  auto state = state_put_command(*store, {{"state", {{"map", 1000}}}});
  ASSERT_TRUE(state);
  EXPECT_EQ(Json::parse(state_get_command(*store, {}).value())["state"]["map"], 1000);
  EXPECT_EQ(Json::parse(setting_get_command(*store, {{"key", kResumeOnStart}}).value())["value"], false);
  EXPECT_EQ(Json::parse(notice_command(*store, {}).value())["notices"], Json::array());

  // A row of bad calls. The commands share one signature, so a plain function pointer is enough;
  // `says` is the argument's name in backquotes, which the error must contain.
  struct Bad {
    Result<std::string> (*command)(PlayerStore&, const nlohmann::json&);
    nlohmann::json args;
    const char* says;
  };
  // A bare {} makes a null JSON value, not an empty object, so the commands must treat null
  // arguments as having no keys instead of failing on the lookup.
  const Bad bad[] = {
      {mark_put_command, {{"map", 1000}}, "`type`"},
      {mark_put_command, {{"type", "pin"}}, "`type`"},
      {mark_delete_command, {{"type", "bookmark"}, {"id", "1"}}, "`id`"},
      {marks_list_command, {{"map", 1.5}}, "`map`"},
      {notes_search_command, {{"q", "a"}, {"limit", 0}}, "`limit`"},
      {notes_search_command, {}, "`q`"},
      {state_put_command, {}, "`state`"},
      {setting_put_command, {{"key", kResumeOnStart}, {"value", "yes"}}, "`value`"},
  };
  for (const Bad& b : bad) {
    auto result = b.command(*store, b.args);
    ASSERT_FALSE(result) << b.args.dump();
    EXPECT_NE(result.error().find(b.says), std::string::npos) << result.error();
  }
}

TEST(PlayerCommands, SavePngTakesOnlyAPicture) {
  // The PNG signature and the start of a header chunk, as base64 and as a data: URL.
  const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  // 24 base64 characters with two padding signs stand for 16 bytes: 6 groups of 3, less 2. That is
  // the length of `png` above.
  auto plain = png_arg({{"base64", "iVBORw0KGgoAAAANSUhEUg=="}});
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain.value(), png);
  auto url = png_arg({{"base64", "data:image/png;base64,iVBORw0KGgoAAAANSUhEUg=="}});
  ASSERT_TRUE(url);
  EXPECT_EQ(url.value(), png);
  EXPECT_FALSE(png_arg({{"base64", "R0lGODlhAQABAAAAACw="}}));  // a GIF
  EXPECT_FALSE(png_arg({{"base64", "not base64!"}}));
  EXPECT_FALSE(png_arg({}));
  // The three characters "../" come out as one underscore, so no path separator is left, and the
  // missing extension is added.
  EXPECT_EQ(suggested_file_name({{"suggestedName", "../青岚镇"}}, "kelvarin-map", ".png"), "_青岚镇.png");
  EXPECT_EQ(suggested_file_name({}, "kelvarin-map", ".png"), "kelvarin-map.png");
}

TEST(PlayerCommands, AtomicWriteReplacesWholeOrNotAtAll) {
  TempDir tmp;
  const fs::path file = tmp / "out.png";
  ASSERT_TRUE(write_file_atomically(file, "first"));
  ASSERT_TRUE(write_file_atomically(file, "second"));
  EXPECT_EQ(testing::read_whole(file), "second");
  // A missing folder is reported as an error and is not created.
  EXPECT_FALSE(write_file_atomically(tmp / "no-such-folder" / "x.png", "x"));
  std::size_t files = 0;
  // Exactly one file means that the two successful writes left no temporary file beside the
  // result.
  for (const auto& entry : fs::directory_iterator(tmp.path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u);
}

// The WAL is copied back on another thread while the page keeps writing; nothing written is lost, and the WAL
// is emptied once the writes stop.
TEST(PlayerStoreConcurrency, CheckpointsBesideWrites) {
  TempDir tmp;
  auto store = PlayerStore::open(tmp.path());
  // Both threads touch these two, so they are atomic; with plain variables the program would have
  // a data race.
  std::atomic<bool> writing{true};
  std::atomic<int> checkpoints{0};
  std::thread copier([&] {
    while (writing.load()) {
      // The copier checkpoints only after a claim succeeds; without one it yields and asks again,
      // so the loop also ends soon after `writing` turns false.
      if (store->claim_checkpoint()) {
        store->checkpoint();
        ++checkpoints;
      }
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < 1500; ++i) {
    // The padding makes the log grow quickly: 1500 writes carry 4,500,000 bytes of it, so a
    // checkpoint falls due while writes are still going on.
    ASSERT_TRUE(store->put_last_place(Json{{"n", i}, {"pad", std::string(3000, 'x')}}));
    // True for 0, 3, up to 1497, which is 500 times. The key is the number itself, so no two marks
    // fall together, and 500 entries are expected below.
    if (i % 3 == 0) {
      ASSERT_TRUE(store->put_entry({{"map", i % 7}, {"kind", "npc"}, {"key", std::to_string(i)}, {"done", true}}));
    }
  }
  // The flag must fall before the join, or the copier would loop on and the join would not return.
  writing = false;
  copier.join();
  // Without at least one checkpoint beside the writes, the rest of the test would show nothing
  // about running both at once.
  EXPECT_GT(checkpoints.load(), 0);
  EXPECT_EQ(store->last_place().value()["state"]["n"], 1499);
  store->checkpoint();
  EXPECT_EQ(store->marks(std::nullopt).value()["entries"].size(), 500u);
  store.reset();
  auto again = PlayerStore::open(tmp.path());
  EXPECT_EQ(again->last_place().value()["state"]["n"], 1499);
}

}  // namespace
}  // namespace kelvarin::player
