// What the document pass learns about each pack, for the checks that look across documents.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelvarin::pack {

struct GamePoint {
  std::int64_t x = 0, y = 0;
};

// The picture's rectangle in projected pixels: docs/pack-format.md#projection.
struct Frame {
  double mx = 0, my = 0, cw = 0, ch = 0;
  bool contains(GamePoint p) const {
    double px = static_cast<double>(p.x + p.y) * 32, py = static_cast<double>(p.y - p.x) * 24;
    return px >= mx && px <= mx + cw && py >= my && py <= my + ch;
  }
};

// Indexes into the five lists an index entry counts: npcs, warps, enc, gath, dung.
inline constexpr std::array<const char*, 5> kCountKeys = {"nc", "wc", "ec", "gc", "dc"};
inline constexpr std::array<const char*, 5> kListKeys = {"npcs", "warps", "enc", "gath", "dung"};
inline constexpr std::array<const char*, 5> kListWords = {"NPC", "Warp", "Encounter zone", "Gathering zone",
                                                          "Dungeon entrance"};

struct EntryFact {
  int slot = 0;       // the index that lists it
  std::string place;  // "index[3]"
  std::int64_t id = 0;
  int target_slot = 0;  // from pk
  bool target_known = true;
  std::array<std::optional<std::int64_t>, 5> counts;
};

struct TrackFact {
  std::string place;  // "bgmList[2].file"
  std::string file;
};

struct LinkFact {
  std::string place;  // of the record element, such as "\"1003\".warps[2]"
  std::optional<std::int64_t> to;
  bool has = false;
  std::optional<GamePoint> at, arrive;
  std::optional<std::string> pk;
};

struct InboundFact {
  std::string place;
  std::int64_t from = 0;
  GamePoint at;
  std::string name;
};

struct RecordFact {
  int slot = 0;
  std::string file;  // "pack30/data/b_5.enc"
  std::string key;   // member name
  std::int64_t id = 0;
  std::string name;
  bool image_ok = false;
  std::string image;
  std::optional<Frame> frame;
  std::array<std::size_t, 5> sizes{};
  std::array<bool, 5> list_ok{};
  std::vector<LinkFact> warps, dungeons;
  std::vector<InboundFact> inbound;
  std::vector<std::pair<std::string, GamePoint>> points;  // places that must lie on the image
  std::optional<std::string> bgm;
};

struct PackFacts {
  bool present = false;
  bool index_read = false;  // the index document parsed and had an index array
  std::vector<EntryFact> entries;
  std::vector<TrackFact> tracks;
  std::map<int, bool> buckets;  // bucket number -> document read
  std::map<std::int64_t, RecordFact> records;
};

}  // namespace kelvarin::pack
