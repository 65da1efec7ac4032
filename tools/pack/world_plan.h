// The plan of the world before any ground is laid: which maps exist, what they are, and which gates join
// them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "world_model.h"

namespace kelvarin::pack {

struct DungeonPlan {
  std::optional<int> to;
  bool has = false;
  bool with_bottom_name = false;
};

struct MapPlan {
  int id = 0;
  int slot = 0;         // the pack whose index lists the map
  int record_slot = 0;  // the pack whose Bucket documents hold its record
  MapKind kind = MapKind::Field;
  std::string name, category;
  std::optional<std::vector<std::string>> tags;
  int width = 20, height = 20;
  double scale = 1.0;  // picture pixels per projected pixel
  bool webp = false;
  bool pooled = false;  // shares a picture from the pool
  std::optional<std::string> bgm, bgmn;
  int level = 1;
  int npcs = 0;
  std::vector<int> zone_sizes;  // monsters per encounter zone
  bool lv1_zone = false;        // one zone holds the level-1 pet
  std::vector<std::string> gathering;
  std::vector<DungeonPlan> dungeons;
  // Texts that must appear on this map (markup characters for the escaping tests).
  std::vector<std::string> extra_npcs, extra_monsters, extra_items;
  std::optional<std::string> dungeon_floor_text;
};

struct LinkPlan {
  int a = 0;
  SpotKind a_kind = SpotKind::Exit;
  int b = 0;
  SpotKind b_kind = SpotKind::Exit;
};

// A gate towards a map that has no record: shown, not passable.
struct DeadGatePlan {
  int map = 0;
  SpotKind kind = SpotKind::Exit;
  int to = 0;
  std::string name;
  std::optional<std::string> pk;
};

struct WorldPlan {
  std::vector<MapPlan> maps;
  std::vector<LinkPlan> links;
  std::vector<DeadGatePlan> dead_gates;
  std::vector<int> self_links;  // maps with a pair of teleport stones joined to each other
  int shared_id = 0;            // listed by both packs' indexes, with a record in each
  std::string shared_name_60;
  std::vector<Track> tracks;
};

WorldPlan plan_world(const WorldOptions& options);

}  // namespace kelvarin::pack
