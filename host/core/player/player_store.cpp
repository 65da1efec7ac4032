/*
 * Keeps the player's settings, last place, bookmarks and entry marks in one SQLite file. Opening
 * checks and upgrades the file, moves a damaged one aside or falls back to read-only, and leaves a
 * notice that later serves as the refusal text. Public calls lock mutex_, check JSON input into
 * plain structs and run SQL through a small statement wrapper; changes pass through write(), which
 * makes each one a transaction. Commits report the log's length through a hook, and a checkpoint
 * on a second connection shortens the backlog without holding up the first.
 */
#include "core/player/player_store.h"

#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <system_error>
#include <utility>

namespace kelvarin::player {

namespace {

namespace fs = std::filesystem;

// One step per schema version: steps[n] takes a database of version n to n + 1. A step is never edited once
// released; a change is a new step.
constexpr const char* kMigrations[] = {
    // 0 -> 1: settings, the last place, bookmarks and starred or noted entries.
    "CREATE TABLE settings(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL, updated_at INTEGER NOT NULL);"
    "CREATE TABLE last_place(id INTEGER PRIMARY KEY CHECK (id = 1), state TEXT NOT NULL,"
    " updated_at INTEGER NOT NULL);"
    "CREATE TABLE bookmarks(id INTEGER PRIMARY KEY, map_id INTEGER NOT NULL, x REAL NOT NULL, y REAL NOT NULL,"
    " scale REAL NOT NULL, title TEXT NOT NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);"
    "CREATE INDEX bookmarks_by_map ON bookmarks(map_id);"
    "CREATE TABLE entry_marks(map_id INTEGER NOT NULL, kind TEXT NOT NULL, key TEXT NOT NULL,"
    " starred INTEGER NOT NULL DEFAULT 0, note TEXT NOT NULL DEFAULT '', created_at INTEGER NOT NULL,"
    " updated_at INTEGER NOT NULL, PRIMARY KEY (map_id, kind, key)) WITHOUT ROWID;",
    // 1 -> 2: done marks, and the entry's name and place so the panel can show and open it without its map.
    "ALTER TABLE entry_marks ADD COLUMN done INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE entry_marks ADD COLUMN label TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE entry_marks ADD COLUMN x REAL;"
    "ALTER TABLE entry_marks ADD COLUMN y REAL;",
};
// The upgrade loop indexes kMigrations by version number, so the array must hold exactly one step
// per version below kSchemaVersion. Raising the constant without adding a step, or the reverse,
// stops the build here.
static_assert(std::size(kMigrations) == kSchemaVersion);

// Every table and column this version reads; a database of the current version lacking one is damaged.
constexpr const char* kShapeProbes[] = {
    "SELECT key, value, updated_at FROM settings LIMIT 0",
    "SELECT id, state, updated_at FROM last_place LIMIT 0",
    "SELECT id, map_id, x, y, scale, title, created_at, updated_at FROM bookmarks LIMIT 0",
    "SELECT map_id, kind, key, starred, done, note, label, x, y, created_at, updated_at FROM entry_marks LIMIT 0",
};

// These limits count bytes of UTF-8, not characters. A title of 666 three-byte characters is 1998
// bytes and passes; one more makes 2001 and is refused.
constexpr std::size_t kMaxTitleBytes = 2000;
constexpr std::size_t kMaxNoteBytes = 20000;
constexpr std::size_t kMaxKeyBytes = 1000;
constexpr std::size_t kMaxKindBytes = 64;
constexpr std::size_t kMaxSettingKeyBytes = 200;
constexpr std::size_t kMaxValueBytes = 1 << 20;
constexpr int kBusyTimeoutMs = 2000;

// One prepared statement with a sticky result code: the first failure in prepare, bind or step
// stays in rc_, and later steps do nothing. Callers can therefore chain binds and check once at
// the end with run() or ok(). The object must go out of scope before its connection is closed or
// its transaction needs to be free of open readers.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  // A copy would finalize the same sqlite3_stmt twice.
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return rc_ == SQLITE_OK || rc_ == SQLITE_ROW || rc_ == SQLITE_DONE; }
  int code() const { return rc_; }
  // The text is the connection's latest error, not one stored here, so read it before anything
  // else runs on the same connection.
  std::string error() const { return sqlite3_errmsg(db_); }

  Statement& bind(int i, std::int64_t v) { return track(sqlite3_bind_int64(stmt_, i, v)); }
  Statement& bind(int i, int v) { return bind(i, static_cast<std::int64_t>(v)); }
  // A plain const char* argument would pick this overload, since pointer to bool is a built-in
  // conversion and string_view is not. Text must be wrapped in std::string_view at the call.
  Statement& bind(int i, bool v) { return bind(i, static_cast<std::int64_t>(v ? 1 : 0)); }
  Statement& bind(int i, double v) { return track(sqlite3_bind_double(stmt_, i, v)); }
  Statement& bind(int i, std::string_view v) {
    // SQLITE_TRANSIENT makes SQLite take its own copy during the call, so the viewed text need not
    // outlive the bind.
    return track(sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
  }
  Statement& bind(int i, const std::optional<double>& v) {
    return v ? bind(i, *v) : track(sqlite3_bind_null(stmt_, i));
  }

  // True while there is a row; ok() tells afterwards whether the statement ran to its end.
  bool step() {
    // Stopping after SQLITE_DONE matters: another sqlite3_step would reset the statement and run
    // it again, so an INSERT could happen twice. After a failed prepare or bind nothing is run at
    // all.
    if (!ok() || rc_ == SQLITE_DONE) return false;
    rc_ = sqlite3_step(stmt_);
    return rc_ == SQLITE_ROW;
  }
  // Runs a statement that returns no rows.
  bool run() {
    while (step()) {
    }
    return ok();
  }

  std::int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
  double real(int col) const { return sqlite3_column_double(stmt_, col); }
  bool is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  // A NULL column comes back as an empty string; use is_null() where the difference counts. The
  // length is taken from sqlite3_column_bytes after the text call, so it measures the UTF-8 form
  // and keeps embedded zero bytes.
  std::string text(int col) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
  }

 private:
  Statement& track(int rc) {
    // Keeps the first bind failure; a later successful bind must not hide it.
    if (rc_ == SQLITE_OK && rc != SQLITE_OK) rc_ = rc;
    return *this;
  }
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_OK;
};

// Runs one or more statements separated by semicolons and stops at the first that fails. A
// transaction opened earlier in the same text is then still open, and the caller has to roll it
// back. The error and code outputs are written on failure alone, so callers may leave an older
// value in them.
bool exec(sqlite3* db, const char* sql, std::string* error = nullptr, int* code = nullptr) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    if (error) *error = message ? message : sqlite3_errstr(rc);
    if (code) *code = rc;
  }
  sqlite3_free(message);
  return rc == SQLITE_OK;
}

// Takes its text from the connection, so build the error before a ROLLBACK or COMMIT replaces that
// message.
Error db_error(sqlite3* db, std::string_view what) {
  return Error{"player database: " + std::string(what) + ": " + sqlite3_errmsg(db)};
}

bool is_damage(int code) {
  // Extended codes carry the primary code in their low byte. SQLITE_CORRUPT_VTAB is 267, and 267 &
  // 0xff is 11, which is SQLITE_CORRUPT, so the variants count as damage too.
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_FORMAT;
}

// The stamp has no colons or spaces because it becomes part of a file name. Milliseconds are
// dropped, so two calls within one second give the same text; the caller has to deal with a name
// already taken.
std::string utc_stamp(std::int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &tm);
  return buffer;
}

// The first 16 bytes of every SQLite database; an empty file is a database not yet written.
bool looks_like_sqlite(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char header[16] = {};
  in.read(header, sizeof header);
  // The length 16 is given because the signature ends in a zero byte, which a plain string literal
  // comparison would cut off. A file shorter than 16 bytes fails on gcount.
  return in.gcount() == sizeof header && std::string_view(header, sizeof header) ==
                                             std::string_view("SQLite format 3\0", 16);
}

// Reads columns by position, so the order here and in kBookmarkColumns must change together. The
// same shape is what parse_bookmark accepts, which lets an exported bookmark be imported again.
Json bookmark_row(const Statement& s) {
  return Json{{"id", s.integer(0)},        {"map", s.integer(1)},       {"x", s.real(2)},
              {"y", s.real(3)},            {"scale", s.real(4)},        {"title", s.text(5)},
              {"createdAt", s.integer(6)}, {"updatedAt", s.integer(7)}};
}
constexpr const char* kBookmarkColumns = "id, map_id, x, y, scale, title, created_at, updated_at";

// Tied by position to kEntryColumns, as bookmark_row is to its list. Missing coordinates become
// JSON null rather than 0, since 0 is a real place on a map.
Json entry_row(const Statement& s) {
  Json j{{"map", s.integer(0)},        {"kind", s.text(1)},          {"key", s.text(2)},
         {"starred", s.integer(3) != 0}, {"done", s.integer(4) != 0}, {"note", s.text(5)},
         {"label", s.text(6)}};
  j["x"] = s.is_null(7) ? Json(nullptr) : Json(s.real(7));
  j["y"] = s.is_null(8) ? Json(nullptr) : Json(s.real(8));
  j["createdAt"] = s.integer(9);
  j["updatedAt"] = s.integer(10);
  return j;
}
constexpr const char* kEntryColumns = "map_id, kind, key, starred, done, note, label, x, y, created_at, updated_at";

// --- Checking what comes in (from the page or from an import file) ---------------------------------------

Error field_error(std::string_view where, std::string_view key, std::string_view what) {
  return Error{std::string(where) + ": `" + std::string(key) + "` " + std::string(what)};
}

Result<std::int64_t> int_field(const Json& j, std::string_view where, const char* key) {
  // The contains test must come first: reading an absent key through operator[] on a const Json is
  // undefined.
  if (!j.contains(key)) return field_error(where, key, "is missing");
  // A number written as 2.0 is a float to the JSON library and is refused here, even though its
  // value is whole.
  if (!j[key].is_number_integer()) return field_error(where, key, "must be an integer");
  return j[key].get<std::int64_t>();
}

Result<double> number_field(const Json& j, std::string_view where, const char* key) {
  if (!j.contains(key)) return field_error(where, key, "is missing");
  // A NaN would be stored by SQLite as NULL and break the NOT NULL columns, so it is refused with
  // a message that names the field.
  if (!j[key].is_number() || !std::isfinite(j[key].get<double>())) {
    return field_error(where, key, "must be a finite number");
  }
  return j[key].get<double>();
}

Result<std::string> text_field(const Json& j, std::string_view where, const char* key, std::size_t max,
                               bool allow_empty) {
  if (!j.contains(key)) return field_error(where, key, "is missing");
  if (!j[key].is_string()) return field_error(where, key, "must be a string");
  std::string value = j[key].get<std::string>();
  if (value.size() > max) return field_error(where, key, "is longer than " + std::to_string(max) + " bytes");
  if (!allow_empty && value.empty()) return field_error(where, key, "must not be empty");
  return value;
}

// A checked bookmark. An empty id means a new one; created and updated are filled when
// parse_bookmark is called with with_times, and import_document dereferences them on that promise.
struct BookmarkIn {
  std::optional<std::int64_t> id;
  std::int64_t map = 0;
  double x = 0, y = 0, scale = 1;
  std::string title;
  std::optional<std::int64_t> created, updated;
};

Result<BookmarkIn> parse_bookmark(const Json& j, std::string_view where, bool with_times) {
  if (!j.is_object()) return Error{std::string(where) + ": must be an object"};
  BookmarkIn b;
  // A null id counts as no id, so the page can send the same object for a new bookmark and a
  // changed one. In an import the id is checked here but not used: the rows get new ids.
  if (j.contains("id") && !j["id"].is_null()) {
    auto id = int_field(j, where, "id");
    if (!id) return Error{id.error()};
    b.id = id.value();
  }
  auto map = int_field(j, where, "map");
  if (!map) return Error{map.error()};
  auto x = number_field(j, where, "x");
  if (!x) return Error{x.error()};
  auto y = number_field(j, where, "y");
  if (!y) return Error{y.error()};
  auto scale = number_field(j, where, "scale");
  if (!scale) return Error{scale.error()};
  // Zero and negative scales are refused; the finite check has already happened in number_field.
  if (scale.value() <= 0) return field_error(where, "scale", "must be greater than 0");
  auto title = text_field(j, where, "title", kMaxTitleBytes, true);
  if (!title) return Error{title.error()};
  b.map = map.value();
  b.x = x.value();
  b.y = y.value();
  b.scale = scale.value();
  b.title = std::move(title).value();
  if (with_times) {
    auto created = int_field(j, where, "createdAt");
    if (!created) return Error{created.error()};
    auto updated = int_field(j, where, "updatedAt");
    if (!updated) return Error{updated.error()};
    b.created = created.value();
    b.updated = updated.value();
  }
  return b;
}

// A checked mark, whole or a patch. An empty optional means the field was not given, which
// put_entry reads as "keep what is stored". The coordinates need two levels: outer empty is not
// given, outer set with inner empty is an explicit null that clears the stored value.
struct EntryIn {
  std::int64_t map = 0;
  std::string kind, key;
  std::optional<bool> starred, done;
  std::optional<std::string> note, label;
  std::optional<std::optional<double>> x, y;  // given: a number or null
  std::optional<std::int64_t> created, updated;
};

// With whole set, as for an import, the flags, both texts and both times must be present; without
// it they may be left out. The map, kind and key are needed either way, as they are the row's
// primary key. Coordinates may be absent even in a whole mark.
Result<EntryIn> parse_entry(const Json& j, std::string_view where, bool whole) {
  if (!j.is_object()) return Error{std::string(where) + ": must be an object"};
  EntryIn e;
  auto map = int_field(j, where, "map");
  if (!map) return Error{map.error()};
  auto kind = text_field(j, where, "kind", kMaxKindBytes, false);
  if (!kind) return Error{kind.error()};
  auto key = text_field(j, where, "key", kMaxKeyBytes, false);
  if (!key) return Error{key.error()};
  e.map = map.value();
  e.kind = std::move(kind).value();
  e.key = std::move(key).value();
  for (const char* name : {"starred", "done"}) {
    if (!j.contains(name)) {
      if (whole) return field_error(where, name, "is missing");
      continue;
    }
    if (!j[name].is_boolean()) return field_error(where, name, "must be true or false");
    (std::string_view(name) == "starred" ? e.starred : e.done) = j[name].get<bool>();
  }
  for (const char* name : {"note", "label"}) {
    if (!j.contains(name)) {
      if (whole) return field_error(where, name, "is missing");
      continue;
    }
    auto text = text_field(j, where, name, std::string_view(name) == "note" ? kMaxNoteBytes : kMaxTitleBytes, true);
    if (!text) return Error{text.error()};
    (std::string_view(name) == "note" ? e.note : e.label) = std::move(text).value();
  }
  for (const char* name : {"x", "y"}) {
    if (!j.contains(name)) continue;
    // Left empty for a JSON null. Assigning it below still sets the outer optional, which is how a
    // null differs from a field that was skipped by the continue.
    std::optional<double> value;
    if (!j[name].is_null()) {
      auto n = number_field(j, where, name);
      if (!n) return Error{n.error()};
      value = n.value();
    }
    (std::string_view(name) == "x" ? e.x : e.y) = value;
  }
  if (whole) {
    auto created = int_field(j, where, "createdAt");
    if (!created) return Error{created.error()};
    auto updated = int_field(j, where, "updatedAt");
    if (!updated) return Error{updated.error()};
    e.created = created.value();
    e.updated = updated.value();
  }
  return e;
}

Status check_setting_key(std::string_view key) {
  if (key.empty() || key.size() > kMaxSettingKeyBytes) {
    return Error{"a setting's key must be 1 to " + std::to_string(kMaxSettingKeyBytes) + " bytes"};
  }
  return {};
}

// LIKE's own characters taken literally, with \ as the escape.
std::string like_pattern(std::string_view q) {
  // The outer % signs make it match anywhere in the text. A search for 50%_a becomes %50\%\_a%, so
  // its own % and _ match themselves. The query using it must say ESCAPE '\'.
  std::string out = "%";
  for (char c : q) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

}  // namespace

std::int64_t system_clock_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

PlayerStore::PlayerStore(fs::path path, Clock clock) : path_(std::move(path)), clock_(std::move(clock)) {}

PlayerStore::~PlayerStore() {
  // Waits for a checkpoint in progress on another thread, which still uses path_ and the atomics
  // of this object.
  std::lock_guard checkpoint_lock(checkpoint_mutex_);
  if (db_) sqlite3_close_v2(db_);
}

// Hands back a store even when the database could not be opened: db_ is then null, reads and
// writes answer with an error, and notices_ says why. No lock is taken during opening because no
// other thread can have the pointer yet.
std::unique_ptr<PlayerStore> PlayerStore::open(const fs::path& dir, Clock clock) {
  std::unique_ptr<PlayerStore> store(new PlayerStore(dir / kDatabaseName, std::move(clock)));
  store->open_checked();
  return store;
}

// SQLite calls this after a commit in WAL mode with the number of frames now in the log. It runs
// inside the commit while the caller holds mutex_, so it just stores the number; a return value
// other than SQLITE_OK would be reported as an error of the commit.
int PlayerStore::on_wal(void* self, sqlite3*, const char*, int frames) {
  static_cast<PlayerStore*>(self)->wal_frames_.store(frames);
  return SQLITE_OK;
}

void PlayerStore::open_checked() {
  std::error_code ec;
  // A failure here is not reported by itself: opening the file in a missing directory fails next
  // and supplies the notice.
  fs::create_directories(path_.parent_path(), ec);

  // What decides the next move: damaged is moved aside and tried once more with a new file, newer
  // is reopened for reading, failed leaves the store closed and the file where it is.
  enum class Outcome { ready, damaged, newer, failed };
  std::string why;
  // Opens path_ (made when missing), checks it and brings it to the current schema.
  auto attempt = [&]() -> Outcome {
    std::error_code size_ec;
    const bool exists = fs::exists(path_, size_ec);
    // An empty file passes, since SQLite treats it as a new database. On an error file_size
    // returns the largest possible value, so size_ec is tested as well; otherwise an unreadable
    // size would go on to the header test.
    if (exists && fs::file_size(path_, size_ec) > 0 && !size_ec && !looks_like_sqlite(path_)) {
      why = "not an SQLite database";
      return Outcome::damaged;
    }
    // SQLITE_OPEN_NOMUTEX turns off SQLite's own locking on the connection, so use of db_ after
    // opening depends on mutex_ being held. A failed open can still leave a handle in db_, which
    // is why the error text is read from it and close() has to follow.
    int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
      why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      return is_damage(rc) ? Outcome::damaged : Outcome::failed;
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    int version = 0;
    {
      // SQLite opens files lazily, so this first read is where a bad file usually shows itself. A
      // new file answers 0. The braces finalize the statement before the upgrade starts its
      // transactions.
      Statement s(db_, "PRAGMA user_version");
      if (s.step()) version = static_cast<int>(s.integer(0));
      if (!s.ok()) {
        why = s.error();
        return is_damage(s.code()) ? Outcome::damaged : Outcome::failed;
      }
    }
    schema_version_ = version;
    // Tested before anything that could change the file, so data of a later schema is left alone.
    // schema_version_ is set first because the notice and an export both show it.
    if (version > kSchemaVersion) return Outcome::newer;
    {
      Statement s(db_, "PRAGMA quick_check");
      std::string first;
      // A sound database gives a single row, "ok"; otherwise the rows describe problems, and the
      // first is enough for the notice.
      if (s.step()) first = s.text(0);
      if (!s.ok()) {
        why = s.error();
        return is_damage(s.code()) ? Outcome::damaged : Outcome::failed;
      }
      if (first != "ok") {
        why = "quick check: " + first;
        return Outcome::damaged;
      }
    }
    // The upgrade runs before WAL mode is set, which itself rewrites the header: a step that fails rolls
    // back to the very bytes that were there, and those are what is moved aside.
    int code = 0;
    for (int from = version; from < kSchemaVersion; ++from) {
      // The step and its version number commit together, so the file cannot hold new tables under
      // an old number. With version 1 and kSchemaVersion 2 the loop runs kMigrations[1] once and
      // writes 2; a new file at 0 runs both steps, each in its own transaction.
      const std::string step = std::string("BEGIN IMMEDIATE;") + kMigrations[from] +
                               "PRAGMA user_version=" + std::to_string(from + 1) + ";COMMIT;";
      if (!exec(db_, step.c_str(), &why, &code)) {
        // The failed text stopped before its COMMIT, so the transaction may still be open. No
        // error pointer is passed, which keeps the step's own message in why.
        exec(db_, "ROLLBACK");
        why = "upgrade from version " + std::to_string(from) + ": " + why;
        // A step that finds the tables it changes missing or malformed means the file is not what its
        // version says; anything else (a full disk) is no reason to move the player's data aside.
        return (is_damage(code) || (code & 0xff) == SQLITE_ERROR) ? Outcome::damaged : Outcome::failed;
      }
      schema_version_ = from + 1;
    }
    // Turning automatic checkpoints off keeps a commit from pausing to copy the log. It also means
    // that the log is emptied during use by checkpoint(), so claim_checkpoint() has to be polled.
    if (!exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=0;", &why,
              &code)) {
      return is_damage(code) ? Outcome::damaged : Outcome::failed;
    }
    for (const char* probe : kShapeProbes) {
      // Preparing is enough: SQLite resolves the table and column names then, and no row is read.
      // This has to follow the upgrade, as a version 1 file has no done column yet.
      Statement s(db_, probe);
      if (!s.ok()) {
        why = "missing table or column: " + s.error();
        return Outcome::damaged;
      }
    }
    return Outcome::ready;
  };
  auto close = [&] {
    if (db_) sqlite3_close_v2(db_);
    // Null is what the read methods test to see that no database is open.
    db_ = nullptr;
  };

  Outcome outcome = attempt();
  if (outcome == Outcome::damaged) {
    close();
    // The first choice is the database name plus .damaged- and the stamp; if that is taken, -1, -2
    // and so on are added. A leftover -wal file also counts as taken, because SQLite would pair it
    // with the file moved to that name.
    std::string aside = path_.string() + ".damaged-" + utc_stamp(clock_());
    for (int n = 1; fs::exists(aside, ec) || fs::exists(aside + "-wal", ec); ++n) {
      aside = path_.string() + ".damaged-" + utc_stamp(clock_()) + "-" + std::to_string(n);
    }
    // The connection was closed above, so the file is moved with no open handle of this store on
    // it. If the move fails the method returns with db_ null, rather than build a new database
    // over the damaged one.
    fs::rename(path_, aside, ec);
    if (ec) {
      notices_.push_back({"unavailable",
                          "玩家数据库已损坏（" + why + "），且无法移开：" + ec.message() + "；书签和备注暂不可用",
                          path_.string()});
      return;
    }
    // The journal files belong to the damaged database: a new one must not replay them.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
      std::error_code ignored;
      // SQLite finds a journal by the database name plus a suffix, so the same suffix on the new
      // name keeps the set together for anyone who tries to recover it. Failures are ignored here,
      // since the main file has already been moved.
      if (fs::exists(path_.string() + suffix, ignored)) fs::rename(path_.string() + suffix, aside + suffix, ignored);
    }
    notices_.push_back({"damaged", "玩家数据库已损坏（" + why + "），已移到 " + fs::path(aside).filename().string() +
                                       "，并新建了一个数据库",
                        aside});
    schema_version_ = 0;
    // A second damaged result counts as failed, so files are moved aside at most once per start.
    // The notice about the first damage stays in the list, and the new one goes after it.
    outcome = attempt();
    if (outcome == Outcome::damaged) outcome = Outcome::failed;
  }
  if (outcome == Outcome::newer) {
    close();
    // The first handle could write, so it was closed and the file is opened again read-only. The
    // method returns from this branch without a WAL hook, as this connection makes no commits.
    const int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      outcome = Outcome::failed;
    } else {
      sqlite3_busy_timeout(db_, kBusyTimeoutMs);
      read_only_ = true;
      notices_.push_back({"newer",
                          "玩家数据库来自更新版本的 Kelvarin（版本 " + std::to_string(schema_version_) +
                              "），只能查看，不能修改",
                          path_.string()});
      return;
    }
  }
  if (outcome == Outcome::failed) {
    close();
    notices_.push_back({"unavailable", "无法打开玩家数据库（" + why + "）；书签和备注暂不可用", path_.string()});
    return;
  }
  sqlite3_wal_hook(db_, on_wal, this);
}

// The page shows the same words for a refused write as for the notice at start.
Result<bool> PlayerStore::refuse_write() const {
  // The latest notice is used, because when a damaged file was replaced and the new one failed
  // too, the last entry tells why nothing is open. The result is an error in either case; the read
  // methods borrow its text when db_ is null.
  return Error{notices_.empty() ? "the player database is not open" : notices_.back().message};
}

// Runs body as one transaction; the caller must already hold mutex_. IMMEDIATE takes the write
// lock at the start, so a database busy elsewhere fails before body has done anything. An error
// returned by body rolls back all it did, so bodies can simply return on the first failure. Other
// results leave through variables captured by reference.
Result<bool> PlayerStore::write(const std::function<Result<bool>()>& body) {
  if (!writable()) return refuse_write();
  if (!exec(db_, "BEGIN IMMEDIATE")) return db_error(db_, "begin");
  Result<bool> result = body();
  if (!result) {
    exec(db_, "ROLLBACK");
    return result;
  }
  if (!exec(db_, "COMMIT")) {
    // Built before the ROLLBACK, which would replace the connection's message.
    Error error = db_error(db_, "commit");
    exec(db_, "ROLLBACK");
    return error;
  }
  return result;
}

bool PlayerStore::claim_checkpoint() {
  // The order of the two tests matters: the flag is taken only once the log is long enough, so a
  // short log does not use up the claim. Of several threads asking at once, exchange gives false
  // to one, and that one should call checkpoint().
  return wal_frames_.load() >= kCheckpointFrames && !checkpoint_claimed_.exchange(true);
}

// Copies the log into the database on a connection of its own, so mutex_ is held just for the
// first test and other calls go on meanwhile. checkpoint_mutex_ is held to the end, which makes
// the destructor wait. The locks are taken in the order checkpoint_mutex_, mutex_; code holding
// mutex_ must not ask for the other.
void PlayerStore::checkpoint() {
  std::lock_guard lock(checkpoint_mutex_);
  {
    std::lock_guard db_lock(mutex_);
    if (!writable()) return;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    int log = 0, copied = 0;
    // PASSIVE does not wait for readers or writers, so it may copy part of the log. With log 1200
    // and copied 900 the frame count is kept, and the next claim can try again.
    if (sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &copied) == SQLITE_OK &&
        log == copied) {
      wal_frames_.store(0);
    }
  }
  // Also reached after a failed open, which may have left a handle to release; closing a null one
  // does nothing.
  sqlite3_close_v2(db);
  checkpoint_claimed_.store(false);
}

// --- The last place and settings ----------------------------------------------------------------------

Result<Json> PlayerStore::last_place() {
  // With no row yet, both members are null. Stored text that does not parse gives a null state but
  // keeps its time, so the call still succeeds.
  std::lock_guard lock(mutex_);
  if (!db_) return Error{refuse_write().error()};
  Statement s(db_, "SELECT state, updated_at FROM last_place WHERE id = 1");
  Json out{{"state", nullptr}, {"updatedAt", nullptr}};
  if (s.step()) {
    out["state"] = Json::parse(s.text(0), nullptr, false);
    if (out["state"].is_discarded()) out["state"] = nullptr;
    out["updatedAt"] = s.integer(1);
  }
  if (!s.ok()) return db_error(db_, "reading the last place");
  return out;
}

Result<std::int64_t> PlayerStore::put_last_place(const Json& state) {
  const std::string text = state.dump();
  // The text is made and measured before the lock is taken, so a large state does not hold up
  // other calls.
  if (text.size() > kMaxValueBytes) return Error{"the last place is larger than 1 MiB"};
  std::lock_guard lock(mutex_);
  // Read under the lock, so the times are taken in the order in which the writes happen. The same
  // value is stored and returned.
  const std::int64_t now = clock_();
  auto done = write([&]() -> Result<bool> {
    Statement s(db_,
                "INSERT INTO last_place(id, state, updated_at) VALUES (1, ?1, ?2)"
                " ON CONFLICT(id) DO UPDATE SET state = excluded.state, updated_at = excluded.updated_at");
    if (!s.bind(1, std::string_view(text)).bind(2, now).run()) return db_error(db_, "writing the last place");
    return true;
  });
  if (!done) return Error{done.error()};
  return now;
}

Result<Json> PlayerStore::setting(std::string_view key) {
  auto checked = check_setting_key(key);
  if (!checked) return Error{checked.error()};
  std::lock_guard lock(mutex_);
  if (!db_) return Error{refuse_write().error()};
  Statement s(db_, "SELECT value FROM settings WHERE key = ?1");
  s.bind(1, key);
  if (s.step()) {
    Json value = Json::parse(s.text(0), nullptr, false);
    // Text that does not parse falls through to the defaults below. ok() still holds then, because
    // a row was read without an error.
    if (!value.is_discarded()) return value;
  }
  if (!s.ok()) return db_error(db_, "reading a setting");
  if (key == kResumeOnStart) return Json(false);
  return Json(nullptr);
}

Result<Json> PlayerStore::settings() {
  std::lock_guard lock(mutex_);
  if (!db_) return Error{refuse_write().error()};
  Json out = Json::object();
  // Put in before the rows, so a stored value replaces the default and an absent one leaves it
  // visible.
  out[kResumeOnStart] = false;
  Statement s(db_, "SELECT key, value FROM settings ORDER BY key");
  while (s.step()) {
    Json value = Json::parse(s.text(1), nullptr, false);
    if (!value.is_discarded()) out[s.text(0)] = std::move(value);
  }
  if (!s.ok()) return db_error(db_, "reading the settings");
  return out;
}

Result<bool> PlayerStore::put_setting(std::string_view key, const Json& value) {
  auto checked = check_setting_key(key);
  if (!checked) return checked.failure();
  const std::string text = value.dump();
  if (text.size() > kMaxValueBytes) return Error{"a setting's value is larger than 1 MiB"};
  std::lock_guard lock(mutex_);
  const std::int64_t now = clock_();
  return write([&]() -> Result<bool> {
    // Null means "remove", so the key goes back to its default on the next read. Removing a key
    // that is not stored succeeds as well.
    if (value.is_null()) {
      Statement s(db_, "DELETE FROM settings WHERE key = ?1");
      if (!s.bind(1, key).run()) return db_error(db_, "removing a setting");
      return true;
    }
    Statement s(db_,
                "INSERT INTO settings(key, value, updated_at) VALUES (?1, ?2, ?3)"
                " ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at");
    if (!s.bind(1, key).bind(2, std::string_view(text)).bind(3, now).run()) {
      return db_error(db_, "writing a setting");
    }
    return true;
  });
}

// --- Marks ---------------------------------------------------------------------------------------------

Result<Json> PlayerStore::marks(std::optional<std::int64_t> map) {
  std::lock_guard lock(mutex_);
  if (!db_) return Error{refuse_write().error()};
  Json out{{"bookmarks", Json::array()}, {"entries", Json::array()}};
  // Only fixed text is joined to the SQL; the map's number is bound. The bind must stay under the
  // same condition as this text: without a ?1 it would fail with a range error and the statement
  // would return no rows.
  const std::string where = map ? " WHERE map_id = ?1" : "";
  {
    const std::string sql =
        std::string("SELECT ") + kBookmarkColumns + " FROM bookmarks" + where + " ORDER BY map_id, created_at, id";
    Statement s(db_, sql.c_str());
    if (map) s.bind(1, *map);
    while (s.step()) out["bookmarks"].push_back(bookmark_row(s));
    if (!s.ok()) return db_error(db_, "reading the bookmarks");
  }
  {
    const std::string sql =
        std::string("SELECT ") + kEntryColumns + " FROM entry_marks" + where + " ORDER BY map_id, kind, key";
    Statement s(db_, sql.c_str());
    if (map) s.bind(1, *map);
    while (s.step()) out["entries"].push_back(entry_row(s));
    if (!s.ok()) return db_error(db_, "reading the marks");
  }
  return out;
}

// Updates when an id is given and inserts when not, then reads the row back within the same
// transaction, so the answer is what was stored. An update replaces the place, scale and title
// together and leaves created_at alone.
Result<Json> PlayerStore::put_bookmark(const Json& bookmark) {
  auto parsed = parse_bookmark(bookmark, "bookmark", false);
  if (!parsed) return Error{parsed.error()};
  const BookmarkIn& b = parsed.value();
  std::lock_guard lock(mutex_);
  const std::int64_t now = clock_();
  Json saved;
  auto done = write([&]() -> Result<bool> {
    std::int64_t id = 0;
    if (b.id) {
      Statement s(db_, "UPDATE bookmarks SET map_id = ?1, x = ?2, y = ?3, scale = ?4, title = ?5, updated_at = ?6"
                       " WHERE id = ?7");
      if (!s.bind(1, b.map).bind(2, b.x).bind(3, b.y).bind(4, b.scale).bind(5, std::string_view(b.title))
               .bind(6, now).bind(7, *b.id).run()) {
        return db_error(db_, "writing a bookmark");
      }
      // SQLite counts a matched row even if its values stay the same, so 0 means the id does not
      // exist. The error makes write() roll back.
      if (sqlite3_changes(db_) == 0) return Error{"no bookmark has id " + std::to_string(*b.id)};
      id = *b.id;
    } else {
      Statement s(db_, "INSERT INTO bookmarks(map_id, x, y, scale, title, created_at, updated_at)"
                       " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)");
      if (!s.bind(1, b.map).bind(2, b.x).bind(3, b.y).bind(4, b.scale).bind(5, std::string_view(b.title))
               .bind(6, now).run()) {
        return db_error(db_, "writing a bookmark");
      }
      id = sqlite3_last_insert_rowid(db_);
    }
    const std::string sql = std::string("SELECT ") + kBookmarkColumns + " FROM bookmarks WHERE id = ?1";
    Statement s(db_, sql.c_str());
    s.bind(1, id);
    if (s.step()) saved = bookmark_row(s);
    if (!s.ok()) return db_error(db_, "reading a bookmark");
    return true;
  });
  if (!done) return Error{done.error()};
  return saved;
}

// Applies a patch: reads the stored mark, or blank values, lays the given fields over it and
// writes the whole row. If a mark is starred and the patch says just done: true, the result is
// starred and done with its note unchanged. Reading and writing share one transaction, so no other
// connection's change can be lost between them.
Result<Json> PlayerStore::put_entry(const Json& patch) {
  auto parsed = parse_entry(patch, "mark", false);
  if (!parsed) return Error{parsed.error()};
  const EntryIn& e = parsed.value();
  std::lock_guard lock(mutex_);
  const std::int64_t now = clock_();
  Json saved = nullptr;
  auto done = write([&]() -> Result<bool> {
    const std::string select = std::string("SELECT ") + kEntryColumns +
                               " FROM entry_marks WHERE map_id = ?1 AND kind = ?2 AND key = ?3";
    Json current{{"starred", false}, {"done", false}, {"note", ""}, {"label", ""}, {"x", nullptr}, {"y", nullptr}};
    std::optional<std::int64_t> created;
    {
      Statement s(db_, select.c_str());
      s.bind(1, e.map).bind(2, std::string_view(e.kind)).bind(3, std::string_view(e.key));
      if (s.step()) {
        current = entry_row(s);
        created = current["createdAt"].get<std::int64_t>();
      }
      if (!s.ok()) return db_error(db_, "reading a mark");
    }
    const bool starred = e.starred.value_or(current["starred"].get<bool>());
    const bool is_done = e.done.value_or(current["done"].get<bool>());
    const std::string note = e.note.value_or(current["note"].get<std::string>());
    const std::string label = e.label.value_or(current["label"].get<std::string>());
    auto coordinate = [&](const std::optional<std::optional<double>>& given, const char* name) {
      // A given null is returned as an empty value and clears the coordinate; a field that was not
      // given falls back to the stored one.
      if (given) return *given;
      return current[name].is_null() ? std::optional<double>() : std::optional<double>(current[name].get<double>());
    };
    const std::optional<double> x = coordinate(e.x, "x");
    const std::optional<double> y = coordinate(e.y, "y");
    // A row exists only while it has a star, a done mark or a note; a label or place does not keep
    // it. The answer is then JSON null, as saved is never filled, and that tells the page the mark
    // is gone. Patching an absent mark with nothing set ends here too and deletes no row.
    if (!starred && !is_done && note.empty()) {
      Statement s(db_, "DELETE FROM entry_marks WHERE map_id = ?1 AND kind = ?2 AND key = ?3");
      if (!s.bind(1, e.map).bind(2, std::string_view(e.kind)).bind(3, std::string_view(e.key)).run()) {
        return db_error(db_, "removing a mark");
      }
      return true;
    }
    Statement s(db_,
                "INSERT INTO entry_marks(map_id, kind, key, starred, done, note, label, x, y, created_at, updated_at)"
                " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)"
                " ON CONFLICT(map_id, kind, key) DO UPDATE SET starred = excluded.starred, done = excluded.done,"
                " note = excluded.note, label = excluded.label, x = excluded.x, y = excluded.y,"
                " updated_at = excluded.updated_at");
    s.bind(1, e.map).bind(2, std::string_view(e.kind)).bind(3, std::string_view(e.key)).bind(4, starred)
        .bind(5, is_done).bind(6, std::string_view(note)).bind(7, std::string_view(label)).bind(8, x).bind(9, y)
        .bind(10, created.value_or(now)).bind(11, now);
    if (!s.run()) return db_error(db_, "writing a mark");
    Statement back(db_, select.c_str());
    back.bind(1, e.map).bind(2, std::string_view(e.kind)).bind(3, std::string_view(e.key));
    if (back.step()) saved = entry_row(back);
    if (!back.ok()) return db_error(db_, "reading a mark");
    return true;
  });
  if (!done) return Error{done.error()};
  return saved;
}

// A missing id is not an error here, unlike in put_bookmark: the call succeeds with false. The
// flag leaves through deleted, because the body's own result only says whether the transaction
// should commit.
Result<bool> PlayerStore::delete_bookmark(std::int64_t id) {
  std::lock_guard lock(mutex_);
  bool deleted = false;
  auto done = write([&]() -> Result<bool> {
    Statement s(db_, "DELETE FROM bookmarks WHERE id = ?1");
    if (!s.bind(1, id).run()) return db_error(db_, "removing a bookmark");
    deleted = sqlite3_changes(db_) > 0;
    return true;
  });
  if (!done) return done;
  return deleted;
}

// Removes the whole row, with its note, star and done mark, whatever they hold. False means there
// was no such mark.
Result<bool> PlayerStore::delete_entry(std::int64_t map, std::string_view kind, std::string_view key) {
  std::lock_guard lock(mutex_);
  bool deleted = false;
  auto done = write([&]() -> Result<bool> {
    Statement s(db_, "DELETE FROM entry_marks WHERE map_id = ?1 AND kind = ?2 AND key = ?3");
    if (!s.bind(1, map).bind(2, kind).bind(3, key).run()) return db_error(db_, "removing a mark");
    deleted = sqlite3_changes(db_) > 0;
    return true;
  });
  if (!done) return done;
  return deleted;
}

Result<Json> PlayerStore::search_notes(std::string_view q, std::int64_t limit) {
  std::lock_guard lock(mutex_);
  if (!db_) return Error{refuse_write().error()};
  Json out{{"bookmarks", Json::array()}, {"entries", Json::array()}};
  // Without this an empty search would become the pattern %%, which matches every row.
  if (q.empty()) return out;
  const std::string pattern = like_pattern(q);
  {
    const std::string sql = std::string("SELECT ") + kEntryColumns +
                            " FROM entry_marks WHERE note LIKE ?1 ESCAPE '\\' ORDER BY updated_at DESC LIMIT ?2";
    Statement s(db_, sql.c_str());
    // The limit holds for each list by itself, so a limit of 20 can give 40 results in all. LIKE
    // ignores case for ASCII letters only.
    s.bind(1, std::string_view(pattern)).bind(2, limit);
    while (s.step()) out["entries"].push_back(entry_row(s));
    if (!s.ok()) return db_error(db_, "searching the notes");
  }
  {
    const std::string sql = std::string("SELECT ") + kBookmarkColumns +
                            " FROM bookmarks WHERE title LIKE ?1 ESCAPE '\\' ORDER BY updated_at DESC LIMIT ?2";
    Statement s(db_, sql.c_str());
    s.bind(1, std::string_view(pattern)).bind(2, limit);
    while (s.step()) out["bookmarks"].push_back(bookmark_row(s));
    if (!s.ok()) return db_error(db_, "searching the bookmarks");
  }
  return out;
}

// --- Export and import ---------------------------------------------------------------------------------

Result<Json> PlayerStore::export_document() {
  std::lock_guard lock(mutex_);
  if (!db_) return Error{refuse_write().error()};
  // import_document accepts "version" 1, so the two must change together if the layout does.
  // "schema" records the database version and is not checked on import.
  Json doc{{"format", "kelvarin-player"},
           {"version", 1},
           {"schema", schema_version_},
           {"exportedAt", clock_()},
           {"settings", Json::object()},
           {"lastPlace", nullptr},
           {"bookmarks", Json::array()},
           {"entries", Json::array()}};
  // One read transaction, so the file is one moment of the database.
  exec(db_, "BEGIN");
  // Once the transaction has begun, returns go through here; one left open would make the BEGIN of
  // the next write fail. The error passed in is built before the COMMIT runs, so its message is
  // still the right one.
  auto finish = [&](Result<Json> result) {
    exec(db_, "COMMIT");
    return result;
  };
  {
    Statement s(db_, "SELECT key, value, updated_at FROM settings ORDER BY key");
    while (s.step()) {
      Json value = Json::parse(s.text(1), nullptr, false);
      // A value that does not parse is left out, so one bad row does not spoil the export.
      if (!value.is_discarded()) doc["settings"][s.text(0)] = Json{{"value", value}, {"updatedAt", s.integer(2)}};
    }
    if (!s.ok()) return finish(db_error(db_, "reading the settings"));
  }
  {
    Statement s(db_, "SELECT state, updated_at FROM last_place WHERE id = 1");
    if (s.step()) {
      Json state = Json::parse(s.text(0), nullptr, false);
      if (!state.is_discarded()) doc["lastPlace"] = Json{{"state", state}, {"updatedAt", s.integer(1)}};
    }
    if (!s.ok()) return finish(db_error(db_, "reading the last place"));
  }
  {
    const std::string sql = std::string("SELECT ") + kBookmarkColumns + " FROM bookmarks ORDER BY map_id, id";
    Statement s(db_, sql.c_str());
    while (s.step()) doc["bookmarks"].push_back(bookmark_row(s));
    if (!s.ok()) return finish(db_error(db_, "reading the bookmarks"));
  }
  {
    const std::string sql = std::string("SELECT ") + kEntryColumns + " FROM entry_marks ORDER BY map_id, kind, key";
    Statement s(db_, sql.c_str());
    while (s.step()) doc["entries"].push_back(entry_row(s));
    if (!s.ok()) return finish(db_error(db_, "reading the marks"));
  }
  return finish(doc);
}

Result<ImportCounts> PlayerStore::import_document(const Json& doc, ImportMode mode) {
  // Everything is checked before the database is touched.
  if (!doc.is_object() || !doc.contains("format") || doc["format"] != "kelvarin-player") {
    return Error{"not a Kelvarin player data file (no \"format\": \"kelvarin-player\")"};
  }
  if (!doc.contains("version") || !doc["version"].is_number_integer() || doc["version"].get<std::int64_t>() != 1) {
    return Error{"player data file of an unknown version: " + (doc.contains("version") ? doc["version"].dump() : "none")};
  }
  std::vector<BookmarkIn> bookmarks;
  std::vector<EntryIn> entries;
  std::vector<std::tuple<std::string, std::string, std::int64_t>> settings;
  std::optional<std::pair<std::string, std::int64_t>> last_place;
  if (!doc.contains("bookmarks") || !doc["bookmarks"].is_array()) return Error{"`bookmarks` must be a list"};
  if (!doc.contains("entries") || !doc["entries"].is_array()) return Error{"`entries` must be a list"};
  for (std::size_t i = 0; i < doc["bookmarks"].size(); ++i) {
    // The index goes into the message, so a fault in the fourth bookmark is reported at
    // bookmarks[3]. The first fault ends the import.
    auto b = parse_bookmark(doc["bookmarks"][i], "bookmarks[" + std::to_string(i) + "]", true);
    if (!b) return Error{b.error()};
    bookmarks.push_back(std::move(b).value());
  }
  for (std::size_t i = 0; i < doc["entries"].size(); ++i) {
    auto e = parse_entry(doc["entries"][i], "entries[" + std::to_string(i) + "]", true);
    if (!e) return Error{e.error()};
    entries.push_back(std::move(e).value());
  }
  if (doc.contains("settings") && !doc["settings"].is_null()) {
    if (!doc["settings"].is_object()) return Error{"`settings` must be an object"};
    for (const auto& [key, item] : doc["settings"].items()) {
      const std::string where = "settings." + key;
      auto checked = check_setting_key(key);
      if (!checked) return Error{where + ": " + checked.error()};
      if (!item.is_object() || !item.contains("value")) return Error{where + ": must be {value, updatedAt}"};
      auto updated = int_field(item, where, "updatedAt");
      if (!updated) return Error{updated.error()};
      // A null value stands for a setting that is not stored, as in put_setting, so there is
      // nothing to write. Its updatedAt has still been checked.
      if (item["value"].is_null()) continue;
      settings.emplace_back(key, item["value"].dump(), updated.value());
    }
  }
  if (doc.contains("lastPlace") && !doc["lastPlace"].is_null()) {
    const Json& lp = doc["lastPlace"];
    if (!lp.is_object() || !lp.contains("state")) return Error{"lastPlace: must be {state, updatedAt}"};
    auto updated = int_field(lp, "lastPlace", "updatedAt");
    if (!updated) return Error{updated.error()};
    last_place.emplace(lp["state"].dump(), updated.value());
  }

  std::lock_guard lock(mutex_);
  ImportCounts counts;
  auto done = write([&]() -> Result<bool> {
    if (mode == ImportMode::replace) {
      // Part of the same transaction as the inserts, so if a later row fails the old data comes
      // back. The last place is not cleared.
      if (!exec(db_, "DELETE FROM bookmarks; DELETE FROM entry_marks; DELETE FROM settings;")) {
        return db_error(db_, "clearing for the import");
      }
    }
    for (const BookmarkIn& b : bookmarks) {
      if (mode == ImportMode::merge) {
        // Bookmarks have no key shared between databases, so a merge calls two the same when map,
        // place, scale and title are all equal. Rows added earlier in this import are seen too: a
        // bookmark listed twice in the file is added once by a merge and twice by a replace.
        Statement same(db_, "SELECT 1 FROM bookmarks WHERE map_id = ?1 AND x = ?2 AND y = ?3 AND scale = ?4"
                            " AND title = ?5");
        same.bind(1, b.map).bind(2, b.x).bind(3, b.y).bind(4, b.scale).bind(5, std::string_view(b.title));
        const bool found = same.step();
        if (!same.ok()) return db_error(db_, "importing a bookmark");
        if (found) continue;
      }
      Statement s(db_, "INSERT INTO bookmarks(map_id, x, y, scale, title, created_at, updated_at)"
                       " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
      if (!s.bind(1, b.map).bind(2, b.x).bind(3, b.y).bind(4, b.scale).bind(5, std::string_view(b.title))
               .bind(6, *b.created).bind(7, *b.updated).run()) {
        return db_error(db_, "importing a bookmark");
      }
      ++counts.bookmarks;
    }
    for (const EntryIn& e : entries) {
      // A newer mark already here is kept (merge); replace started from an empty table.
      Statement s(db_,
                  "INSERT INTO entry_marks(map_id, kind, key, starred, done, note, label, x, y, created_at, updated_at)"
                  " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)"
                  " ON CONFLICT(map_id, kind, key) DO UPDATE SET starred = excluded.starred, done = excluded.done,"
                  " note = excluded.note, label = excluded.label, x = excluded.x, y = excluded.y,"
                  " created_at = excluded.created_at, updated_at = excluded.updated_at"
                  " WHERE excluded.updated_at > entry_marks.updated_at");
      // The optionals are dereferenced without a test because parse_entry was called with whole
      // set. Only the coordinates may be missing, and they are stored as NULL.
      s.bind(1, e.map).bind(2, std::string_view(e.kind)).bind(3, std::string_view(e.key)).bind(4, *e.starred)
          .bind(5, *e.done).bind(6, std::string_view(*e.note)).bind(7, std::string_view(*e.label))
          .bind(8, e.x.value_or(std::nullopt)).bind(9, e.y.value_or(std::nullopt)).bind(10, *e.created)
          .bind(11, *e.updated);
      if (!s.run()) return db_error(db_, "importing a mark");
      // The count is 0 when the WHERE clause refuses the update. With a stored time of 500, an
      // imported 500 changes nothing and adds 0, while 501 replaces the row and adds 1.
      counts.entries += sqlite3_changes(db_);
    }
    for (const auto& [key, value, updated] : settings) {
      Statement s(db_,
                  "INSERT INTO settings(key, value, updated_at) VALUES (?1, ?2, ?3)"
                  " ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at"
                  " WHERE excluded.updated_at > settings.updated_at");
      if (!s.bind(1, std::string_view(key)).bind(2, std::string_view(value)).bind(3, updated).run()) {
        return db_error(db_, "importing a setting");
      }
      counts.settings += sqlite3_changes(db_);
    }
    // The newer-wins rule applies in both modes, since replace leaves this row in place. It has no
    // count of its own in the answer.
    if (last_place) {
      Statement s(db_,
                  "INSERT INTO last_place(id, state, updated_at) VALUES (1, ?1, ?2)"
                  " ON CONFLICT(id) DO UPDATE SET state = excluded.state, updated_at = excluded.updated_at"
                  " WHERE excluded.updated_at > last_place.updated_at");
      if (!s.bind(1, std::string_view(last_place->first)).bind(2, last_place->second).run()) {
        return db_error(db_, "importing the last place");
      }
    }
    return true;
  });
  // The counts were raised inside the transaction, so on a failure they describe rows that were
  // rolled back, and the error is returned instead.
  if (!done) return Error{done.error()};
  return counts;
}

}  // namespace kelvarin::player
