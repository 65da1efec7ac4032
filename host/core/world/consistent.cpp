// Checks of data read back from the cache: offsets that rise and stay inside, ids that name something.
#include "core/world/serial.h"

namespace kelvarin::world {

namespace {

bool pool_ok(const StringPool& p) {
  // Hashes may be absent altogether, but when present there must be one per string.
  if (!p.hashes.empty() && p.hashes.size() != p.ends.size()) return false;
  std::uint32_t last = 0;
  for (std::uint32_t end : p.ends) {
    if (end < last) return false;
    last = end;
  }
  // The ends never fall, so bounding the last one bounds them all; equal neighbours are allowed.
  return last <= p.bytes.size();
}

// begin has count + 1 rising offsets, the last equal to size.
bool ranges_ok(const Vec<std::uint32_t>& begin, std::size_t count, std::size_t size) {
  // The size test comes first so that front() and back() never touch an empty array: count + 1 is
  // at least 1.
  if (begin.size() != count + 1 || begin.front() != 0 || begin.back() != size) return false;
  // Needed besides the end tests: with count 2 and size 5, {0, 6, 5} passes those and fails here,
  // while {0, 3, 5} passes both.
  for (std::size_t i = 0; i + 1 < begin.size(); ++i) {
    if (begin[i] > begin[i + 1]) return false;
  }
  return true;
}

// The seqs inside are not walked here (millions of them, and the section's hashes already vouch for
// them): search checks each one against its array where it uses it.
bool groups_ok(const NameGroups& g, std::uint32_t names, std::size_t rows) {
  // With no rows there is nothing a seq could name, so the list must be empty.
  return ranges_ok(g.first, names, g.by_name.size()) && (rows > 0 || g.by_name.empty());
}

// Rising cumulative ends, none past size.
template <class Row, class End>
bool ends_ok(const Vec<Row>& rows, End end, std::size_t size) {
  std::uint32_t last = 0;
  for (const Row& row : rows) {
    const std::uint32_t e = end(row);
    if (e < last || e > size) return false;
    last = e;
  }
  // Unlike ranges_ok, the last end may stay below size: ends 2, 2, 5 pass for 6 rows and fail for
  // 4.
  return true;
}

}  // namespace

// The order matters: the offset arrays are proved in range before the loops use them as indexes.
bool consistent(const WorldData& w) {
  const std::uint32_t names = w.names.size();
  const std::size_t maps = w.maps.size();
  if (!pool_ok(w.names) || !pool_ok(w.texts) || !pool_ok(w.icons)) return false;
  if (!ranges_ok(w.key_begin, names, w.keys.size()) || !ranges_ok(w.id_key_begin, maps, w.id_keys.size())) return false;
  for (std::uint32_t n = 0; n < names; ++n) {
    // Each key must hold at least its terminating NUL, so a reader that stops at NUL stays inside
    // it. With key_begin {0, 4, 7}, keys[3] and keys[6] must be NUL.
    if (w.key_begin[n + 1] == w.key_begin[n] || w.keys[w.key_begin[n + 1] - 1] != '\0') return false;
  }
  for (std::size_t m = 0; m < maps; ++m) {
    if (w.id_key_begin[m + 1] == w.id_key_begin[m] || w.id_keys[w.id_key_begin[m + 1] - 1] != '\0') return false;
    // Ids rise strictly, so a duplicate id is refused as well as a wrong order.
    if (m && w.maps[m - 1].id >= w.maps[m].id) return false;
  }
  // Two levels are checked here: maps own ranges of zones, and each zone in turn owns a range of
  // monsters or items, so those counts are enc.size() and gath.size().
  if (!ranges_ok(w.map_npc, maps, w.npcs.size()) || !ranges_ok(w.map_enc, maps, w.enc.size()) ||
      !ranges_ok(w.map_gath, maps, w.gath.size()) || !ranges_ok(w.map_dung, maps, w.dung.size()) ||
      !ranges_ok(w.map_edge, maps, w.edges.size()) || !ranges_ok(w.enc_monster, w.enc.size(), w.monsters.size()) ||
      !ranges_ok(w.gath_item, w.gath.size(), w.items.size()) ||
      !ranges_ok(w.rev_edge_first, maps, w.rev_edge_source.size())) {
    return false;
  }
  // Edge ends are positions in maps, not map ids; with no maps, a single edge is enough to fail.
  for (const Edge& e : w.edges) {
    if (e.to >= maps) return false;
  }
  for (std::uint32_t source : w.rev_edge_source) {
    if (source >= maps) return false;
  }
  return groups_ok(w.map_groups, names, maps) && groups_ok(w.npc_groups, names, w.npcs.size()) &&
         groups_ok(w.monster_groups, names, w.monsters.size()) && groups_ok(w.item_groups, names, w.items.size()) &&
         groups_ok(w.gather_groups, names, w.gath.size()) && groups_ok(w.dung_groups, names, w.dung.size());
}

bool consistent(const DocumentChunk& c) {
  if (!pool_ok(c.names) || !pool_ok(c.texts) || !pool_ok(c.icons)) return false;
  // Records and zones store only cumulative ends, each row starting where the previous one
  // stopped, so a falling end would give a negative length. A chunk without rows passes.
  return ends_ok(c.records, [](const RecordRow& r) { return r.npc_end; }, c.npcs.size()) &&
         ends_ok(c.records, [](const RecordRow& r) { return r.enc_end; }, c.enc.size()) &&
         ends_ok(c.records, [](const RecordRow& r) { return r.gath_end; }, c.gath.size()) &&
         ends_ok(c.records, [](const RecordRow& r) { return r.dung_end; }, c.dung.size()) &&
         ends_ok(c.records, [](const RecordRow& r) { return r.gate_end; }, c.gates.size()) &&
         ends_ok(c.enc, [](const EncounterZoneRow& z) { return z.monster_end; }, c.monsters.size()) &&
         ends_ok(c.gath, [](const GatherZoneRow& z) { return z.item_end; }, c.items.size());
}

}  // namespace kelvarin::world
