// The assembled world index: every array flat and of plain rows, so that it is written to and read from
// the cache as it lies in memory.
//
// Order: maps by id. Every per-map array (npcs, zones, dungeons) is in map order and, within a map, in
// document order; a row's place in it (its "seq") is the fixed order that breaks ties. The *_by_name
// arrays hold seqs grouped by name id (CSR through the *_first arrays), each group in seq order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "document_chunk.h"
#include "string_pool.h"

namespace kelvarin::world {

struct MapRow {
  std::int32_t id;
  std::uint32_t name;      // names pool
  std::uint32_t category;  // texts pool
  std::uint8_t pack;       // whose Bucket document holds the record
  std::uint8_t has_record;
  std::uint8_t pad[2];
};

struct EncZone {
  std::int32_t x1, y1, x2, y2;
  std::uint32_t pet;
};
struct MonsterInfo {
  std::int32_t lv1, lv2;
  std::uint32_t icon;
};
struct GatherZone {
  std::uint32_t kind;  // names pool
  std::int32_t x1, y1, x2, y2;
};
struct ItemInfo {
  std::uint32_t name;
  std::uint32_t icon;
};
struct DungeonInfo {
  std::uint32_t name;
  std::int32_t x, y;
  std::uint32_t floors, tn;
  std::int32_t to;
  std::uint32_t opens;
};
// An edge of the route graph: a gate (arrival point known) or an openable dungeon entrance.
struct Edge {
  std::uint32_t name;  // texts pool (gate) or names pool (dungeon)
  std::int32_t x, y;
  std::uint32_t to;  // map index
  std::int32_t tx, ty;
  std::uint32_t dungeon;
};

// Searchable things of one kind: seqs grouped by name (by_name[first[n] .. first[n+1]]).
struct NameGroups {
  std::vector<std::uint32_t> first;    // names.size() + 1
  std::vector<std::uint32_t> by_name;  // seqs
};

struct WorldData {
  StringPool names;
  StringPool texts;
  std::string keys;                      // the lower-cased names, each followed by a NUL
  std::vector<std::uint32_t> key_begin;  // names.size() + 1 offsets into keys
  std::string id_keys;                   // map ids in decimal, each followed by a NUL
  std::vector<std::uint32_t> id_key_begin;

  std::vector<MapRow> maps;
  // Per-map ranges (maps.size() + 1 each) into the seq-ordered arrays below.
  std::vector<std::uint32_t> map_npc, map_enc, map_gath, map_dung, map_edge;

  std::vector<NpcRow> npcs;  // by seq
  std::vector<EncZone> enc;
  std::vector<std::uint32_t> enc_monster;  // enc.size() + 1
  std::vector<MonsterInfo> monsters;       // by seq
  std::vector<GatherZone> gath;
  std::vector<std::uint32_t> gath_item;  // gath.size() + 1
  std::vector<ItemInfo> items;           // by seq
  std::vector<DungeonInfo> dung;         // by seq
  std::vector<Edge> edges;               // by source map (map_edge)
  std::vector<std::uint32_t> rev_edge_first;  // maps.size() + 1: edges into each map
  std::vector<std::uint32_t> rev_edge_source;  // source map of each such edge

  NameGroups map_groups, npc_groups, monster_groups, item_groups, gather_groups, dung_groups;

  // The map index of a map id, or -1.
  std::int64_t map_index(std::int32_t id) const {
    auto it = std::lower_bound(maps.begin(), maps.end(), id,
                               [](const MapRow& row, std::int32_t key) { return row.id < key; });
    return it != maps.end() && it->id == id ? it - maps.begin() : -1;
  }
  std::size_t memory_bytes() const;
};

// The range owner of a seq: the i with begin[i] <= seq < begin[i + 1].
inline std::uint32_t owner_of(const std::vector<std::uint32_t>& begin, std::uint32_t seq) {
  auto it = std::upper_bound(begin.begin(), begin.end(), seq);
  return static_cast<std::uint32_t>(it - begin.begin() - 1);
}

}  // namespace kelvarin::world
