/*
 * Joins the parsed documents into one WorldData, in which rows lie in flat arrays by map and
 * strings are global ids. A chunk's slot, index documents first and buckets after them, is what
 * turns its local string ids into global ones, so PoolsInOrder and assemble must number the chunks
 * alike. assemble finishes the pools, plans which record and index entry make up each map, and
 * sums the row counts into offsets. Threads can then fill their own stretches of the arrays
 * without locks. Edges, search keys and name groups are built last from those rows.
 */
#include "core/world/assemble.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <string>

#include "core/world/build_threads.h"
#include "core/world/merge_parts.h"
#include "core/pack_format.h"
#include "core/world/text_fold.h"

namespace kelvarin::world {

namespace {

// An entry of the map index, pointing back at its row. slot says in which chunk's numbering the
// row's string ids are.
struct Listed {
  std::int32_t id;
  const DocumentChunk* chunk;
  std::uint32_t row;
  std::size_t slot;  // into the chunk list: index documents first
};

bool by_id(const Listed& a, const Listed& b) { return a.id < b.id; }

// The merged map index: pack "30"'s entries, then pack "60"'s whose ids were not listed before; within a
// document a repeated id keeps its first entry, as the page's list does.
std::vector<Listed> merged_index(const std::vector<const DocumentChunk*>& index_chunks) {
  // With ids 5, 3, 5 in the first document and 3, 9 in the second, the result is 3, 5, 9: the 5 is
  // the first row, and the 3 comes from the first document.
  std::vector<Listed> merged;
  for (std::size_t slot = 0; slot < index_chunks.size(); ++slot) {
    // Index chunks must not be null, unlike the buckets of assemble.
    const DocumentChunk* chunk = index_chunks[slot];
    // The part before this mark stays sorted while new entries are appended behind it, which the
    // binary search below relies on.
    const auto before = static_cast<std::ptrdiff_t>(merged.size());
    std::vector<Listed> own;
    for (std::uint32_t row = 0; row < chunk->index.size(); ++row) own.push_back({chunk->index[row].id, chunk, row, slot});
    // Stable, so that among equal ids the document's first entry comes first and is the one the
    // loop keeps.
    std::stable_sort(own.begin(), own.end(), by_id);
    for (std::size_t i = 0; i < own.size(); ++i) {
      if (i > 0 && own[i - 1].id == own[i].id) continue;
      if (!std::binary_search(merged.begin(), merged.begin() + before, own[i], by_id)) merged.push_back(own[i]);
    }
    // Both stretches are sorted, so merging them restores the order for the next document.
    std::inplace_merge(merged.begin(), merged.begin() + before, merged.end(), by_id);
  }
  return merged;
}

// A record row in a bucket, with the slot that translates its string ids.
struct Record {
  std::int32_t id;
  const DocumentChunk* chunk;
  std::uint32_t row;
  std::size_t slot;
};

// Where each map's rows go, counted before anything is copied.
struct Plan {
  std::int32_t id;
  // Null for a map that has a record but no index entry. It points into assemble's listed vector,
  // which must not change while plans are in use.
  const Listed* listed;
  Record record;  // chunk null: no record
  // Numbers of rows by kind; monster and item are summed over all the map's zones.
  std::uint32_t npc, enc, monster, gath, item, dung;
};

}  // namespace

// Sorts the local name indexes by the part their hash falls in, so that a part's names can be
// visited without testing the others. The split fits only a merge with the same number of parts.
void split_names_by_part(DocumentChunk& chunk, unsigned parts) {
  chunk.names_by_part.assign(std::max(1u, parts), {});
  // Without a hash for each name there is nothing to split by, and names_by_part is left empty.
  if (chunk.names.hashes.size() != chunk.names.size()) return chunk.names_by_part.clear();
  for (std::uint32_t i = 0; i < chunk.names.size(); ++i) {
    chunk.names_by_part[PoolMerge::part_of(chunk.names.hashes[i], std::max(1u, parts))].push_back(i);
  }
}

// The names take one lane per part, the texts and the icons one each: with 4 threads lanes 0 to 3
// are names, 4 is texts and 5 is icons. Zero threads count as one.
PoolsInOrder::PoolsInOrder(std::size_t chunks, unsigned threads)
    : names(chunks, std::max(1u, threads)), texts(chunks, 1), icons(chunks, 1), parts_(std::max(1u, threads)),
      ready_(new std::atomic<bool>[chunks]), lanes_(new Lane[parts_ + 2]) {
  // Relaxed order is enough while the constructing thread alone knows the object.
  for (std::size_t c = 0; c < chunks; ++c) ready_[c].store(false, std::memory_order_relaxed);
}

// A missing document is added as null and must not be left out: lanes take the slots in order, so
// a slot that is not added holds back all those after it.
void PoolsInOrder::add(std::size_t slot, const DocumentChunk* chunk) {
  names.set(slot, chunk ? &chunk->names : nullptr, chunk ? &chunk->names_by_part : nullptr);
  texts.set(slot, chunk ? &chunk->texts : nullptr, nullptr);
  icons.set(slot, chunk ? &chunk->icons : nullptr, nullptr);
  // Pairs with the acquire in run: a lane that sees the flag also sees the pointers set above.
  ready_[slot].store(true, std::memory_order_release);
}

// The caller holds the lane's mutex, which guards own.next. With slots 0, 1 and 3 added, a lane
// interns 0 and 1, stops at 2, and goes on from there at a later call. The order of interning
// therefore does not depend on the order in which documents arrive.
void PoolsInOrder::run(unsigned lane) {
  Lane& own = lanes_[lane];
  while (own.next < names.chunks() && ready_[own.next].load(std::memory_order_acquire)) {
    const std::size_t c = own.next++;
    if (lane < parts_) names.intern_chunk(lane, c);
    else if (lane == parts_) texts.intern_chunk(0, c);
    else icons.intern_chunk(0, c);
  }
}

// Begins at the worker's own lane and wraps round. A lane held by another thread is skipped
// instead of waited for; what is left in it falls to a later call or to finish.
void PoolsInOrder::advance(unsigned worker) {
  for (unsigned k = 0; k < lanes(); ++k) {
    const unsigned lane = (worker + k) % lanes();
    std::unique_lock lock(lanes_[lane].mutex, std::try_to_lock);
    if (lock.owns_lock()) run(lane);
  }
}

// Waits for the lane, unlike advance. It completes the lane only if all slots were added before,
// because run stops at a gap.
void PoolsInOrder::finish(unsigned lane) {
  std::lock_guard lock(lanes_[lane].mutex);
  run(lane);
}

// Needs listed sorted by id, as pack_choice leaves it. An id that no index lists gets its pack
// from the rule in pack_format.
std::uint8_t PackChoice::operator()(std::int32_t id) const {
  auto it = std::lower_bound(listed.begin(), listed.end(), id, [](const auto& e, std::int32_t key) { return e.first < key; });
  if (it != listed.end() && it->first == id) return it->second;
  return static_cast<std::uint8_t>(pack_format::unlisted_pack_slot(id));
}

PackChoice pack_choice(const std::vector<const DocumentChunk*>& index_chunks) {
  PackChoice choice;
  for (const Listed& e : merged_index(index_chunks)) choice.listed.emplace_back(e.id, e.chunk->index[e.row].record_pack);
  return choice;
}

// The documents that hold the listed maps' records, as pairs of pack and bucket. Several ids can
// share a bucket, so the pairs are sorted and repeats dropped.
std::vector<std::pair<std::uint8_t, std::int32_t>> needed_buckets(const std::vector<const DocumentChunk*>& index_chunks) {
  std::vector<std::pair<std::uint8_t, std::int32_t>> out;
  // The range is a member of a temporary; the loop's reference keeps the whole PackChoice alive
  // until the loop ends.
  for (const auto& [id, pack] : pack_choice(index_chunks).listed)
    out.emplace_back(pack, pack_format::bucket_of(id));
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Index chunk i has slot i and bucket b has slot index_chunks.size() + b; pools passed in must
// have been filled with that numbering, null buckets included. Without pools the strings are
// interned here from the start.
WorldData assemble(const std::vector<const DocumentChunk*>& index_chunks,
                   const std::vector<const DocumentChunk*>& buckets, unsigned threads, bool low_priority,
                   PoolsInOrder* pools) {
  threads = std::max(1u, threads);
  // Which maps there are and where their records are: on one of the build's threads while the others
  // finish the string pools, which this does not need.
  std::vector<Listed> listed;
  PackChoice choice;
  std::vector<Plan> plans;
  auto plan_maps = [&] {
    listed = merged_index(index_chunks);
    for (const Listed& e : listed) choice.listed.emplace_back(e.id, e.chunk->index[e.row].record_pack);

    // Records the page would read: those in the Bucket document of the pack chosen for their id.
    std::vector<Record> records;
    for (std::size_t b = 0; b < buckets.size(); ++b) {
      const DocumentChunk* chunk = buckets[b];
      if (!chunk) continue;
      for (std::uint32_t r = 0; r < chunk->records.size(); ++r) {
        const std::int32_t id = chunk->records[r].id;
        // An id found in the buckets of both packs is thus taken from one of them, the pack that
        // choice names.
        if (choice(id) == chunk->pack) records.push_back({id, chunk, r, index_chunks.size() + b});
      }
    }
    std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.id < b.id; });

    // Maps: the union of listed ids and records, by id.
    plans.reserve(std::max(listed.size(), records.size()));
    // Walks both sorted lists together: listed ids 2, 5 and records 5, 7 give the plans 2 (index
    // only), 5 (both) and 7 (record only). INT32_MAX stands for a list that is used up, so map ids
    // must lie below it.
    std::size_t li = 0, ri = 0;
    while (li < listed.size() || ri < records.size()) {
      const std::int32_t lid = li < listed.size() ? listed[li].id : INT32_MAX;
      const std::int32_t rid = ri < records.size() ? records[ri].id : INT32_MAX;
      Plan plan{};
      plan.id = std::min(lid, rid);
      if (rid == plan.id) plan.record = records[ri++];
      if (lid == plan.id) plan.listed = &listed[li++];
      plans.push_back(plan);
    }
  };

  // Strings: three global pools, interned in parallel (what is left of them when they were begun while
  // the documents were parsed).
  std::vector<const DocumentChunk*> all(index_chunks);
  // This order is the slot numbering that the planned records use.
  all.insert(all.end(), buckets.begin(), buckets.end());
  std::unique_ptr<PoolsInOrder> own;
  if (!pools) {
    own = std::make_unique<PoolsInOrder>(all.size(), threads);
    for (std::size_t c = 0; c < all.size(); ++c) own->add(c, all[c]);
    pools = own.get();
  }
  PoolMerge &names = pools->names, &texts = pools->texts, &icons = pools->icons;
  run_on_threads(threads, low_priority, [&](unsigned t) {
    // Deals the lanes out in turn: with 4 threads and 6 lanes, threads 0 and 1 finish two each and
    // threads 2 and 3 one each.
    for (unsigned lane = t; lane < pools->lanes(); lane += threads) pools->finish(lane);
    if (t == threads - 1) plan_maps();  // the last thread has the fewest lanes
  });
  names.finish_offsets();
  texts.finish_offsets();
  icons.finish_offsets();
  // Each chunk's ids made global, and beside that the pools copied out (they are read, not changed).
  WorldData world;
  run_on_threads(threads, low_priority, [&](unsigned t) {
    for (std::size_t c = t; c < all.size(); c += threads) {
      names.globalise(c);
      texts.globalise(c);
      icons.globalise(c);
    }
    if (t == 0) world.names = names.pool();
    // The remainder folds the copies onto the threads there are: with two, thread 0 copies names
    // and icons and thread 1 the texts.
    if (t == 1 % threads) world.texts = texts.pool();
    if (t == 2 % threads) world.icons = icons.pool();
  });
  // The size before the append is the id the empty string gets. Adding it at the end leaves the
  // ids from the merge as they are.
  const std::uint32_t empty_name = static_cast<std::uint32_t>(world.names.size());
  world.names.append("", hash_text(""));  // for maps without any name
  // The same for maps without a category.
  const std::uint32_t empty_text = static_cast<std::uint32_t>(world.texts.size());
  world.texts.append("", hash_text(""));

  // Then, on the build's threads, each map's row and the size of everything it holds; then the running
  // sums that place its rows.
  const std::size_t map_count = plans.size();
  world.maps.resize(map_count);
  run_on_threads(threads, low_priority, [&](unsigned t) {
    // Splits the maps without gap or overlap: 10 maps on 4 threads give 0-2, 2-5, 5-7 and 7-10,
    // the upper end excluded.
    for (std::size_t m = map_count * t / threads; m < map_count * (t + 1) / threads; ++m) {
      Plan& plan = plans[m];
      MapRow& row = world.maps[m];
      row = MapRow{};
      row.id = plan.id;
      row.pack = choice(plan.id);
      row.has_record = plan.record.chunk != nullptr;
      row.name = empty_name;
      row.category = empty_text;
      if (const DocumentChunk* c = plan.record.chunk) {
        const RecordRow& rec = c->records[plan.record.row];
        // The end fields are running totals over the chunk, so a record's rows begin where the
        // previous record's stop and row 0 begins at 0. With npc_end 4 and then 9, the second
        // record has 5 NPCs.
        const RecordRow* prev = plan.record.row ? &c->records[plan.record.row - 1] : nullptr;
        plan.npc = rec.npc_end - (prev ? prev->npc_end : 0);
        plan.enc = rec.enc_end - (prev ? prev->enc_end : 0);
        plan.gath = rec.gath_end - (prev ? prev->gath_end : 0);
        plan.dung = rec.dung_end - (prev ? prev->dung_end : 0);
        // Counts the monsters or items of a run of zones from the zones' own running totals: for
        // ends 3, 3, 8, 10, zones 2 and 3 hold 10 - 3 = 7. The test for an empty run comes first
        // because zone_end - 1 would wrap at 0.
        auto ends = [](std::uint32_t zone_begin, std::uint32_t zone_end, auto end_of) {
          if (zone_end == zone_begin) return 0u;
          return end_of(zone_end - 1) - (zone_begin ? end_of(zone_begin - 1) : 0u);
        };
        const std::uint32_t eb = prev ? prev->enc_end : 0, gb = prev ? prev->gath_end : 0;
        plan.monster = ends(eb, rec.enc_end, [c](std::uint32_t z) { return c->enc[z].monster_end; });
        plan.item = ends(gb, rec.gath_end, [c](std::uint32_t z) { return c->gath[z].item_end; });
        if (rec.name != kNoString) row.name = names.id(plan.record.slot, rec.name);
        if (rec.category != kNoString) row.category = texts.id(plan.record.slot, rec.category);
      }
      // Done after the record, so the index's name and category win. Both are used without a
      // kNoString test, so an index row must have them.
      if (plan.listed) {
        const IndexEntryRow& entry = plan.listed->chunk->index[plan.listed->row];
        row.name = names.id(plan.listed->slot, entry.name);
        row.category = texts.id(plan.listed->slot, entry.category);
      }
    }
  });
  // One element more than there are maps, so that map m's rows run from element m to element m + 1
  // for the last map too.
  for (auto* v : {&world.map_npc, &world.map_enc, &world.map_gath, &world.map_dung}) v->resize(map_count + 1);
  std::vector<std::uint32_t> monster_at(map_count + 1), item_at(map_count + 1);
  world.map_npc[0] = world.map_enc[0] = world.map_gath[0] = world.map_dung[0] = 0;
  monster_at[0] = item_at[0] = 0;
  for (std::size_t m = 0; m < map_count; ++m) {
    const Plan& p = plans[m];
    world.map_npc[m + 1] = world.map_npc[m] + p.npc;
    world.map_enc[m + 1] = world.map_enc[m] + p.enc;
    world.map_gath[m + 1] = world.map_gath[m] + p.gath;
    world.map_dung[m + 1] = world.map_dung[m] + p.dung;
    monster_at[m + 1] = monster_at[m] + p.monster;
    item_at[m + 1] = item_at[m] + p.item;
  }

  // Rows, copied in parallel: each thread a stretch of maps, each row to its place.
  world.npcs.resize(world.map_npc[map_count]);
  world.enc.resize(world.map_enc[map_count]);
  world.enc_monster.resize(world.enc.size() + 1);
  world.monsters.resize(monster_at[map_count]);
  world.gath.resize(world.map_gath[map_count]);
  world.gath_item.resize(world.gath.size() + 1);
  world.items.resize(item_at[map_count]);
  world.dung.resize(world.map_dung[map_count]);
  // The name id of each row in an array of its own, as input for the groupings at the end.
  Vec<std::uint32_t> npc_names(world.npcs.size()), monster_names(world.monsters.size()),
      item_names(world.items.size()), gather_names(world.gath.size()), dung_names(world.dung.size());
  std::vector<std::vector<WideRow>> wide_npcs(threads), wide_monsters(threads);
  // Edges: openable gates and dungeon entrances whose destination the world knows; each thread its
  // stretch of maps, joined in order afterwards.
  std::vector<std::vector<Edge>> edge_parts(threads);
  std::vector<std::uint32_t> edge_count(map_count, 0);
  // kNoString is a marker, not an index into the chunk's strings, so it is passed on untranslated.
  auto icon_slot = [&](std::size_t slot, std::uint32_t local) {
    return local == kNoString ? kNoString : icons.id(slot, local);
  };
  run_on_threads(threads, low_priority, [&](unsigned t) {
    for (std::size_t m = map_count * t / threads; m < map_count * (t + 1) / threads; ++m) {
      const Plan& p = plans[m];
      const DocumentChunk* c = p.record.chunk;
      if (!c) continue;
      const std::size_t s = p.record.slot;
      const RecordRow& rec = c->records[p.record.row];
      const RecordRow* prev = p.record.row ? &c->records[p.record.row - 1] : nullptr;
      // seq counts rows of the world while i counts rows of the chunk. The planned counts make seq
      // end where the next map's rows begin, so threads do not write the same element.
      std::uint32_t seq = world.map_npc[m];
      for (std::uint32_t i = prev ? prev->npc_end : 0; i < rec.npc_end; ++i, ++seq) {
        const NpcRow& row = c->npcs[i];
        const FullPair full{row.x, row.y, icon_slot(s, row.icon)};
        // A row that does not fit leaves a marker in npcs and its full values in the wide list.
        // seq rises within a thread, so each part is sorted.
        if (!WorldData::pack(full, world.npcs[seq])) wide_npcs[t].push_back({seq, full});
        npc_names[seq] = names.id(s, row.name);
      }
      std::uint32_t zone = world.map_enc[m], mseq = monster_at[m];
      for (std::uint32_t z = prev ? prev->enc_end : 0; z < rec.enc_end; ++z, ++zone) {
        const EncounterZoneRow& src = c->enc[z];
        world.enc[zone] = {src.x1, src.y1, src.x2, src.y2, src.pet};
        // The zone's first monster; its last is found from the next zone's entry.
        world.enc_monster[zone] = mseq;
        for (std::uint32_t i = z ? c->enc[z - 1].monster_end : 0; i < src.monster_end; ++i, ++mseq) {
          const MonsterRow& mon = c->monsters[i];
          const FullPair full{mon.lv1, mon.lv2, icon_slot(s, mon.icon)};
          if (!WorldData::pack(full, world.monsters[mseq])) wide_monsters[t].push_back({mseq, full});
          monster_names[mseq] = names.id(s, mon.name);
        }
      }
      std::uint32_t gzone = world.map_gath[m], iseq = item_at[m];
      for (std::uint32_t z = prev ? prev->gath_end : 0; z < rec.gath_end; ++z, ++gzone) {
        const GatherZoneRow& src = c->gath[z];
        const std::uint32_t kind = names.id(s, src.kind);
        world.gath[gzone] = {kind, src.x1, src.y1, src.x2, src.y2};
        // A gathering zone is searched by its kind, which takes the place of a name.
        gather_names[gzone] = kind;
        world.gath_item[gzone] = iseq;
        for (std::uint32_t i = z ? c->gath[z - 1].item_end : 0; i < src.item_end; ++i, ++iseq) {
          world.items[iseq] = {names.id(s, c->items[i].name), icon_slot(s, c->items[i].icon)};
          item_names[iseq] = world.items[iseq].name;
        }
      }
      std::uint32_t dseq = world.map_dung[m];
      for (std::uint32_t i = prev ? prev->dung_end : 0; i < rec.dung_end; ++i, ++dseq) {
        const DungeonRow& d = c->dung[i];
        const std::uint32_t tn = d.tn == kNoString ? kNoString : texts.id(s, d.tn);
        world.dung[dseq] = {names.id(s, d.name), d.x, d.y, texts.id(s, d.floors), tn, d.to, d.opens};
        dung_names[dseq] = world.dung[dseq].name;
      }
      const std::size_t edges_before = edge_parts[t].size();
      for (std::uint32_t i = prev ? prev->gate_end : 0; i < rec.gate_end; ++i) {
        const GateRow& g = c->gates[i];
        const std::int64_t to = world.map_index(g.to);
        // A destination outside the world gives no edge, so the number of edges is known only now
        // and not from the plan.
        if (to >= 0) edge_parts[t].push_back({texts.id(s, g.name), g.x, g.y, static_cast<std::uint32_t>(to), g.tx, g.ty, 0});
      }
      for (std::uint32_t i = world.map_dung[m]; i < world.map_dung[m + 1]; ++i) {
        const DungeonInfo& d = world.dung[i];
        const std::int64_t to = d.opens ? world.map_index(d.to) : -1;
        // The last field is 1 for a dungeon and 0 for a gate. It also tells which pool the first
        // field belongs to: names here, texts for gates. The zeros stand where a gate has its tx
        // and ty.
        if (to >= 0) edge_parts[t].push_back({d.name, d.x, d.y, static_cast<std::uint32_t>(to), 0, 0, 1});
      }
      edge_count[m] = static_cast<std::uint32_t>(edge_parts[t].size() - edges_before);
    }
  });
  // Closes the last zone, so that zone z's monsters run from enc_monster[z] to enc_monster[z + 1].
  world.enc_monster[world.enc.size()] = static_cast<std::uint32_t>(world.monsters.size());
  world.gath_item[world.gath.size()] = static_cast<std::uint32_t>(world.items.size());
  // Joined in thread order, which is map order, so the whole list is sorted by seq as the binary
  // search in unpack requires.
  for (auto& part : wide_npcs) world.wide_npcs.insert(world.wide_npcs.end(), part.begin(), part.end());
  for (auto& part : wide_monsters) world.wide_monsters.insert(world.wide_monsters.end(), part.begin(), part.end());

  world.map_edge.resize(map_count + 1);
  world.map_edge[0] = 0;
  for (std::size_t m = 0; m < map_count; ++m) world.map_edge[m + 1] = world.map_edge[m] + edge_count[m];
  // Thread order is map order here too, which makes the offsets in map_edge fit.
  for (auto& part : edge_parts) world.edges.insert(world.edges.end(), part.begin(), part.end());
  // Counts are entered one place further on, so that the sums give each map's start. With 3 maps
  // and edges to 2, 0 and 2, the counts 0, 1, 0, 2 become 0, 1, 1, 3: the edges into map 2 are
  // places 1 and 2.
  world.rev_edge_first.assign(map_count + 1, 0);
  for (const Edge& edge : world.edges) ++world.rev_edge_first[edge.to + 1];
  for (std::size_t m = 0; m < map_count; ++m) world.rev_edge_first[m + 1] += world.rev_edge_first[m];
  world.rev_edge_source.resize(world.edges.size());
  {
    // A write position for each destination. Maps are visited in ascending order, so the sources
    // of a destination come out ascending, repeated when several edges join the same two maps.
    std::vector<std::uint32_t> next(world.rev_edge_first.begin(), world.rev_edge_first.end() - 1);
    for (std::uint32_t m = 0; m < map_count; ++m) {
      for (std::uint32_t e = world.map_edge[m]; e < world.map_edge[m + 1]; ++e) {
        world.rev_edge_source[next[world.edges[e].to]++] = m;
      }
    }
  }

  // Names grouped per kind and lower-cased for the search, on the build's threads: counting and folding
  // in one run, placing in the next, writing in a third.
  const std::uint32_t name_count = world.names.size();
  Vec<std::uint32_t> map_names(map_count);
  for (std::size_t m = 0; m < map_count; ++m) map_names[m] = world.maps[m].name;
  // The results are taken by position below, so the order here and there must agree. count has to
  // be finished on all threads before place, and place before scatter.
  Grouping groupings[] = {{map_names, name_count, threads},     {npc_names, name_count, threads},
                          {monster_names, name_count, threads}, {item_names, name_count, threads},
                          {gather_names, name_count, threads},  {dung_names, name_count, threads}};
  std::vector<std::string> key_parts(threads);
  std::vector<std::vector<std::uint32_t>> key_ends(threads);
  run_on_threads(threads, low_priority, [&](unsigned t) {
    for (Grouping& g : groupings) g.count(t);
    for (std::uint32_t n = name_count * t / threads; n < name_count * (t + 1) / threads; ++n) {
      key_parts[t] += fold_case(world.names.get(n));
      // The zero byte ends the key and is counted in its end.
      key_parts[t] += '\0';
      key_ends[t].push_back(static_cast<std::uint32_t>(key_parts[t].size()));
    }
  });
  // Placing, one kind per thread; beside it, the keys joined end to end and the maps' ids written out.
  run_on_threads(threads, low_priority, [&](unsigned t) {
    for (std::size_t g = t; g < std::size(groupings); g += threads) groupings[g].place();
    // The last thread has no more groupings to place than the others, so it does the joining.
    if (t != threads - 1) return;
    std::size_t key_bytes = 0, key_count = 0;
    for (unsigned p = 0; p < threads; ++p) {
      key_bytes += key_parts[p].size();
      key_count += key_ends[p].size();
    }
    world.keys.reserve(key_bytes);
    world.key_begin.reserve(key_count + 1);
    world.key_begin.push_back(0);
    for (unsigned p = 0; p < threads; ++p) {
      const auto base = static_cast<std::uint32_t>(world.keys.size());
      world.keys.resize(base + key_parts[p].size());
      std::copy(key_parts[p].begin(), key_parts[p].end(), world.keys.begin() + base);
      // Ends are relative to their thread's part: if the first part holds "ab" and "c" with ends 3
      // and 5, an end of 2 in the second becomes 7.
      for (std::uint32_t end : key_ends[p]) world.key_begin.push_back(base + end);
    }
    world.id_key_begin.reserve(map_count + 1);
    world.id_key_begin.push_back(0);
    for (const MapRow& row : world.maps) {
      // The longest id, -2147483648, has 11 characters, so the conversion cannot run out of room.
      char text[16];
      const auto [end, ec] = std::to_chars(text, text + sizeof text, row.id);
      world.id_keys.insert(world.id_keys.end(), text, end);
      world.id_keys.push_back('\0');
      world.id_key_begin.push_back(static_cast<std::uint32_t>(world.id_keys.size()));
    }
  });
  run_on_threads(threads, low_priority, [&](unsigned t) {
    for (Grouping& g : groupings) g.scatter(t);
  });
  world.map_groups = groupings[0].take();
  world.npc_groups = groupings[1].take();
  world.monster_groups = groupings[2].take();
  world.item_groups = groupings[3].take();
  world.gather_groups = groupings[4].take();
  world.dung_groups = groupings[5].take();
  return world;
}

// Writes packed in either case. After false it holds just the marker, and the caller must record
// full in the wide list under the row's number.
bool WorldData::pack(const FullPair& full, PackedPair& packed) {
  // -32768 is refused although 16 bits hold it; such a row goes to the wide list, as one with
  // 40000 does.
  auto fits = [](std::int32_t v) { return v > INT16_MIN && v <= INT16_MAX; };
  // An id equal to kNoIcon would be read back as no icon, so real ids must lie below it.
  const bool icon_fits = full.icon == kNoString || full.icon < kNoIcon;
  if (fits(full.a) && fits(full.b) && icon_fits) {
    packed = {static_cast<std::int16_t>(full.a), static_cast<std::int16_t>(full.b),
              full.icon == kNoString ? kNoIcon : static_cast<std::uint16_t>(full.icon)};
    return true;
  }
  packed = {kWide, 0, kNoIcon};
  return false;
}

// Reverses pack and needs wide sorted by seq. A seq past the end, or a marked row absent from
// wide, gives zeros and no icon.
FullPair WorldData::unpack(const Vec<PackedPair>& rows, const Vec<WideRow>& wide, std::uint32_t seq) {
  if (seq >= rows.size()) return {0, 0, kNoString};
  const PackedPair& p = rows[seq];
  if (p.a != kWide) return {p.a, p.b, p.icon == kNoIcon ? kNoString : p.icon};
  auto it = std::lower_bound(wide.begin(), wide.end(), seq, [](const WideRow& w, std::uint32_t s) { return w.seq < s; });
  return it != wide.end() && it->seq == seq ? it->full : FullPair{0, 0, kNoString};
}

// Counts capacity, not size, so reserved room is included. An array added to WorldData has to be
// added here by hand.
std::size_t WorldData::memory_bytes() const {
  auto v = [](const auto& vec) { return vec.capacity() * sizeof(vec[0]); };
  auto g = [&v](const NameGroups& groups) { return v(groups.first) + v(groups.by_name); };
  return names.memory_bytes() + texts.memory_bytes() + icons.memory_bytes() + v(keys) + v(key_begin) + v(id_keys) +
         v(id_key_begin) + v(maps) + v(map_npc) + v(map_enc) + v(map_gath) + v(map_dung) + v(map_edge) + v(npcs) +
         v(wide_npcs) + v(enc) + v(enc_monster) + v(monsters) + v(wide_monsters) + v(gath) + v(gath_item) +
         v(items) + v(dung) + v(edges) + v(rev_edge_first) + v(rev_edge_source) + g(map_groups) + g(npc_groups) +
         g(monster_groups) + g(item_groups) + g(gather_groups) + g(dung_groups);
}

}  // namespace kelvarin::world
