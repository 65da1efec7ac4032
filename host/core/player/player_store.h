// The player's own layer over the maps: the last place, settings, bookmarks and per-entry marks (starred,
// note, done), kept in one SQLite database in the data folder. GTK/WebKit/GLib-free.
//
// The database is checked when opened: a file that is not SQLite, fails the quick check or lacks a table
// is moved aside (player.sqlite3.damaged-<UTC time>, its -wal and -shm beside it) and a new one is made; a
// database of a newer schema than this program knows is opened read-only. Either leaves a notice. Every
// write is one transaction, in WAL mode with synchronous=NORMAL, so a commit costs no fsync; the WAL is
// copied back into the database by checkpoint(), which callers run off the main thread when due.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

struct sqlite3;

namespace kelvarin::player {

using Json = nlohmann::ordered_json;

inline constexpr int kSchemaVersion = 2;
inline constexpr const char* kDatabaseName = "player.sqlite3";
// Settings the page reads before the player has set them.
inline constexpr const char* kResumeOnStart = "resumeOnStart";

// What opening the database found, for the page to show. kind: "damaged" (moved aside to path and a new
// database made), "newer" (a newer schema: read-only), "unavailable" (could not be opened or made: every
// command fails with message).
struct Notice {
  std::string kind;
  std::string message;
  std::string path;
};

enum class ImportMode { merge, replace };

struct ImportCounts {
  std::int64_t bookmarks = 0;
  std::int64_t entries = 0;
  std::int64_t settings = 0;
};

// Milliseconds since the epoch; tests hand in their own clock.
using Clock = std::function<std::int64_t()>;
std::int64_t system_clock_ms();

class PlayerStore {
 public:
  // Never fails: what went wrong is in notices(), and an unavailable store answers every call with an error.
  static std::unique_ptr<PlayerStore> open(const std::filesystem::path& dir, Clock clock = system_clock_ms);
  ~PlayerStore();
  PlayerStore(const PlayerStore&) = delete;
  PlayerStore& operator=(const PlayerStore&) = delete;

  const std::vector<Notice>& notices() const { return notices_; }
  bool available() const { return db_ != nullptr; }
  bool writable() const { return db_ != nullptr && !read_only_; }
  const std::filesystem::path& path() const { return path_; }
  int schema_version() const { return schema_version_; }

  // {"state": <the page's JSON>|null, "updatedAt": ms|null}
  Result<Json> last_place();
  // state: any JSON value, stored as given; answers its updatedAt.
  Result<std::int64_t> put_last_place(const Json& state);

  // The value set for key, else its default (resumeOnStart: false), else null.
  Result<Json> setting(std::string_view key);
  Result<Json> settings();
  // A null value removes the key.
  Result<bool> put_setting(std::string_view key, const Json& value);

  // Bookmarks and entry marks of one map, or of all maps; objects as docs/player-data.md shows.
  Result<Json> marks(std::optional<std::int64_t> map);
  // {id?, map, x, y, scale, title}: without id a new bookmark, with one an update of it.
  Result<Json> put_bookmark(const Json& bookmark);
  // {map, kind, key, starred?, done?, note?, label?, x?, y?}: fields left out keep their value. A mark left
  // with nothing (not starred, not done, no note) is removed, and the answer is null.
  Result<Json> put_entry(const Json& patch);
  Result<bool> delete_bookmark(std::int64_t id);
  Result<bool> delete_entry(std::int64_t map, std::string_view kind, std::string_view key);
  // Entries whose note and bookmarks whose title contain q (ASCII letters without regard to case; % and _
  // are plain characters).
  Result<Json> search_notes(std::string_view q, std::int64_t limit);

  // Everything, as the export file holds it.
  Result<Json> export_document();
  // Checks the whole document before touching the database; a bad one changes nothing. merge: an entry or
  // setting already here is replaced only by a newer one (updatedAt), a bookmark already here (same map,
  // place, scale and title) is not added twice; replace: the marks and settings are the file's alone.
  Result<ImportCounts> import_document(const Json& document, ImportMode mode);

  // True once when the WAL has grown enough to be worth copying back, until checkpoint() has run; the caller
  // then runs checkpoint(), which may be on any thread beside the other calls (it has a connection of its own).
  bool claim_checkpoint();
  void checkpoint();

 private:
  static constexpr int kCheckpointFrames = 256;

  PlayerStore(std::filesystem::path path, Clock clock);
  void open_checked();
  Result<bool> write(const std::function<Result<bool>()>& body);
  Result<bool> refuse_write() const;
  static int on_wal(void* self, sqlite3* db, const char* name, int frames);

  std::filesystem::path path_;
  Clock clock_;
  sqlite3* db_ = nullptr;
  bool read_only_ = false;
  int schema_version_ = 0;
  std::vector<Notice> notices_;
  std::mutex mutex_;  // one call at a time on db_
  std::mutex checkpoint_mutex_;
  std::atomic<int> wal_frames_{0};
  std::atomic<bool> checkpoint_claimed_{false};
};

}  // namespace kelvarin::player
