/*
 * Finds a query in the world's name keys and map id keys and returns one page of ranked hits with
 * a total count. Searcher::run first scans the keys into matches_, then gives each map one rank in
 * map_rank_, and only then counts and collects. Collection goes rank by rank and, within a rank,
 * kind by kind, merging the matching names' groups into one ordered stream until the limit is
 * reached. Rows refer to their parents through offset arrays, so owner_of leads from a row back to
 * its zone or map. Texts are shortened by answer_text on the way out.
 */
#include "core/world/world_search.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "core/pack_format.h"

namespace kelvarin::world {

namespace {

// name is the key's position in the scan and also indexes NameGroups::first: the rows for name n
// are by_name[first[n]] up to, but not including, by_name[first[n + 1]].
struct NameMatch {
  std::uint32_t name;
  MatchRank rank;
};

// key_end excludes the terminating NUL. For a key at 10 to 13 and a two-byte query found at 10,
// the lengths 3 and 2 differ, so the rank is Prefix; found at 11 it is Substring.
MatchRank rank_at(std::size_t key_begin, std::size_t key_end, std::size_t at, std::size_t q_size) {
  if (at != key_begin) return MatchRank::Substring;
  return key_end - key_begin == q_size ? MatchRank::Exact : MatchRank::Prefix;
}

// Every key (NUL-terminated, end to end in keys) that holds q, with the rank of its first occurrence.
template <class Fn>
void scan_keys(const Vec<char>& keys, const Vec<std::uint32_t>& begin, std::string_view q, Fn found) {
  // begin holds one offset more than there are keys, so fewer than two entries means no keys.
  if (begin.size() < 2) return;
  if (q.find('\0') != std::string_view::npos) {  // a NUL would match across keys: test each key alone
    for (std::uint32_t n = 0; n + 1 < begin.size(); ++n) {
      std::string_view key(keys.data() + begin[n], begin[n + 1] - begin[n] - 1);
      const std::size_t at = key.find(q);
      if (at != std::string_view::npos) found(n, rank_at(0, key.size(), at, q.size()));
    }
    return;
  }
  // Without a NUL in q, no match can span a terminator, so one search over the whole buffer is
  // enough and owner_of turns the hit's offset into its key.
  const char* data = keys.data();
  std::size_t from = 0;
  while (from < keys.size()) {
    const void* hit = ::memmem(data + from, keys.size() - from, q.data(), q.size());
    if (!hit) return;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
    const std::uint32_t n = owner_of(begin, static_cast<std::uint32_t>(at));
    found(n, rank_at(begin[n], begin[n + 1] - 1, at, q.size()));
    // Jumping to the next key reports each key at most once, with its first occurrence; run relies
    // on this to count no group twice.
    from = begin[n + 1];
  }
}

// Midpoints round down on both sides of zero, and the 64-bit sum cannot overflow: -3 and 0 give
// -((3 + 1) / 2) = -2, while 3 and 0 give 1.
Point centre_of(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  auto mid = [](std::int64_t a, std::int64_t b) {
    const std::int64_t sum = a + b;
    return static_cast<std::int32_t>(sum >= 0 ? sum / 2 : -((-sum + 1) / 2));
  };
  return {mid(x1, x2), mid(y1, y2)};
}

MapRef map_ref(const WorldData& world, std::uint32_t m) {
  const MapRow& row = world.maps[m];
  return {row.id, answer_text(world.names.get(row.name)), pack_format::pack_id(row.pack)};
}

std::string text(const WorldData& world, std::uint32_t id) { return answer_text(world.texts.get(id)); }
// An overlong path is dropped whole, because a shortened path would name a different file.
std::string icon(const WorldData& world, std::uint32_t id) {
  const std::string_view path = world.icons.get(id);
  return path.size() <= kMaxAnswerPath ? std::string(path) : std::string();
}

// One candidate stream: seqs of one name group, ordered by key.
struct Cursor {
  const std::uint32_t* at;
  const std::uint32_t* end;
  std::uint32_t name;
  bool zones;  // gather groups (zones found by their kind) among the items
};

// Borrows the world and the query, so both must outlive it. One object serves one search, since
// run appends to matches_ without clearing it.
class Searcher {
 public:
  Searcher(const WorldData& world, std::string_view q, std::size_t limit) : w_(world), q_(q), limit_(limit) {}

  SearchAnswer run() {
    SearchAnswer answer;
    if (q_.empty()) return answer;
    scan_keys(w_.keys, w_.key_begin, q_, [this](std::uint32_t n, MatchRank r) { matches_.push_back({n, r}); });
    rank_maps();
    // The total is taken before collecting, so it does not depend on the limit. Gather groups
    // count here too; their hits come out under Kind::Item.
    std::size_t total = 0;
    for (std::uint8_t r : map_rank_) total += r != kNone;
    for (const NameMatch& m : matches_) {
      for (const NameGroups* g : {&w_.npc_groups, &w_.monster_groups, &w_.item_groups, &w_.gather_groups,
                                  &w_.dung_groups}) {
        total += g->first[m.name + 1] - g->first[m.name];
      }
    }
    answer.total = total;
    // Rank is the outer loop, so an exact item comes before a map that matches only by prefix.
    for (MatchRank rank : {MatchRank::Exact, MatchRank::Prefix, MatchRank::Substring}) {
      for (Kind kind : {Kind::Map, Kind::Npc, Kind::Monster, Kind::Item, Kind::Dungeon}) {
        if (answer.results.size() >= limit_) return answer;
        collect(rank, kind, answer.results);
      }
    }
    return answer;
  }

 private:
  static constexpr std::uint8_t kNone = 0xFF;

  // A map can match through its name and its id; merging both into one slot per map makes it
  // appear once, under a single rank. Needs matches_ to be filled already.
  void rank_maps() {
    map_rank_.assign(w_.maps.size(), kNone);
    for (const NameMatch& m : matches_) {
      const NameGroups& g = w_.map_groups;
      for (std::uint32_t i = g.first[m.name]; i < g.first[m.name + 1]; ++i) {
        if (g.by_name[i] >= map_rank_.size()) continue;
        // The smallest rank value wins, and kNone (0xFF) gives way to it.
        auto& slot = map_rank_[g.by_name[i]];
        slot = std::min<std::uint8_t>(slot, static_cast<std::uint8_t>(m.rank));
      }
    }
    scan_keys(w_.id_keys, w_.id_key_begin, q_, [this](std::uint32_t m, MatchRank r) {
      map_rank_[m] = std::min<std::uint8_t>(map_rank_[m], static_cast<std::uint8_t>(r));
    });
  }

  // The key that orders candidates of a kind by map, then document order.
  std::uint64_t key_of(Kind kind, const Cursor& c) const {
    const std::uint32_t seq = *c.at;
    if (kind != Kind::Item) return seq;
    if (c.zones) return static_cast<std::uint64_t>(seq) << 32;
    const std::uint32_t zone = owner_of(w_.gath_item, seq);
    return (static_cast<std::uint64_t>(zone) << 32) | (seq - w_.gath_item[zone] + 1);
  }

  void collect(MatchRank rank, Kind kind, std::vector<SearchHit>& out) {
    if (kind == Kind::Map) {
      for (std::uint32_t m = 0; m < map_rank_.size() && out.size() < limit_; ++m) {
        if (map_rank_[m] == static_cast<std::uint8_t>(rank)) out.push_back(map_hit(m, rank));
      }
      return;
    }
    std::vector<Cursor> cursors;
    auto add = [&](const NameGroups& g, std::uint32_t name, bool zones) {
      // Empty groups are left out, so a cursor in the merge has a current element to read.
      const std::uint32_t b = g.first[name], e = g.first[name + 1];
      if (b < e) cursors.push_back({g.by_name.data() + b, g.by_name.data() + e, name, zones});
    };
    for (const NameMatch& m : matches_) {
      if (m.rank != rank) continue;
      switch (kind) {
        case Kind::Npc: add(w_.npc_groups, m.name, false); break;
        case Kind::Monster: add(w_.monster_groups, m.name, false); break;
        case Kind::Item:
          add(w_.item_groups, m.name, false);
          add(w_.gather_groups, m.name, true);
          break;
        case Kind::Dungeon: add(w_.dung_groups, m.name, false); break;
        case Kind::Map: break;
      }
    }
    // A k-way merge: the heap holds (key, cursor) with the smallest key on top.
    using Entry = std::pair<std::uint64_t, std::uint32_t>;
    std::vector<Entry> heap;
    heap.reserve(cursors.size());
    for (std::uint32_t i = 0; i < cursors.size(); ++i) heap.emplace_back(key_of(kind, cursors[i]), i);
    auto later = [](const Entry& a, const Entry& b) { return a > b; };
    std::make_heap(heap.begin(), heap.end(), later);
    while (!heap.empty() && out.size() < limit_) {
      std::pop_heap(heap.begin(), heap.end(), later);
      // pop_heap moved the smallest entry to the back, where its slot is reused for the cursor's
      // next key. The merge is ordered only if each group's keys ascend.
      Cursor& c = cursors[heap.back().second];
      if (in_range(kind, c)) out.push_back(hit(kind, c, rank));
      // The cursor advances even when its row was skipped as out of range; otherwise the loop
      // would not end.
      if (++c.at == c.end) {
        heap.pop_back();
      } else {
        heap.back().first = key_of(kind, c);
        std::push_heap(heap.begin(), heap.end(), later);
      }
    }
  }

  // Whether a cursor's seq names a row of its array (a cache file is trusted no further).
  bool in_range(Kind kind, const Cursor& c) const {
    const std::uint32_t seq = *c.at;
    switch (kind) {
      case Kind::Npc: return seq < w_.npcs.size();
      case Kind::Monster: return seq < w_.monsters.size();
      case Kind::Item: return c.zones ? seq < w_.gath.size() : seq < w_.items.size();
      case Kind::Dungeon: return seq < w_.dung.size();
      case Kind::Map: return seq < w_.maps.size();
    }
    return false;
  }

  SearchHit map_hit(std::uint32_t m, MatchRank rank) const {
    SearchHit h;
    h.kind = Kind::Map;
    h.match = rank;
    h.map = map_ref(w_, m);
    h.name = h.map.name;
    h.category = text(w_, w_.maps[m].category);
    h.detail = h.category;
    return h;
  }

  // Expects a seq that has passed in_range, as it indexes the rows directly.
  SearchHit hit(Kind kind, const Cursor& c, MatchRank rank) const {
    const std::uint32_t seq = *c.at;
    SearchHit h;
    h.kind = kind;
    h.match = rank;
    h.name = answer_text(w_.names.get(c.name));
    switch (kind) {
      case Kind::Npc: {
        const FullPair npc = w_.npc(seq);
        h.map = map_ref(w_, owner_of(w_.map_npc, seq));
        h.at = Point{npc.a, npc.b};
        h.icon = icon(w_, npc.icon);
        break;
      }
      case Kind::Monster: {
        // Two steps up: the monster's encounter zone, then the map that owns that zone.
        const std::uint32_t z = owner_of(w_.enc_monster, seq);
        const EncZone& zone = w_.enc[z];
        const FullPair mon = w_.monster(seq);
        h.map = map_ref(w_, owner_of(w_.map_enc, z));
        h.zone = Zone{zone.x1, zone.y1, zone.x2, zone.y2};
        h.at = centre_of(zone.x1, zone.y1, zone.x2, zone.y2);
        h.lv1 = mon.a;
        h.lv2 = mon.b;
        h.pet = zone.pet != 0;
        h.icon = icon(w_, mon.icon);
        // Levels 5 and 8 read "Lv.5-8"; equal bounds read "Lv.5".
        h.detail = "Lv." + std::to_string(mon.a);
        if (mon.b != mon.a) h.detail += "-" + std::to_string(mon.b);
        if (h.pet) h.detail += " · 1级宠";
        break;
      }
      case Kind::Item: {
        const std::uint32_t z = c.zones ? seq : owner_of(w_.gath_item, seq);
        const GatherZone& zone = w_.gath[z];
        h.map = map_ref(w_, owner_of(w_.map_gath, z));
        h.zone = Zone{zone.x1, zone.y1, zone.x2, zone.y2};
        h.at = centre_of(zone.x1, zone.y1, zone.x2, zone.y2);
        h.gather = answer_text(w_.names.get(zone.kind));
        if (c.zones) {
          // A UTF-8 character takes at most 4 bytes, so past 1024 bytes there are over 256
          // characters and answer_text will cut the list anyway; this keeps a huge zone from
          // building a huge string.
          for (std::uint32_t i = w_.gath_item[z]; i < w_.gath_item[z + 1] && h.detail.size() <= kMaxAnswerChars * 4;
               ++i) {
            if (i > w_.gath_item[z]) h.detail += "、";
            h.detail += answer_text(w_.names.get(w_.items[i].name));
          }
          h.detail = answer_text(h.detail);
          // A zone borrows its first item's icon; an empty zone has none.
          if (w_.gath_item[z] < w_.gath_item[z + 1]) h.icon = icon(w_, w_.items[w_.gath_item[z]].icon);
        } else {
          h.detail = h.gather;
          h.icon = icon(w_, w_.items[seq].icon);
        }
        break;
      }
      case Kind::Dungeon: {
        const DungeonInfo& d = w_.dung[seq];
        h.map = map_ref(w_, owner_of(w_.map_dung, seq));
        h.at = Point{d.x, d.y};
        h.floors = text(w_, d.floors);
        h.tn = text(w_, d.tn);
        if (d.opens) h.to = d.to;
        h.detail = h.floors;
        if (d.tn != kNoString) h.detail += " → " + h.tn;
        break;
      }
      case Kind::Map: break;
    }
    return h;
  }

  const WorldData& w_;
  std::string_view q_;
  std::size_t limit_;
  std::vector<NameMatch> matches_;
  std::vector<std::uint8_t> map_rank_;
};

}  // namespace

std::string answer_text(std::string_view text) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) continue;  // inside a character
    // Reached only on a character's first byte, so the cut never splits one. Exactly 256
    // characters pass unchanged; the 257th triggers the cut.
    if (chars++ == kMaxAnswerChars) return std::string(text.substr(0, i)) + "…";
  }
  return std::string(text);
}

SearchAnswer search_world(const WorldData& world, std::string_view folded_q, std::size_t limit,
                          std::size_t offset) {
  // Both numbers are capped before they are added, so a huge offset or limit can neither overflow
  // the sum nor force an unbounded collection.
  offset = std::min(offset, kMaxSearchOffset);
  // The results are ranked as they are collected: a later page collects the earlier ones and drops them.
  SearchAnswer answer = Searcher(world, folded_q, offset + std::min(limit, kMaxSearchLimit)).run();
  // With offset 40 and limit 20, up to 60 hits are collected and 40 dropped. If only 30 exist, all
  // 30 go and the page is empty, but the total stays.
  const std::size_t skip = std::min(offset, answer.results.size());
  answer.results.erase(answer.results.begin(), answer.results.begin() + static_cast<std::ptrdiff_t>(skip));
  return answer;
}

}  // namespace kelvarin::world
