// What one parsed document contributes, before it is merged into the world: flat rows with ids into the
// document's own string pools. Independent of every other document, so it is cached and reused alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/world/string_pool.h"

namespace kelvarin::world {

// Where a document was found and what it was when it was read; a cached chunk is reused only when all
// three still hold.
struct DocumentIdentity {
  std::string rel;   // pack-relative path
  std::string path;  // the file the pack store found
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const DocumentIdentity&) const = default;
};

// A Map index entry, as the page merges it.
struct IndexEntryRow {
  std::int32_t id;
  std::uint32_t name;      // names pool
  std::uint32_t category;  // texts pool
  std::uint8_t record_pack;  // 0: "30", 1: "60" (from pk)
  std::uint8_t pad[3];
};

struct NpcRow {
  std::uint32_t name;
  std::int32_t x, y;
  std::uint32_t icon;  // icons pool, kNoString: none
};
struct EncounterZoneRow {
  std::int32_t x1, y1, x2, y2;
  std::uint32_t pet;
  std::uint32_t monster_end;  // into monsters
};
struct MonsterRow {
  std::uint32_t name;
  std::int32_t lv1, lv2;
  std::uint32_t icon;
};
struct GatherZoneRow {
  std::uint32_t kind;  // names pool: searched
  std::int32_t x1, y1, x2, y2;
  std::uint32_t item_end;  // into items
};
struct ItemRow {
  std::uint32_t name;
  std::uint32_t icon;
};
struct DungeonRow {
  std::uint32_t name;
  std::int32_t x, y;
  std::uint32_t floors;  // texts pool
  std::uint32_t tn;      // texts pool, kNoString: none
  std::int32_t to;
  std::uint32_t opens;  // has set and `to` given
};
// A gate whose destination can be opened.
struct GateRow {
  std::uint32_t name;  // texts pool
  std::int32_t x, y;
  std::int32_t to;
  std::int32_t tx, ty;
};

// One Map detail record; the *_end members are cumulative ends into the chunk's row arrays.
struct RecordRow {
  std::int32_t id;
  std::uint32_t name;      // names pool
  std::uint32_t category;  // texts pool
  std::uint32_t npc_end, enc_end, gath_end, dung_end, gate_end;
};

struct DocumentChunk {
  enum class Type : std::uint8_t { Index, Bucket };
  Type type = Type::Bucket;
  std::uint8_t pack = 0;     // 0: "30", 1: "60"
  std::int32_t bucket = -1;  // Bucket documents
  DocumentIdentity identity;
  bool skipped = false;  // could not be found, read or parsed: only its identity is kept
  StringPool names;  // searched: map, NPC, monster, item, dungeon names and gathering kinds
  StringPool texts;  // shown only: categories, floors, gate names
  StringPool icons;  // asset paths of sprites and icons
  Vec<IndexEntryRow> index;
  Vec<RecordRow> records;
  Vec<NpcRow> npcs;
  Vec<EncounterZoneRow> enc;
  Vec<MonsterRow> monsters;
  Vec<GatherZoneRow> gath;
  Vec<ItemRow> items;
  Vec<DungeonRow> dung;
  Vec<GateRow> gates;
  // Not stored: the names' local ids sorted into the merge's hash parts, made by the thread that parsed
  // the document so that the merge's threads each walk only their own part (see split_names_by_part).
  std::vector<Vec<std::uint32_t>> names_by_part;
};

}  // namespace kelvarin::world
