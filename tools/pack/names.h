// Invented Chinese names for the demo world's places, people, monsters and things.
#pragma once

#include <string>
#include <vector>

#include "map_layout.h"
#include "prng.h"

namespace kelvarin::pack {

std::string place_name(Rng& rng, MapKind kind, int slot);
std::string shop_name(Rng& rng);
std::string npc_name(Rng& rng, MapKind kind);

struct MonsterKind {
  const char* name;
  int icon;  // -1: none
};
const std::vector<MonsterKind>& monster_kinds(int slot);
// The level-1 pet of each world.
const MonsterKind& level_one_pet(int slot);

struct ItemKind {
  const char* name;
  int icon;
};
// Gathering kinds: "采药", "伐木", "钓鱼", "采矿".
const std::vector<ItemKind>& gather_items(const std::string& kind);

std::string dungeon_name(Rng& rng, int slot);
std::string dungeon_floors(Rng& rng);

}  // namespace kelvarin::pack
