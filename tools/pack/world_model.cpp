/*
 * Turns a world plan into finished layouts, pictures, map records and index lists. It first counts
 * the gate spots a map needs, because a layout is generated for a given number of them. Gates are
 * placed next and mark their cells as used, so that people and zones placed afterwards keep off
 * them. Inbound lists and index entries come last, since they are read off the completed records.
 * The random choices made here come from hashes or generators keyed by the seed and the map id.
 */
#include "world_model.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>

#include "names.h"
#include "world_plan.h"

namespace kelvarin::pack {

namespace {

constexpr int kPoolVariants = 8;

// Serves both as what a map asks for and as what a shared layout offers, so the two can be
// compared field by field.
struct SpotNeeds {
  int exits = 0, doors = 0, stairs = 0, portals = 0;
  // Returns a reference so that callers can count up the field that belongs to a kind.
  int& of(SpotKind kind) {
    switch (kind) {
      case SpotKind::Exit:
        return exits;
      case SpotKind::Door:
        return doors;
      case SpotKind::Stair:
        return stairs;
      case SpotKind::Portal:
        return portals;
    }
    return exits;
  }
  // All four counts must fit. A map that needs two portals is turned away by a village layout,
  // which offers one, even if it has exits and doors to spare.
  bool fits(const SpotNeeds& have) const {
    return exits <= have.exits && doors <= have.doors && stairs <= have.stairs && portals <= have.portals;
  }
};

// Used twice: to decide whether a map may share a layout, and as the numbers requested when that
// layout is made. Both must come from here, or a map could be given a layout with too few spots.
SpotNeeds pool_capacity(MapKind kind) {
  switch (kind) {
    case MapKind::Village:
    case MapKind::Field:
    case MapKind::City:
    case MapKind::Island:
      return {4, 3, 0, 1};
    case MapKind::Cave:
      return {1, 0, 2, 0};
    case MapKind::Tower:
    case MapKind::Indoor:
      return {0, 1, 0, 0};
  }
  return {};
}

std::pair<int, int> pool_size(MapKind kind) {
  switch (kind) {
    case MapKind::Village:
      return {24, 22};
    case MapKind::Field:
      return {24, 24};
    case MapKind::Cave:
      return {20, 20};
    case MapKind::Tower:
      return {12, 12};
    default:
      return {10, 8};
  }
}

// Becomes part of the file name of a pool picture, so changing a word changes the paths stored in
// the records.
const char* kind_word(MapKind kind) {
  switch (kind) {
    case MapKind::Village:
      return "village";
    case MapKind::City:
      return "city";
    case MapKind::Field:
      return "field";
    case MapKind::Cave:
      return "cave";
    case MapKind::Tower:
      return "tower";
    case MapKind::Indoor:
      return "room";
    case MapKind::Island:
      return "island";
  }
  return "map";
}

// Pads for file names: 7 gives "07" and 12 gives "12".
std::string two_digits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// Hands out the spots of one map's layout, kind by kind, and remembers the cells already taken by records.
class MapSpots {
 public:
  explicit MapSpots(const Layout* layout) : layout_(layout) {}

  Spot take(SpotKind kind) {
    // A separate counter per kind; the value of the kind is the array index, so it has to stay
    // between 0 and 3.
    int& next = next_[static_cast<int>(kind)];
    auto spots = layout_->spots_of(kind);
    if (spots.empty()) {
      // Cannot happen with the needs counted up front; keep a sane fallback rather than crash.
      return {kind, layout_->game(layout_->width / 2, layout_->height / 2),
              layout_->game(layout_->width / 2, layout_->height / 2 + 1)};
    }
    // Asking for more spots than the layout has starts again from the first one, and two gates
    // then share a spot.
    Spot s = spots[static_cast<std::size_t>(next) % spots.size()];
    ++next;
    return s;
  }

  const Layout& layout() const { return *layout_; }
  // Cells are kept in game coordinates, not grid ones, so a grid position must go through
  // `Layout::game` first.
  bool used(Point p) const { return used_.count({p.x, p.y}) > 0; }
  void use(Point p) { used_.insert({p.x, p.y}); }

 private:
  const Layout* layout_;
  int next_[4] = {0, 0, 0, 0};
  std::set<std::pair<int, int>> used_;
};

bool good_for_people(Tile t) {
  return t == Tile::Plaza || t == Tile::Road || t == Tile::Wood || t == Tile::Carpet ||
         t == Tile::CaveFloor || t == Tile::Sand || t == Tile::Bridge;
}

// A free cell for a person or a zone; prefers paved ground, never a gate or an object.
std::optional<Point> free_cell(MapSpots& spots, Rng& rng, const std::function<bool(Tile)>& wanted) {
  const Layout& l = spots.layout();
  std::vector<Point> candidates;
  // Gathers the candidates inside the outer ring of the grid and draws one of them evenly. The
  // cell is not marked as used here; that is left to the caller.
  for (int j = 1; j + 1 < l.height; ++j) {
    for (int i = 1; i + 1 < l.width; ++i) {
      Tile t = l.at(i, j);
      if (!is_walkable(t) || l.is_blocked(i, j) || !wanted(t)) continue;
      Point p = l.game(i, j);
      if (!spots.used(p)) candidates.push_back(p);
    }
  }
  if (candidates.empty()) return std::nullopt;
  return candidates[static_cast<std::size_t>(rng.range(0, static_cast<int>(candidates.size()) - 1))];
}

// Tries paved ground, then any free walkable cell, and finally the arrival cell of the layout's
// first spot. That last step ignores whether the cell is taken and needs a layout with at least
// one spot.
Point person_cell(MapSpots& spots, Rng& rng) {
  auto p = free_cell(spots, rng, good_for_people);
  if (!p) p = free_cell(spots, rng, [](Tile) { return true; });
  if (!p) p = spots.layout().spots.front().arrive;
  spots.use(*p);
  return *p;
}

// A zone rectangle around a free cell, kept inside the grid.
std::pair<Point, Point> zone_around(MapSpots& spots, Rng& rng, Point centre) {
  const Layout& l = spots.layout();
  int hx = rng.range(1, 3), hy = rng.range(1, 3);
  // The corners are clamped to the cells inside the outer ring. With origin 20 and width 24 the
  // range is 21 to 42, so a centre at 22 with a half width of 3 gives 21 to 25 instead of 19 to
  // 25. The grid must be at least three cells wide and high for the clamp to be valid.
  int x0 = l.origin.x, y0 = l.origin.y, x1 = x0 + l.width - 2, y1 = y0 + l.height - 2;
  Point a{std::clamp(centre.x - hx, x0 + 1, x1), std::clamp(centre.y - hy, y0 + 1, y1)};
  Point b{std::clamp(centre.x + hx, x0 + 1, x1), std::clamp(centre.y + hy, y0 + 1, y1)};
  // Marks the centre alone, so zones may overlap and people may stand inside them.
  spots.use(centre);
  return {a, b};
}

// Picks a water cell that has walkable ground on one of its four sides. The result is the water
// cell itself, not the bank, and used cells are not considered.
std::optional<Point> water_edge_cell(const Layout& l, Rng& rng) {
  std::vector<Point> candidates;
  for (int j = 2; j + 2 < l.height; ++j) {
    for (int i = 2; i + 2 < l.width; ++i) {
      Tile t = l.at(i, j);
      if (t != Tile::Water && t != Tile::DeepWater) continue;
      bool shore = false;
      for (auto [di, dj] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
        shore = shore || is_walkable(l.at(i + di, j + dj));
      if (shore) candidates.push_back(l.game(i, j));
    }
  }
  if (candidates.empty()) return std::nullopt;
  return candidates[static_cast<std::size_t>(rng.range(0, static_cast<int>(candidates.size()) - 1))];
}

// Names the target's pack when the gate leads into slot 1 or into another slot. So 0 to 0 gives
// nothing, while 0 to 1, 1 to 0 and 1 to 1 give the id of the target slot.
std::optional<std::string> gate_pk(int from_slot, int to_slot) {
  if (to_slot == 1 || from_slot != to_slot) return std::string(pack_id(to_slot));
  return std::nullopt;
}

}  // namespace

std::string track_path(int slot, const std::string& file) {
  std::string path = std::string("pack") + pack_id(slot) + "/bgm/";
  // Names shorter than four characters cannot hold the extension and are passed through. The
  // comparison ignores case: "Theme.WAV" becomes "Theme.enc", and other extensions stay as they
  // are.
  if (file.size() >= 4) {
    std::string tail = file.substr(file.size() - 4);
    // The lambda takes unsigned char because `tolower` is undefined for negative values, which
    // plain char can hold for bytes outside ASCII.
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    if (tail == ".wav") return path + file.substr(0, file.size() - 4) + ".enc";
  }
  return path + file;
}

World build_world(const WorldOptions& options) {
  WorldPlan plan = plan_world(options);
  World world;
  world.seed = options.seed;
  world.tracks = plan.tracks;
  Rng root(hash3(options.seed, 0x3070d, 7));

  std::unordered_map<int, std::size_t> by_id;
  // Maps an id to its position in `plan.maps`. `needs`, `layout_of`, `picture_of`, `records` and
  // `spots` are all indexed by that same position.
  for (std::size_t k = 0; k < plan.maps.size(); ++k) by_id[plan.maps[k].id] = k;

  std::vector<SpotNeeds> needs(plan.maps.size());
  // A link uses a spot at both ends. `at` throws if the plan links a map it does not contain.
  for (const LinkPlan& l : plan.links) {
    ++needs[by_id.at(l.a)].of(l.a_kind);
    ++needs[by_id.at(l.b)].of(l.b_kind);
  }
  for (const DeadGatePlan& d : plan.dead_gates) ++needs[by_id.at(d.map)].of(d.kind);
  // A map linked to itself needs two portals, one for each end; dungeons below take one portal
  // each.
  for (int id : plan.self_links) needs[by_id.at(id)].portals += 2;
  for (std::size_t k = 0; k < plan.maps.size(); ++k)
    needs[k].portals += static_cast<int>(plan.maps[k].dungeons.size());

  // Ground plans: one per map, or shared from a pool keyed by world and kind.
  std::vector<int> layout_of(plan.maps.size(), -1);
  std::map<std::pair<int, int>, std::vector<int>> pools;  // (theme, kind) -> layout indices
  auto picture_scale = [&](double scale, const ImageFrame& f) {
    // Limits the longer side to 96 pixels. A 1920 by 960 frame at scale 0.5 drops to 0.05 and
    // becomes 96 by 48.
    if (options.tiny_pictures) scale = std::min(scale, 96.0 / std::max(f.cw, f.ch));
    return scale;
  };
  auto add_picture = [&](std::string path, int layout, double scale, bool webp) {
    const ImageFrame f = frame_of(world.layouts[static_cast<std::size_t>(layout)]);
    scale = picture_scale(scale, f);
    // Rounding a small scale could give zero, so both sides are kept at one pixel or more.
    Picture pic{std::move(path), layout, std::max(1, static_cast<int>(std::lround(f.cw * scale))),
                std::max(1, static_cast<int>(std::lround(f.ch * scale))), webp};
    world.pictures.push_back(std::move(pic));
    return world.pictures.back().path;
  };
  std::vector<std::string> picture_of(plan.maps.size());
  for (std::size_t k = 0; k < plan.maps.size(); ++k) {
    const MapPlan& m = plan.maps[k];
    int theme = m.slot;
    // A pooled map that needs more spots than the shared layouts offer goes on to get a layout of
    // its own below.
    if (m.pooled && needs[k].fits(pool_capacity(m.kind))) {
      auto& pool = pools[{theme, static_cast<int>(m.kind)}];
      // The first map of a theme and kind creates all eight variants; later ones find the pool
      // filled.
      if (pool.empty()) {
        for (int v = 0; v < kPoolVariants; ++v) {
          SpotNeeds cap = pool_capacity(m.kind);
          auto [w, h] = pool_size(m.kind);
          // Variants differ in origin as well as in seed, so variant 3 starts at (41, 45). The
          // seed number joins theme, variant and kind: theme 1, variant 3 and kind value 2 give
          // 132.
          LayoutRequest req{
              m.kind,
              w,
              h,
              {20 + 7 * v, 30 + 5 * v},
              cap.exits,
              cap.doors,
              cap.stairs,
              cap.portals,
              theme,
              hash3(options.seed, 0x9001,
                    static_cast<std::uint64_t>(theme * 100 + v * 10) + static_cast<std::uint64_t>(m.kind))};
          world.layouts.push_back(make_layout(req));
          // Stored as an index because adding more layouts can move the vector and would leave
          // pointers dangling.
          int index = static_cast<int>(world.layouts.size()) - 1;
          pool.push_back(index);
          add_picture(std::string("pack") + pack_id(theme) + "/map/pool/" + kind_word(m.kind) + "_" +
                          two_digits(v) + ".png",
                      index, 0.5, false);
        }
      }
      // Chosen by a hash of the seed and the map id, so a map keeps its variant when other maps
      // are added or reordered.
      int pick = pool[hash3(options.seed, static_cast<std::uint64_t>(m.id), 0x900) % pool.size()];
      layout_of[k] = pick;
      for (const Picture& p : world.pictures) {
        if (p.layout == pick) picture_of[k] = p.path;
      }
      continue;
    }
    Rng r = root.fork(static_cast<std::uint64_t>(m.id));
    // Asks for exactly the spots counted for this map, where a pool layout is made with the full
    // capacity of its kind.
    LayoutRequest req{m.kind,          m.width,
                      m.height,        {r.range(5, 150), r.range(5, 150)},
                      needs[k].exits,  needs[k].doors,
                      needs[k].stairs, needs[k].portals,
                      theme,           hash3(options.seed, static_cast<std::uint64_t>(m.id), 0x1a70)};
    world.layouts.push_back(make_layout(req));
    layout_of[k] = static_cast<int>(world.layouts.size()) - 1;
    // The look of the ground follows `m.slot`, but the file goes into the pack of `m.record_slot`;
    // the two may differ.
    picture_of[k] = add_picture(std::string("pack") + pack_id(m.record_slot) + "/map/" +
                                    std::to_string(m.id) + (m.webp ? ".webp" : ".png"),
                                layout_of[k], m.scale, m.webp);
  }

  // Records without their gates yet.
  std::vector<MapRecord> records(plan.maps.size());
  std::vector<MapSpots> spots;
  spots.reserve(plan.maps.size());
  for (std::size_t k = 0; k < plan.maps.size(); ++k) {
    const MapPlan& m = plan.maps[k];
    MapRecord& r = records[k];
    r.id = m.id;
    r.name = m.name;
    r.category = m.category;
    r.img = picture_of[k];
    if (m.webp && !m.pooled) r.img_mime = "image/webp";
    r.frame = frame_of(world.layouts[static_cast<std::size_t>(layout_of[k])]);
    r.bgm = m.bgm;
    r.bgmn = m.bgmn;
    // Keeps a pointer into `world.layouts`, so no layout may be added from here on.
    spots.emplace_back(&world.layouts[static_cast<std::size_t>(layout_of[k])]);
  }

  // Adds one direction of a link: the gate stands at this map's spot and leads to the arrival cell
  // of the far spot. It copies the target's name and id, so the records must have been filled in
  // first.
  auto warp_to = [&](std::size_t from, const Spot& at, std::size_t to, const Spot& there) {
    Warp w;
    w.at = at.at;
    w.name = records[to].name;
    w.to = records[to].id;
    w.arrive = there.arrive;
    w.has = true;
    w.pk = gate_pk(plan.maps[from].record_slot, plan.maps[to].record_slot);
    records[from].warps.push_back(std::move(w));
  };
  for (const LinkPlan& l : plan.links) {
    std::size_t a = by_id.at(l.a), b = by_id.at(l.b);
    // One spot per side serves both directions, so the way back starts from the gate one arrived
    // by. Taking a fresh spot for each direction would use twice what was counted.
    Spot sa = spots[a].take(l.a_kind), sb = spots[b].take(l.b_kind);
    spots[a].use(sa.at);
    spots[a].use(sa.arrive);
    spots[b].use(sb.at);
    spots[b].use(sb.arrive);
    warp_to(a, sa, b, sb);
    warp_to(b, sb, a, sa);
  }
  for (const DeadGatePlan& d : plan.dead_gates) {
    std::size_t a = by_id.at(d.map);
    Spot s = spots[a].take(d.kind);
    spots[a].use(s.at);
    spots[a].use(s.arrive);
    // `has` is false, so there is no real landing place and a fixed point stands in for it. The
    // planned name, target id and pack are passed on as they are.
    records[a].warps.push_back({s.at, d.name, d.to, {12, 12}, false, d.pk});
  }
  for (int id : plan.self_links) {
    std::size_t a = by_id.at(id);
    Spot s1 = spots[a].take(SpotKind::Portal), s2 = spots[a].take(SpotKind::Portal);
    for (const Spot& s : {s1, s2}) {
      spots[a].use(s.at);
      spots[a].use(s.arrive);
    }
    // The arrivals are crossed: the first stone leads to the cell beside the second, and the
    // second leads back.
    records[a].warps.push_back({s1.at, "传送石·彼端", id, s2.arrive, true, std::nullopt});
    records[a].warps.push_back({s2.at, "传送石·此端", id, s1.arrive, true, std::nullopt});
  }

  // People, monsters, gathering and dungeons.
  for (std::size_t k = 0; k < plan.maps.size(); ++k) {
    const MapPlan& m = plan.maps[k];
    MapRecord& r = records[k];
    MapSpots& sp = spots[k];
    // Keyed differently from the generator that chose the origin. Draws are taken in sequence, so
    // adding or removing one below changes the later people, zones and items of that map.
    Rng rng = root.fork(static_cast<std::uint64_t>(m.id) * 31 + 5);
    const int art = m.slot;  // the expansion's maps use its own sprites

    std::vector<std::string> npc_names = m.extra_npcs;
    for (int n = 0; n < m.npcs; ++n) npc_names.push_back(npc_name(rng, m.kind));
    for (const std::string& name : npc_names) {
      Npc npc{name, person_cell(sp, rng), ""};
      // Someone who misses this chance keeps an empty sprite path.
      if (rng.chance(75)) {
        npc.sprite =
            std::string("pack") + pack_id(art) + "/sprite/npc_" + two_digits(rng.range(0, 9)) + ".png";
      }
      r.npcs.push_back(std::move(npc));
    }

    const auto& kinds = monster_kinds(art);
    for (std::size_t z = 0; z < m.zone_sizes.size(); ++z) {
      // Monsters keep off roads and plazas as long as another free cell exists; otherwise
      // `person_cell` supplies one.
      auto centre = free_cell(sp, rng, [](Tile t) { return t != Tile::Road && t != Tile::Plaza; });
      if (!centre) centre = person_cell(sp, rng);
      EncounterZone zone;
      std::tie(zone.a, zone.b) = zone_around(sp, rng, *centre);
      int count = m.zone_sizes[z];
      // The level-one pet goes into the first zone and counts towards its size: a zone of five
      // holds the pet and four drawn monsters. The extra monsters below come on top of that size.
      if (z == 0 && m.lv1_zone) {
        const MonsterKind& pet = level_one_pet(art);
        zone.lv1 = true;
        zone.monsters.push_back({pet.name, 1, 1, std::string("pack") + pack_id(art) + "/icon/mon_08.png"});
        --count;
      }
      if (z == 0) {
        for (const std::string& name : m.extra_monsters)
          zone.monsters.push_back({name, m.level, m.level + 2, ""});
      }
      int first = rng.range(0, static_cast<int>(kinds.size()) - 1);
      for (int n = 0; n < count; ++n) {
        // Walks the list in steps of three from a random start. With ten kinds and a start of 4 it
        // takes 4, 7, 0 and 3, so a zone mixes distant entries without an early repeat.
        const MonsterKind& kind = kinds[static_cast<std::size_t>(first + n * 3) % kinds.size()];
        // A map of level 10 gives low levels from 10 to 13 and high levels up to 17.
        int low = m.level + rng.range(0, 3);
        int high = n % 2 == 0 ? low : low + rng.range(1, 4);  // some met at one level, some over a range
        // A negative icon number means that the monster has no picture, and the path stays empty.
        std::string icon = kind.icon < 0 ? ""
                                         : std::string("pack") + pack_id(art) + "/icon/mon_" +
                                               two_digits(kind.icon) + ".png";
        zone.monsters.push_back({kind.name, low, high, icon});
      }
      r.enc.push_back(std::move(zone));
    }

    for (std::size_t g = 0; g < m.gathering.size(); ++g) {
      const std::string& kind = m.gathering[g];
      std::optional<Point> centre;
      // Fishing zones centre on water beside a bank. A map without such a cell falls back to
      // ordinary ground like the other kinds.
      if (kind == "钓鱼") centre = water_edge_cell(sp.layout(), rng);
      if (!centre) centre = free_cell(sp, rng, [](Tile t) { return t != Tile::Road; });
      if (!centre) centre = person_cell(sp, rng);
      GatherZone zone;
      zone.kind = kind;
      std::tie(zone.a, zone.b) = zone_around(sp, rng, *centre);
      const auto& items = gather_items(kind);
      // Takes the first `count` entries, not a random selection, so items early in the list turn
      // up in more zones. The list must not be empty, as the lower bound is one.
      int count = rng.range(1, static_cast<int>(items.size()));
      for (int n = 0; n < count; ++n) {
        const ItemKind& item = items[static_cast<std::size_t>(n)];
        // This one icon of the expansion has a different format, and the path has to match the
        // file's extension.
        std::string ext = (art == 1 && item.icon == 7) ? ".webp" : ".png";
        std::string icon =
            item.icon < 0 ? ""
                          : std::string("pack") + pack_id(art) + "/icon/item_" + two_digits(item.icon) + ext;
        zone.items.push_back({item.name, icon});
      }
      if (g == 0) {
        for (const std::string& name : m.extra_items) zone.items.push_back({name, ""});
      }
      r.gath.push_back(std::move(zone));
    }

    for (const DungeonPlan& d : m.dungeons) {
      // Dungeons continue the portal count after links, dead gates and self links, and so get the
      // spots that were counted for them.
      Spot s = sp.take(SpotKind::Portal);
      sp.use(s.at);
      Dungeon dung;
      dung.name = dungeon_name(rng, art);
      // A planned text wins, and then no random draw is made for the floors.
      dung.floors = m.dungeon_floor_text ? *m.dungeon_floor_text : dungeon_floors(rng);
      dung.at = s.at;
      dung.has = d.has;
      dung.to = d.to;
      if (d.to) {
        auto target = by_id.find(*d.to);
        // The pack id and the real name of the bottom map are available only if the target is in
        // the plan. With an unknown target or none, a requested bottom name is built from the
        // dungeon's own name.
        if (target != by_id.end()) {
          dung.pk = gate_pk(m.record_slot, plan.maps[target->second].record_slot);
          if (d.with_bottom_name) dung.bottom = plan.maps[target->second].name;
        } else if (d.with_bottom_name) {
          dung.bottom = dung.name + "·最深处";
        }
      } else if (d.with_bottom_name) {
        dung.bottom = dung.name + "·最深处";
      }
      r.dung.push_back(std::move(dung));
    }
  }

  // Inbound lists follow from the gates.
  std::vector<std::size_t> order(plan.maps.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  // Visiting the maps by id puts the entries of each inbound list in order of their source map,
  // whatever the order of the plan.
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return records[a].id < records[b].id; });
  for (std::size_t k : order) {
    for (const Warp& w : records[k].warps) {
      // Gates back into the same map are left out of the inbound lists, and so are gates to ids
      // that the plan does not contain.
      if (w.to == records[k].id) continue;
      auto target = by_id.find(w.to);
      if (target == by_id.end()) continue;
      records[target->second].inw.push_back({records[k].name, records[k].id, w.at});
    }
  }

  for (std::size_t k : order) {
    const MapPlan& m = plan.maps[k];
    IndexEntry e;
    e.id = m.id;
    e.name = m.name;
    e.category = m.category;
    e.tags = m.tags;
    if (m.record_slot == 1) e.pk = "60";  // docs/pack-format.md#which-pack-holds-a-map
    e.lv1 = std::any_of(records[k].enc.begin(), records[k].enc.end(),
                        [](const EncounterZone& z) { return z.lv1; });
    e.record_slot = m.record_slot;
    // The entry is listed under `m.slot`, while the record is stored under `m.record_slot`. A map
    // with slot 0 and record slot 1 appears in the first list, marked "60", and its record lies in
    // the second pack.
    world.index[m.slot].push_back(e);
    // The shared map is also listed and stored in slot 1 under its other name. The copy has to be
    // taken before the record is moved away below.
    if (m.id == plan.shared_id) {
      IndexEntry other = e;
      other.name = plan.shared_name_60;
      other.pk = "60";
      other.record_slot = 1;
      world.index[1].push_back(other);
      MapRecord copy = records[k];
      copy.name = plan.shared_name_60;
      world.records[1][m.id] = copy;
    }
    // Leaves `records[k]` emptied, which is fine here because the loop visits each map once and
    // nothing reads the records afterwards.
    world.records[m.record_slot][m.id] = std::move(records[k]);
  }
  for (auto& index : world.index) {
    std::stable_sort(index.begin(), index.end(),
                     [](const IndexEntry& a, const IndexEntry& b) { return a.id < b.id; });
  }
  return world;
}

}  // namespace kelvarin::pack
