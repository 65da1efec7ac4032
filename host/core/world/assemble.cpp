#include "assemble.h"

#include <algorithm>
#include <string>

#include "text_fold.h"

namespace kelvarin::world {

namespace {

constexpr std::int32_t kPack60From = 50000;

struct Listed {
  std::int32_t id;
  const DocumentChunk* chunk;
  std::uint32_t row;
  std::size_t slot;
};

// The merged map index: pack "30"'s entries, then pack "60"'s whose ids were not listed before; within a
// document a repeated id keeps its last entry, as INDEX_BY_ID does.
std::vector<Listed> merged_index(const std::vector<const DocumentChunk*>& index_chunks) {
  std::vector<Listed> merged;
  for (std::size_t slot = 0; slot < index_chunks.size(); ++slot) {
    const DocumentChunk* chunk = index_chunks[slot];
    const std::size_t before = merged.size();
    std::vector<Listed> own;
    for (std::uint32_t row = 0; row < chunk->index.size(); ++row) own.push_back({chunk->index[row].id, chunk, row, slot});
    std::stable_sort(own.begin(), own.end(), [](const Listed& a, const Listed& b) { return a.id < b.id; });
    for (std::size_t i = 0; i < own.size(); ++i) {
      if (i + 1 < own.size() && own[i + 1].id == own[i].id) continue;
      const bool seen = std::binary_search(merged.begin(), merged.begin() + static_cast<std::ptrdiff_t>(before),
                                           own[i], [](const Listed& a, const Listed& b) { return a.id < b.id; });
      if (!seen) merged.push_back(own[i]);
    }
    std::inplace_merge(merged.begin(), merged.begin() + static_cast<std::ptrdiff_t>(before), merged.end(),
                       [](const Listed& a, const Listed& b) { return a.id < b.id; });
  }
  return merged;
}

// Chunk-local string ids to global ones, each translated once.
class Translator {
 public:
  Translator(const StringPool& local, Interner& global) : local_(local), global_(global), ids_(local.size(), kNoString) {}
  std::uint32_t operator()(std::uint32_t id) {
    if (id >= ids_.size()) return kNoString;
    std::uint32_t& slot = ids_[id];
    if (slot == kNoString) slot = global_.intern(local_.get(id));
    return slot;
  }

 private:
  const StringPool& local_;
  Interner& global_;
  std::vector<std::uint32_t> ids_;
};

NameGroups group_by_name(const std::vector<std::uint32_t>& name_of_seq, std::uint32_t name_count) {
  NameGroups groups;
  groups.first.assign(name_count + 1, 0);
  for (std::uint32_t name : name_of_seq) ++groups.first[name + 1];
  for (std::uint32_t n = 0; n < name_count; ++n) groups.first[n + 1] += groups.first[n];
  groups.by_name.resize(name_of_seq.size());
  std::vector<std::uint32_t> next(groups.first.begin(), groups.first.end() - 1);
  for (std::uint32_t seq = 0; seq < name_of_seq.size(); ++seq) groups.by_name[next[name_of_seq[seq]]++] = seq;
  return groups;
}

struct Source {
  const DocumentChunk* chunk;
  std::uint32_t record;
  std::size_t slot;  // into the translators
};

}  // namespace

std::uint8_t PackChoice::operator()(std::int32_t id) const {
  auto it = std::lower_bound(listed.begin(), listed.end(), id, [](const auto& e, std::int32_t key) { return e.first < key; });
  if (it != listed.end() && it->first == id) return it->second;
  return id >= kPack60From ? 1 : 0;
}

PackChoice pack_choice(const std::vector<const DocumentChunk*>& index_chunks) {
  PackChoice choice;
  for (const Listed& e : merged_index(index_chunks)) choice.listed.emplace_back(e.id, e.chunk->index[e.row].record_pack);
  return choice;
}

std::vector<std::pair<std::uint8_t, std::int32_t>> needed_buckets(const std::vector<const DocumentChunk*>& index_chunks) {
  std::vector<std::pair<std::uint8_t, std::int32_t>> out;
  for (const auto& [id, pack] : pack_choice(index_chunks).listed) out.emplace_back(pack, id / 200);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

WorldData assemble(const std::vector<const DocumentChunk*>& index_chunks,
                   const std::vector<const DocumentChunk*>& buckets) {
  const std::vector<Listed> listed = merged_index(index_chunks);
  PackChoice choice;
  for (const Listed& e : listed) choice.listed.emplace_back(e.id, e.chunk->index[e.row].record_pack);

  // Records the page would read: those in the Bucket document of the pack chosen for their id.
  std::vector<std::pair<std::int32_t, Source>> records;
  for (std::size_t b = 0; b < buckets.size(); ++b) {
    const DocumentChunk* chunk = buckets[b];
    for (std::uint32_t r = 0; r < chunk->records.size(); ++r) {
      const std::int32_t id = chunk->records[r].id;
      if (choice(id) == chunk->pack) records.push_back({id, {chunk, r, index_chunks.size() + b}});
    }
  }
  std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  WorldData world;
  Interner names, texts;
  std::vector<Translator> name_tr, text_tr;
  std::vector<const DocumentChunk*> all(index_chunks);
  all.insert(all.end(), buckets.begin(), buckets.end());
  name_tr.reserve(all.size());
  text_tr.reserve(all.size());
  for (const DocumentChunk* chunk : all) {
    name_tr.emplace_back(chunk->names, names);
    text_tr.emplace_back(chunk->texts, texts);
  }

  // Maps: the union of listed ids and records, by id.
  std::vector<Source> map_source;
  {
    std::size_t li = 0, ri = 0;
    while (li < listed.size() || ri < records.size()) {
      const std::int32_t lid = li < listed.size() ? listed[li].id : INT32_MAX;
      const std::int32_t rid = ri < records.size() ? records[ri].first : INT32_MAX;
      const std::int32_t id = std::min(lid, rid);
      MapRow row{};
      row.id = id;
      row.pack = choice(id);
      row.name = kNoString;
      row.category = kNoString;
      Source source{nullptr, 0, 0};
      if (ri < records.size() && rid == id) {
        source = records[ri++].second;
        row.has_record = 1;
        const std::size_t s = source.slot;
        const RecordRow& rec = source.chunk->records[source.record];
        row.name = name_tr[s](rec.name);
        row.category = text_tr[s](rec.category);
      }
      if (li < listed.size() && lid == id) {
        const Listed& e = listed[li++];
        const std::size_t s = e.slot;
        row.name = name_tr[s](e.chunk->index[e.row].name);
        row.category = text_tr[s](e.chunk->index[e.row].category);
      }
      if (row.name == kNoString) row.name = names.intern("");
      if (row.category == kNoString) row.category = texts.intern("");
      world.maps.push_back(row);
      map_source.push_back(source);
    }
  }

  // Rows in map order, ids made global.
  std::vector<std::uint32_t> npc_names, monster_names, item_names, gather_names, dung_names;
  auto push_begin = [](std::vector<std::uint32_t>& v, std::size_t n) { v.push_back(static_cast<std::uint32_t>(n)); };
  std::vector<std::int32_t> edge_to;  // map ids, resolved once every edge is known
  for (std::size_t m = 0; m < world.maps.size(); ++m) {
    push_begin(world.map_npc, world.npcs.size());
    push_begin(world.map_enc, world.enc.size());
    push_begin(world.map_gath, world.gath.size());
    push_begin(world.map_dung, world.dung.size());
    push_begin(world.map_edge, world.edges.size());
    const Source source = map_source[m];
    if (!source.chunk) continue;
    const DocumentChunk& c = *source.chunk;
    const std::size_t s = source.slot;
    Translator& nt = name_tr[s];
    Translator& tt = text_tr[s];
    const RecordRow& rec = c.records[source.record];
    const RecordRow* prev = source.record ? &c.records[source.record - 1] : nullptr;
    for (std::uint32_t i = prev ? prev->npc_end : 0; i < rec.npc_end; ++i) {
      NpcRow row = c.npcs[i];
      row.name = nt(row.name);
      row.icon = tt(row.icon);
      world.npcs.push_back(row);
      npc_names.push_back(row.name);
    }
    for (std::uint32_t z = prev ? prev->enc_end : 0; z < rec.enc_end; ++z) {
      const EncounterZoneRow& zone = c.enc[z];
      world.enc.push_back({zone.x1, zone.y1, zone.x2, zone.y2, zone.pet});
      push_begin(world.enc_monster, world.monsters.size());
      for (std::uint32_t i = z ? c.enc[z - 1].monster_end : 0; i < zone.monster_end; ++i) {
        const MonsterRow& mon = c.monsters[i];
        world.monsters.push_back({mon.lv1, mon.lv2, tt(mon.icon)});
        monster_names.push_back(nt(mon.name));
      }
    }
    for (std::uint32_t z = prev ? prev->gath_end : 0; z < rec.gath_end; ++z) {
      const GatherZoneRow& zone = c.gath[z];
      const std::uint32_t kind = nt(zone.kind);
      world.gath.push_back({kind, zone.x1, zone.y1, zone.x2, zone.y2});
      gather_names.push_back(kind);
      push_begin(world.gath_item, world.items.size());
      for (std::uint32_t i = z ? c.gath[z - 1].item_end : 0; i < zone.item_end; ++i) {
        const ItemRow& item = c.items[i];
        world.items.push_back({nt(item.name), tt(item.icon)});
        item_names.push_back(world.items.back().name);
      }
    }
    for (std::uint32_t i = prev ? prev->dung_end : 0; i < rec.dung_end; ++i) {
      const DungeonRow& d = c.dung[i];
      world.dung.push_back({nt(d.name), d.x, d.y, tt(d.floors), tt(d.tn), d.to, d.opens});
      dung_names.push_back(world.dung.back().name);
    }
    for (std::uint32_t i = prev ? prev->gate_end : 0; i < rec.gate_end; ++i) {
      const GateRow& g = c.gates[i];
      world.edges.push_back({tt(g.name), g.x, g.y, 0, g.tx, g.ty, 0});
      edge_to.push_back(g.to);
    }
    for (std::uint32_t i = prev ? prev->dung_end : 0; i < rec.dung_end; ++i) {
      const DungeonRow& d = c.dung[i];
      if (!d.opens) continue;
      world.edges.push_back({texts.intern(c.names.get(d.name)), d.x, d.y, 0, 0, 0, 1});
      edge_to.push_back(d.to);
    }
  }
  push_begin(world.map_npc, world.npcs.size());
  push_begin(world.map_enc, world.enc.size());
  push_begin(world.map_gath, world.gath.size());
  push_begin(world.map_dung, world.dung.size());
  push_begin(world.enc_monster, world.monsters.size());
  push_begin(world.gath_item, world.items.size());

  // Edges to maps the world does not know lead nowhere: dropped, keeping the per-map ranges right.
  {
    std::vector<Edge> kept;
    std::vector<std::uint32_t> begin;
    std::size_t e = 0;
    for (std::size_t m = 0; m < world.maps.size(); ++m) {
      begin.push_back(static_cast<std::uint32_t>(kept.size()));
      const std::size_t end = m + 1 < world.maps.size() ? world.map_edge[m + 1] : world.edges.size();
      for (; e < end; ++e) {
        const std::int64_t to = world.map_index(edge_to[e]);
        if (to < 0) continue;
        Edge edge = world.edges[e];
        edge.to = static_cast<std::uint32_t>(to);
        kept.push_back(edge);
      }
    }
    begin.push_back(static_cast<std::uint32_t>(kept.size()));
    world.edges = std::move(kept);
    world.map_edge = std::move(begin);
  }
  if (world.maps.empty()) world.map_edge.assign(1, 0);

  // Edges into each map, for the search from the destination backwards.
  world.rev_edge_first.assign(world.maps.size() + 1, 0);
  for (const Edge& edge : world.edges) ++world.rev_edge_first[edge.to + 1];
  for (std::size_t m = 0; m < world.maps.size(); ++m) world.rev_edge_first[m + 1] += world.rev_edge_first[m];
  world.rev_edge_source.resize(world.edges.size());
  {
    std::vector<std::uint32_t> next(world.rev_edge_first.begin(), world.rev_edge_first.end() - 1);
    for (std::uint32_t m = 0; m < world.maps.size(); ++m) {
      for (std::uint32_t e = world.map_edge[m]; e < world.map_edge[m + 1]; ++e) {
        world.rev_edge_source[next[world.edges[e].to]++] = m;
      }
    }
  }

  world.names = names.take();
  world.texts = texts.take();
  const std::uint32_t name_count = world.names.size();
  std::vector<std::uint32_t> map_names;
  for (const MapRow& row : world.maps) map_names.push_back(row.name);
  world.map_groups = group_by_name(map_names, name_count);
  world.npc_groups = group_by_name(npc_names, name_count);
  world.monster_groups = group_by_name(monster_names, name_count);
  world.item_groups = group_by_name(item_names, name_count);
  world.gather_groups = group_by_name(gather_names, name_count);
  world.dung_groups = group_by_name(dung_names, name_count);

  world.key_begin.reserve(name_count + 1);
  for (std::uint32_t n = 0; n < name_count; ++n) {
    world.key_begin.push_back(static_cast<std::uint32_t>(world.keys.size()));
    world.keys += fold_case(world.names.get(n));
    world.keys += '\0';
  }
  world.key_begin.push_back(static_cast<std::uint32_t>(world.keys.size()));
  for (const MapRow& row : world.maps) {
    world.id_key_begin.push_back(static_cast<std::uint32_t>(world.id_keys.size()));
    world.id_keys += std::to_string(row.id);
    world.id_keys += '\0';
  }
  world.id_key_begin.push_back(static_cast<std::uint32_t>(world.id_keys.size()));
  return world;
}

std::size_t WorldData::memory_bytes() const {
  auto v = [](const auto& vec) { return vec.capacity() * sizeof(vec[0]); };
  auto g = [&v](const NameGroups& groups) { return v(groups.first) + v(groups.by_name); };
  return names.memory_bytes() + texts.memory_bytes() + keys.capacity() + v(key_begin) + id_keys.capacity() +
         v(id_key_begin) + v(maps) + v(map_npc) + v(map_enc) + v(map_gath) + v(map_dung) + v(map_edge) + v(npcs) +
         v(enc) + v(enc_monster) + v(monsters) + v(gath) + v(gath_item) + v(items) + v(dung) + v(edges) +
         v(rev_edge_first) + v(rev_edge_source) + g(map_groups) + g(npc_groups) + g(monster_groups) +
         g(item_groups) + g(gather_groups) + g(dung_groups);
}

}  // namespace kelvarin::world
