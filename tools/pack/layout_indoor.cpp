// Caves, tower floors and rooms: enclosed maps whose walls are raised tiles.
#include <algorithm>
#include <cmath>

#include "layout_tools.h"
#include "noise.h"

namespace kelvarin::pack {

// Carves a cave in stages: random floor is smoothed into caverns, the gates are tunnelled to a
// central hub, and objects come last because they must keep clear of the finished spots.
void generate_cave(LayoutBuilder& b) {
  const LayoutRequest& r = b.request();
  Rng& rng = b.rng();
  const int w = b.width(), h = b.height();
  b.fill(Tile::Rock);
  std::vector<bool> floor(static_cast<std::size_t>(w) * h, false);
  auto idx = [w](int i, int j) { return static_cast<std::size_t>(j) * w + i; };
  // The outer two cells stay rock, which also keeps the neighbour lookups below inside the grid.
  for (int j = 2; j < h - 2; ++j) {
    for (int i = 2; i < w - 2; ++i) floor[idx(i, j)] = rng.chance(56);
  }
  // Cellular smoothing turns the noise into caverns.
  for (int step = 0; step < 4; ++step) {
    std::vector<bool> next = floor;
    for (int j = 2; j < h - 2; ++j) {
      for (int i = 2; i < w - 2; ++i) {
        int rock = 0;
        for (int dj = -1; dj <= 1; ++dj) {
          for (int di = -1; di <= 1; ++di) {
            if ((di || dj) && !floor[idx(i + di, j + dj)]) ++rock;
          }
        }
        // Five or more rock neighbours make rock, three or fewer make floor, and exactly four keep
        // the cell as it was. Results go to a copy, so the scan order does not influence them.
        next[idx(i, j)] = rock >= 5 ? false : rock <= 3 ? true : floor[idx(i, j)];
      }
    }
    floor.swap(next);
  }
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      if (!floor[idx(i, j)]) continue;
      bool puddle = fractal_noise(r.seed + 9, i / 4.0, j / 4.0) < 0.25;
      b.set({i, j}, puddle ? Tile::Water : Tile::CaveFloor);
    }
  }
  Cell hub{w / 2, h / 2};
  b.set(hub, Tile::CaveFloor);
  // Existing floor costs 1, water 3 and other tiles 6, so digging through two rock cells is priced
  // like twelve cells of open cavern. Solid cells are refused.
  auto tunnel_cost = [&b](Cell c) -> std::optional<int> {
    if (b.solid(c)) return std::nullopt;
    Tile t = b.get(c);
    return t == Tile::CaveFloor ? 1 : t == Tile::Water ? 3 : 6;
  };
  auto tunnel_paint = [](Tile) { return Tile::CaveFloor; };
  int ways_out = r.exits + r.doors;
  // One index runs over both kinds: with two exits and one door, k = 0 and 1 are exits and k = 2
  // is the door.
  for (int k = 0; k < ways_out; ++k) {
    auto cell = b.border_cell(k, ways_out);
    if (!cell) cell = b.place_somewhere(1, 3);
    b.pave(*cell, hub, tunnel_cost, tunnel_paint);
    b.set(*cell, Tile::CaveFloor);
    // The approach cell lies one step inward. In a map 30 wide, i = 0 gives +1 and i = 29 gives
    // -1; a corner steps diagonally.
    int di = cell->i <= 1 ? 1 : cell->i >= w - 2 ? -1 : 0;
    int dj = cell->j <= 1 ? 1 : cell->j >= h - 2 ? -1 : 0;
    b.add_spot(k < r.exits ? SpotKind::Exit : SpotKind::Door, *cell, {{cell->i + di, cell->j + dj}});
  }
  for (int k = 0; k < r.stairs + r.portals; ++k) {
    Cell c = b.place_somewhere(3, 6, [&](Cell c) { return b.get(c) == Tile::CaveFloor; });
    b.set(c, Tile::CaveFloor);
    b.pave(c, hub, tunnel_cost, tunnel_paint);
    b.add_spot(k < r.stairs ? SpotKind::Stair : SpotKind::Portal, c, {{c.i, c.j + 1}, {c.i - 1, c.j}});
  }
  // Room around every gate, so that no rock hides it.
  for (const Spot& s : b.layout().spots) {
    for (int dj = -1; dj <= 1; ++dj) {
      // Spots are stored with the layout origin added, so it is subtracted to get back to builder
      // cells.
      for (int di = -1; di <= 1; ++di)
        b.set({s.at.x - b.layout().origin.x + di, s.at.y - b.layout().origin.y + dj}, Tile::CaveFloor);
    }
  }
  for (int j = 2; j < h - 2; ++j) {
    for (int i = 2; i < w - 2; ++i) {
      Cell c{i, j};
      if (b.get(c) != Tile::CaveFloor || b.blocked(c) || !b.far_from_spots(c, 2)) continue;
      // A single roll decides both cases, so a cell gets at most one object here: 0 to 3 is a
      // crystal, 4 to 7 a boulder.
      int roll = rng.range(0, 99);
      if (roll < 4) {
        b.add_object(ObjectKind::Crystal, c, 1, 1, rng.range(0, 2));
      } else if (roll < 8) {
        b.add_object(ObjectKind::Boulder, c, 1, 1, rng.range(0, 3));
      }
    }
  }
  for (const Spot& s : b.layout().spots) {
    Cell torch{s.at.x - b.layout().origin.x + 1, s.at.y - b.layout().origin.y - 1};
    if (b.inside(torch) && b.get(torch) == Tile::CaveFloor && !b.blocked(torch)) {
      b.add_object(ObjectKind::Torch, torch);
    }
  }
}

// Builds a rectangular room or an elliptic tower floor from one inside test, which yields both
// floor and walls. Openings come before stairs and portals, and objects last, so that each step
// can test its distance to the spots already placed.
void generate_room(LayoutBuilder& b, bool tower) {
  const LayoutRequest& r = b.request();
  Rng& rng = b.rng();
  const int w = b.width(), h = b.height();
  b.fill(Tile::Void);
  const double ci = (w - 1) / 2.0, cj = (h - 1) / 2.0;
  const double radius = std::min(w, h) / 2.0 - 0.6;
  auto inside_room = [&](int i, int j) {
    if (!tower) return i >= 1 && j >= 1 && i <= w - 2 && j <= h - 2;
    // Each axis is scaled to the shorter side's radius, so a 20 by 12 map gets an ellipse. There
    // radius is 5.4, and floor reaches to a scaled distance of 4.4.
    double dx = (i - ci) / (w / 2.0 - 0.6) * radius, dy = (j - cj) / (h / 2.0 - 0.6) * radius;
    return std::sqrt(dx * dx + dy * dy) <= radius - 1.0;
  };
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      if (inside_room(i, j)) {
        b.set({i, j}, tower ? Tile::Plaza : Tile::Wood);
        continue;
      }
      bool next_to_room = false;
      for (int dj = -1; dj <= 1; ++dj) {
        for (int di = -1; di <= 1; ++di) next_to_room = next_to_room || inside_room(i + di, j + dj);
      }
      // Only cells touching the floor, diagonals included, become wall; the rest remain Void.
      if (next_to_room) b.set({i, j}, Tile::Wall);
    }
  }
  // Ways out: openings in the front walls (the +y side, nearest to the viewer).
  int ways_out = r.exits + r.doors;
  std::vector<Cell> openings;
  for (int k = 0; k < ways_out; ++k) {
    // Spreads the openings evenly: two of them in a width of 20 land at i = 6 and 13.
    int i = std::clamp((k + 1) * w / (ways_out + 1), 1, w - 2);
    // Starts at the front row and moves back to the first wall with walkable floor behind it,
    // since a tower's curved wall lies at a different row in each column.
    int j = h - 1;
    while (j > 1 && !(b.get({i, j}) == Tile::Wall && is_walkable(b.get({i, j - 1})))) --j;
    b.set({i, j}, tower ? Tile::Plaza : Tile::Carpet);
    openings.push_back({i, j});
    b.add_spot(k < r.exits ? SpotKind::Exit : SpotKind::Door, {i, j},
               {{i, j - 1}, {i - 1, j - 1}, {i + 1, j - 1}});
  }
  if (!tower && !openings.empty()) {
    // A runner from the main door to the back wall.
    for (int j = 1; j < openings[0].j; ++j) {
      if (b.get({openings[0].i, j}) == Tile::Wood) b.set({openings[0].i, j}, Tile::Carpet);
    }
  }
  Tile floor_tile = tower ? Tile::Plaza : Tile::Wood;
  for (int k = 0; k < r.stairs; ++k) {
    // Stairs stand near the back of the room, in alternating corners.
    Cell want = k % 2 == 0 ? Cell{w - 3, 2} : Cell{2, 2};
    Cell c = want;
    // Jitters around the wanted corner for up to 40 tries. A last candidate that is open is kept
    // even if it stands near another spot; otherwise the builder picks a place.
    for (int attempt = 0; attempt < 40 && !(b.open(c) && b.far_from_spots(c, 2)); ++attempt) {
      c = {std::clamp(want.i + rng.range(-2, 2), 1, w - 2), std::clamp(want.j + rng.range(0, 3), 1, h - 2)};
    }
    if (!b.open(c)) c = b.place_somewhere(1, 2);
    b.add_spot(SpotKind::Stair, c, {{c.i, c.j + 1}, {c.i - 1, c.j}, {c.i - 1, c.j + 1}});
  }
  for (int k = 0; k < r.portals; ++k) {
    Cell c = b.place_somewhere(2, 3, [&](Cell c) { return b.get(c) == floor_tile; });
    b.add_spot(SpotKind::Portal, c, {{c.i, c.j + 1}, {c.i - 1, c.j}});
  }
  if (tower) {
    for (int k = 0; k < 6; ++k) {
      // Six pillars stand 60 degrees apart, turned by 0.3 radians. In a 12 by 12 tower the first
      // lands on cell (8, 6).
      double a = k * 3.14159265358979 / 3 + 0.3;
      Cell c{static_cast<int>(std::lround(ci + std::cos(a) * radius * 0.55)),
             static_cast<int>(std::lround(cj + std::sin(a) * radius * 0.55))};
      if (b.open(c) && b.far_from_spots(c, 2)) b.add_object(ObjectKind::Pillar, c);
    }
    for (int k = 0; k < 3; ++k) {
      if (auto c = b.random_open_cell(2, 2)) b.add_object(ObjectKind::Torch, *c);
    }
    // Towers end here; the furniture below is for rooms.
    return;
  }
  // Furniture: shelves along the back walls, a few tables.
  for (int i = 2; i < w - 2; i += 2) {
    Cell c{i, 1};
    if (b.open(c) && b.far_from_spots(c, 2)) b.add_object(ObjectKind::Shelf, c, 1, 1, rng.range(0, 2));
  }
  for (int j = 3; j < h - 3; j += 2) {
    Cell c{w - 2, j};
    if (b.open(c) && b.far_from_spots(c, 2)) b.add_object(ObjectKind::Shelf, c, 1, 1, rng.range(0, 2));
  }
  // A 12 by 10 room tries two tables, and a tiny one still tries one.
  int tables = std::max(1, w * h / 60);
  for (int k = 0; k < tables; ++k) {
    if (auto c = b.random_open_cell(2, 2, [&](Cell c) { return b.get(c) == Tile::Wood; })) {
      b.add_object(ObjectKind::Table, *c, 1, 1, rng.range(0, 2));
    }
  }
}

}  // namespace kelvarin::pack
