// The world index: every Bucket document of both packs in one compact, searchable index, with routes
// through the gates. Built in the background on threads of its own; kept on disk between runs.
//
// Bridge commands (the page calls them through window.__KELVARIN__.invoke; every answer is JSON text):
//
//   world_status   args: none (any object; members are ignored)
//     -> {"state": "building"|"ready"|"failed", "done": 37, "total": 150, "skipped": 0}
//        done/total/skipped count Bucket documents; total is 0 until both Pack index documents are read.
//        "failed" (nothing could be indexed: pack "30"'s index document could not be read, which stops the
//        page's boot too) adds "message": "...". Warm starts from the cache are "ready" at once.
//        The first call of any world_* command starts the build: the page makes its first world_status
//        call once its first map is painted, so the build never competes with start-up.
//
//   world_search   args: {"q": string, "limit"?: integer 1..1000 (default 200)}
//     -> {"total": 1234, "results": [Result, ...], "partial"?: true}
//        q is trimmed (JavaScript's white space) and lower-cased as String.prototype.toLowerCase does; an
//        empty q gives {"total": 0, "results": []}. Results are ranked: exact name, then prefix, then
//        substring; within a rank by kind (map, npc, monster, item, dungeon), then map id, then the order
//        of the documents. total counts every match; results holds the first `limit`.
//        "partial": true while the index is still building: the answer comes from a snapshot of the
//        documents read so far, merged in the background at most every 300 ms, so the first partial
//        answers may be empty; a query never waits for a merge.
//
//     Result (members in this order; optional ones are absent, never null):
//       {"kind": "map"|"npc"|"monster"|"item"|"dungeon",
//        "name": "洞穴蝙蝠",                          // the matched record's own name (text, never markup)
//        "match": "exact"|"prefix"|"substring",
//        "map": {"id": 1000, "name": "青岚镇", "pack": "30"},   // the map it is on (itself, for kind map)
//        "at": {"x": 136, "y": 109},                  // the point, or the zone's centre (rounded down);
//                                                     // absent for kind map
//        "zone"?: {"x1": 135, "y1": 108, "x2": 137, "y2": 110},   // monster and item only
//        "detail": "Lv.3-5",                          // the line shown under the name, see below
//        "icon"?: "pack30/icon/mon_01.png",           // asset path, when the record has one
//        ...kind-specific members:
//          map:     "category": "村镇"
//          monster: "lv1": 3, "lv2": 5, "pet": true   (pet: the zone has a level-1 pet)
//          item:    "gather": "采药"                  (the zone's kind `t`)
//          dungeon: "floors": "B1-B11", "tn"?: "…", "to"?: 1030   (to: only when it can be opened)
//       }
//       detail: map "{c}"; npc ""; monster "Lv.{lv1}" or "Lv.{lv1}-{lv2}", plus " · 1级宠" for a pet zone;
//               item "{t}"; dungeon "{fl}", plus " → {tn}" when tn is present.
//       Texts are bounded: every name, detail and other text member (a hit's, its map's, a route step's)
//       is cut to its first 256 characters (code points) with "…" added; an icon path above 4096 bytes is
//       left out. Matching and ranking use the whole name.
//       Gathering zones are found by their kind too: such a result has kind "item", "name" the kind `t`
//       ("钓鱼"), "detail" the zone's items joined by "、" and the first item's icon. A map matches by its
//       name or by its id in decimal (the better rank counts, the map is listed once).
//
//   world_route    args: {"from": integer map id, "to": integer map id}
//     -> {"steps": [Step, ...], "partial"?: true}     a route; [] when from == to
//     -> {"unreachable": true, "partial"?: true}      no way through openable gates (or an unknown map)
//        Fewest steps first, then the shortest walk (game-coordinate Euclidean distance from where one
//        arrives on a map to the gate taken next), then the gates' fixed order (map id, then document order).
//     Step:
//       {"map": {"id": 1000, "name": "青岚镇", "pack": "30"},   // where the step starts
//        "via": "gate"|"dungeon",
//        "gate": {"name": "青岚原野", "x": 137, "y": 101},     // the Warp's name, or the dungeon's `n`
//        "to": {"id": 1001, "name": "青岚原野", "pack": "30"},
//        "tx": 24, "ty": 73}                                     // arrival point; absent for a dungeon
//
// Arguments are checked like read_pack_json's: "invalid args `q` for command `world_search`: ...".
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_read.h"

namespace kelvarin::world {

enum class Kind : std::uint8_t { Map, Npc, Monster, Item, Dungeon };
inline constexpr int kKindCount = 5;
const char* kind_name(Kind kind);

enum class MatchRank : std::uint8_t { Exact, Prefix, Substring };

enum class BuildState : std::uint8_t { Building, Ready, Failed };

struct Progress {
  BuildState state = BuildState::Building;
  std::size_t done = 0;
  std::size_t total = 0;
  std::size_t skipped = 0;
  std::size_t parsed = 0;  // documents read and parsed by this build (the rest came from the cache)
  bool warm = false;       // ready straight from the cached index: nothing parsed or merged
  std::string message;     // why it failed
};

struct Point {
  std::int32_t x = 0, y = 0;
};
struct Zone {
  std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  Point centre() const;
};

struct MapRef {
  std::int32_t id = 0;
  std::string name;
  std::string pack;  // "30" or "60": the pack whose Bucket document holds its record
};

struct SearchHit {
  Kind kind = Kind::Map;
  MatchRank match = MatchRank::Substring;
  std::string name;
  MapRef map;
  std::optional<Point> at;
  std::optional<Zone> zone;
  std::string detail;
  std::string icon;
  std::string category;           // map
  std::int32_t lv1 = 0, lv2 = 0;  // monster
  bool pet = false;               // monster
  std::string gather;             // item
  std::string floors, tn;         // dungeon
  std::optional<std::int32_t> to; // dungeon
};

struct SearchAnswer {
  std::size_t total = 0;
  std::vector<SearchHit> results;
  bool partial = false;
};

struct RouteStep {
  MapRef map;
  bool dungeon = false;
  std::string gate_name;
  Point gate;
  MapRef to;
  std::optional<Point> arrive;  // absent for a dungeon entrance
};

struct RouteAnswer {
  bool reachable = false;
  std::vector<RouteStep> steps;
  bool partial = false;
};

inline constexpr std::size_t kDefaultSearchLimit = 200;
inline constexpr std::size_t kMaxSearchLimit = 1000;
// How far into the results a page of them may start: past every result a world can hold.
inline constexpr std::size_t kMaxSearchOffset = 100000000;

// A document found: where, and, from the pack store, the file it opened beneath its root. Without an open
// file (test worlds) the path is opened; with one, only that file is read, never what the path leads to now.
struct LocatedDocument {
  LocatedDocument(std::filesystem::path path, SharedFile file = nullptr, std::error_code open_error = {})
      : path(std::move(path)), file(std::move(file)), open_error(open_error) {}
  std::filesystem::path path;
  SharedFile file;
  std::error_code open_error;  // the store found it but could not open it: never opened again by name
};

// Where the documents come from: the file the page would read for a pack-relative path, or nothing.
using LocateDocument = std::function<std::optional<LocatedDocument>(std::string_view rel)>;

struct WorldOptions {
  LocateDocument locate;
  std::filesystem::path cache_file;  // empty: no cache on disk
  unsigned threads = 0;              // 0: half the hardware threads, at least 1
  bool low_priority = true;          // the build threads run under SCHED_IDLE
  // One line per document that was skipped or had malformed parts; default: standard error.
  std::function<void(std::string_view)> warn;
};

class WorldIndex {
 public:
  explicit WorldIndex(WorldOptions options);
  ~WorldIndex();  // stops a running build and waits for its threads
  WorldIndex(const WorldIndex&) = delete;
  WorldIndex& operator=(const WorldIndex&) = delete;

  // Starts the build in the background; later calls do nothing. Safe from any thread.
  void start();
  // Blocks until the build has finished (ready or failed); for the command line and tests.
  void wait();
  // Blocks until the background work is over, the cache written too.
  void settle();

  Progress progress() const;
  // q as typed; the results from offset on, at most limit (capped at kMaxSearchLimit) of them; total counts
  // them all. Answers from what is indexed so far while building.
  SearchAnswer search(std::string_view q, std::size_t limit = kDefaultSearchLimit,
                      std::size_t offset = 0) const;
  RouteAnswer route(std::int32_t from, std::int32_t to) const;
  // Whether the maps indexed so far include id (for a command line that tells "no such map" from "no way").
  bool has_map(std::int32_t id) const;

  // Bytes held by the finished index (for the memory budget); 0 while building.
  std::size_t memory_bytes() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvarin::world
