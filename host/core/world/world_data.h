// The assembled world index: every array flat and of plain rows, so that it is written to and read from
// the cache as it lies in memory.
//
// Order: maps by id. Every per-map array (npcs, zones, dungeons) is in map order and, within a map, in
// document order; a row's place in it (its "seq") is the fixed order that breaks ties. The groups hold
// seqs by name id (CSR: by_name[first[n] .. first[n + 1]]), each group in seq order.
//
// NPCs and monsters, the bulk of a world, are packed into 6 bytes: coordinates or levels as 16-bit
// numbers and a 16-bit icon slot. A row whose numbers do not fit is marked kWide and kept whole, by seq,
// in a small table beside it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/world/document_chunk.h"
#include "core/world/flat_vector.h"
#include "core/world/string_pool.h"

namespace kelvarin::world {

inline constexpr std::uint16_t kNoIcon = 0xFFFF;
inline constexpr std::int16_t kWide = INT16_MIN;

struct MapRow {
  std::int32_t id;
  std::uint32_t name;      // names pool
  std::uint32_t category;  // texts pool
  std::uint8_t pack;       // whose Bucket document holds the record
  std::uint8_t has_record;
  std::uint8_t pad[2];
};

// An NPC's point or a monster's levels, and its icon slot.
struct PackedPair {
  std::int16_t a, b;
  std::uint16_t icon;
};
// The same, whole: for rows marked kWide and for reading.
struct FullPair {
  std::int32_t a, b;
  std::uint32_t icon;  // icons pool, kNoString: none
};
struct WideRow {
  std::uint32_t seq;
  FullPair full;
};

struct EncZone {
  std::int32_t x1, y1, x2, y2;
  std::uint32_t pet;
};
struct GatherZone {
  std::uint32_t kind;  // names pool
  std::int32_t x1, y1, x2, y2;
};
struct ItemInfo {
  std::uint32_t name;
  std::uint32_t icon;  // icons pool
};
struct DungeonInfo {
  std::uint32_t name;
  std::int32_t x, y;
  std::uint32_t floors, tn;  // texts pool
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

struct NameGroups {
  Vec<std::uint32_t> first;    // names.size() + 1
  Vec<std::uint32_t> by_name;  // seqs
};

struct WorldData {
  StringPool names, texts, icons;
  Vec<char> keys;                  // the lower-cased names, each followed by a NUL
  Vec<std::uint32_t> key_begin;    // names.size() + 1 offsets into keys
  Vec<char> id_keys;               // map ids in decimal, each followed by a NUL
  Vec<std::uint32_t> id_key_begin;

  Vec<MapRow> maps;
  // Per-map ranges (maps.size() + 1 each) into the seq-ordered arrays below.
  Vec<std::uint32_t> map_npc, map_enc, map_gath, map_dung, map_edge;

  Vec<PackedPair> npcs;  // x, y
  Vec<WideRow> wide_npcs;
  Vec<EncZone> enc;
  Vec<std::uint32_t> enc_monster;  // enc.size() + 1
  Vec<PackedPair> monsters;        // lv1, lv2
  Vec<WideRow> wide_monsters;
  Vec<GatherZone> gath;
  Vec<std::uint32_t> gath_item;  // gath.size() + 1
  Vec<ItemInfo> items;
  Vec<DungeonInfo> dung;
  Vec<Edge> edges;                     // by source map (map_edge)
  Vec<std::uint32_t> rev_edge_first;   // maps.size() + 1: edges into each map
  Vec<std::uint32_t> rev_edge_source;  // source map of each such edge

  NameGroups map_groups, npc_groups, monster_groups, item_groups, gather_groups, dung_groups;

  // The map index of a map id, or -1.
  std::int64_t map_index(std::int32_t id) const {
    auto it = std::lower_bound(maps.begin(), maps.end(), id,
                               [](const MapRow& row, std::int32_t key) { return row.id < key; });
    return it != maps.end() && it->id == id ? it - maps.begin() : -1;
  }
  FullPair npc(std::uint32_t seq) const { return unpack(npcs, wide_npcs, seq); }
  FullPair monster(std::uint32_t seq) const { return unpack(monsters, wide_monsters, seq); }
  std::size_t memory_bytes() const;

  // A packed row, or kWide (and false) when its numbers need the wide table.
  static bool pack(const FullPair& full, PackedPair& packed);

 private:
  static FullPair unpack(const Vec<PackedPair>& rows, const Vec<WideRow>& wide, std::uint32_t seq);
};

// The range owner of a seq: the i with begin[i] <= seq < begin[i + 1].
inline std::uint32_t owner_of(const Vec<std::uint32_t>& begin, std::uint32_t seq) {
  auto it = std::upper_bound(begin.begin(), begin.end(), seq);
  return static_cast<std::uint32_t>(it - begin.begin() - 1);
}

}  // namespace kelvarin::world
