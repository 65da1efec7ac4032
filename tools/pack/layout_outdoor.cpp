// Villages, cities, fields and the large islands: grass, roads, water and houses under the open sky.
#include <algorithm>
#include <cmath>

#include "layout_tools.h"
#include "noise.h"

namespace kelvarin::pack {

namespace {

bool is_green(Tile t) { return t == Tile::Grass || t == Tile::Meadow; }
bool is_water(Tile t) { return t == Tile::Water || t == Tile::DeepWater; }
// These tiles are what connect() accepts as the end of a new road.
bool is_paved(Tile t) { return t == Tile::Road || t == Tile::Plaza || t == Tile::Bridge; }

// Roads wander a little: each cell has a small fixed surcharge.
int wobble(std::uint64_t seed, Cell c) { return static_cast<int>(hash3(seed, c.i, c.j) % 3); }

// Returns a price per cell for the route search. The closure holds the builder by reference and
// must not outlive it; it reads tiles at call time, so roads painted earlier become cheap for
// later ones.
std::function<std::optional<int>(Cell)> road_cost(LayoutBuilder& b) {
  std::uint64_t seed = b.request().seed;
  return [&b, seed](Cell c) -> std::optional<int> {
    if (b.solid(c)) return std::nullopt;
    Tile t = b.get(c);
    switch (t) {
      case Tile::Road:
      case Tile::Plaza:
      case Tile::Bridge:
        // Paved cells cost less than any other tile, which favours sharing an existing road over
        // laying a parallel one.
        return 1;
      case Tile::Water:
        // A shallow water cell is priced like 14 cells of road, so a bridge pays off only when the
        // way round is long.
        return 14;
      case Tile::DeepWater:
        return 40;
      case Tile::Rock:
        return 10;
      case Tile::Void:
      case Tile::Wall:
        return std::nullopt;
      default:
        return 3 + wobble(seed, c);
    }
  };
}

// Keeps plazas and bridges as they are, so a road crossing them leaves no stripe, and turns water
// into bridge.
Tile road_paint(Tile t) {
  if (is_water(t)) return Tile::Bridge;
  if (t == Tile::Plaza || t == Tile::Bridge) return t;
  return Tile::Road;
}

// Paves from `from` to the nearest paved cell (or to `fallback` when nothing is paved yet).
void connect(LayoutBuilder& b, Cell from, Cell fallback) {
  auto cost = road_cost(b);
  // The goal test reads the live map, so the result depends on the order in which roads are laid.
  // The fallback also counts as a goal while it is unpaved.
  auto path = b.route(
      from, [&](Cell c) { return is_paved(b.get(c)) || c == fallback; }, cost);
  for (Cell c : path) b.set(c, road_paint(b.get(c)));
  // Painted separately, so the start is paved even if the path is empty.
  b.set(from, road_paint(b.get(from)));
}

// A blob of roughly elliptic outline; the noise keeps ponds from looking stamped.
void paint_ellipse(LayoutBuilder& b, Cell c, int rx, int ry, Tile t, int border) {
  // Mixing the centre into the seed varies the outline from blob to blob.
  std::uint64_t seed = b.request().seed + static_cast<std::uint64_t>(c.i * 131 + c.j);
  for (int dj = -ry - 1; dj <= ry + 1; ++dj) {
    for (int di = -rx - 1; di <= rx + 1; ++di) {
      // The 0.5 keeps the divisor above zero for a radius of 0. With rx = 2, two steps along the
      // axis score 4 / 4.5, about 0.89, just inside the plain limit of 1.
      double d = (di * di) / double(rx * rx + 0.5) + (dj * dj) / double(ry * ry + 0.5);
      double wobble = 0.7 * (value_noise(seed, (c.i + di) / 2.5, (c.j + dj) / 2.5) - 0.5);
      Cell n{c.i + di, c.j + dj};
      if (d <= 1.0 + wobble && n.i >= border && n.j >= border && n.i < b.width() - border &&
          n.j < b.height() - border && !b.blocked(n)) {
        b.set(n, t);
      }
    }
  }
}

// Turns green cells that touch water, diagonals included, into sand, each with the given chance.
// Candidates are collected before any tile changes.
void sand_shores(LayoutBuilder& b, int percent) {
  std::vector<Cell> shore;
  for (int j = 0; j < b.height(); ++j) {
    for (int i = 0; i < b.width(); ++i) {
      if (!is_green(b.get({i, j}))) continue;
      bool wet = false;
      for (int dj = -1; dj <= 1; ++dj) {
        for (int di = -1; di <= 1; ++di) {
          Cell n{i + di, j + dj};
          if (b.inside(n) && is_water(b.get(n))) wet = true;
        }
      }
      if (wet) shore.push_back({i, j});
    }
  }
  for (Cell c : shore) {
    if (b.rng().chance(percent)) b.set(c, Tile::Sand);
  }
}

// A house of w x h tiles whose door opens on the cell in front of its +y face.
bool try_house(LayoutBuilder& b, Cell origin, int w, int h, bool allow_paved_margin) {
  // Scans the footprint plus a margin of one cell, and nothing is placed until the whole area has
  // passed.
  for (int j = origin.j - 1; j <= origin.j + h; ++j) {
    for (int i = origin.i - 1; i <= origin.i + w; ++i) {
      Cell c{i, j};
      if (!b.inside(c) || b.blocked(c)) return false;
      bool inner = i >= origin.i && i < origin.i + w && j >= origin.j && j < origin.j + h;
      Tile t = b.get(c);
      // The house itself needs green or sand under it, whereas the margin may also be paved.
      if (inner && !is_green(t) && t != Tile::Sand) return false;
      if (!inner && (is_water(t) || t == Tile::Rock || (!allow_paved_margin && t == Tile::Bridge)))
        return false;
    }
  }
  // The door is in the margin row: a house 3 wide and 2 deep at (10, 5) has it at (11, 7). The
  // cell beyond must be on the map so that the door can be reached. Callers repeat this formula
  // and must stay in step with it.
  Cell door{origin.i + w / 2, origin.j + h};
  if (!b.inside({door.i, door.j + 1})) return false;
  b.add_object(ObjectKind::House, origin, w, h, b.rng().range(0, 5));
  return true;
}

// Searches growing squares around the middle. Each pass repeats the inner cells, but those have
// already failed, so a hit comes from the nearest ring. With no match the middle itself is
// returned, whatever its tile.
Cell near_middle(LayoutBuilder& b, const std::function<bool(Tile)>& good) {
  Cell mid{b.width() / 2, b.height() / 2};
  for (int r = 0; r < std::max(b.width(), b.height()); ++r) {
    for (int dj = -r; dj <= r; ++dj) {
      for (int di = -r; di <= r; ++di) {
        Cell c{mid.i + di, mid.j + dj};
        if (b.inside(c) && good(b.get(c)) && !b.blocked(c)) return c;
      }
    }
  }
  return mid;
}

void place_portals(LayoutBuilder& b, int count, SpotKind kind) {
  for (int k = 0; k < count; ++k) {
    Cell c = b.place_somewhere(3, 4, [&](Cell c) { return is_green(b.get(c)) || b.get(c) == Tile::Plaza; });
    for (int dj = -1; dj <= 1; ++dj) {
      for (int di = -1; di <= 1; ++di) {
        Cell n{c.i + di, c.j + dj};
        // Lays a 3 by 3 pad around the spot but leaves water and blocked cells as they are.
        if (b.inside(n) && !b.blocked(n) && !is_water(b.get(n))) b.set(n, Tile::Plaza);
      }
    }
    b.set(c, Tile::Plaza);
    b.add_spot(kind, c, {{c.i, c.j + 1}, {c.i - 1, c.j}});
    connect(b, {c.i, c.j + 1}, c);
  }
}

// Border exits joined by roads to `hub`.
void place_exits(LayoutBuilder& b, int count, Cell hub) {
  for (int k = 0; k < count; ++k) {
    auto cell = b.border_cell(k, count);
    if (!cell) cell = b.place_somewhere(1, 3);
    b.pave(*cell, hub, road_cost(b), road_paint);
    b.set(*cell, Tile::Road);
    // Steps one cell inward from the edge the exit lies on, or diagonally from a corner, to give
    // the approach cell.
    int di = cell->i <= 1 ? 1 : cell->i >= b.width() - 2 ? -1 : 0;
    int dj = cell->j <= 1 ? 1 : cell->j >= b.height() - 2 ? -1 : 0;
    b.add_spot(SpotKind::Exit, *cell, {{cell->i + di, cell->j + dj}});
  }
}

// The first houses get a door spot and the extra ones are scenery. Each is tried at up to 400
// random sites and is joined to the road network as soon as it fits.
void houses_with_doors(LayoutBuilder& b, int doors, int extra, Cell hub) {
  Rng& rng = b.rng();
  for (int k = 0; k < doors + extra; ++k) {
    for (int attempt = 0; attempt < 400; ++attempt) {
      int w = rng.range(2, 3), h = rng.range(2, 3);
      // The upper bounds leave room for the door row and a row in front of it: in a map 30 high, a
      // house 3 deep starts at j = 24 at most, with its door at 27.
      Cell origin{rng.range(2, b.width() - w - 2), rng.range(2, b.height() - h - 3)};
      if (!try_house(b, origin, w, h, true)) continue;
      Cell door{origin.i + w / 2, origin.j + h};
      connect(b, door, hub);
      if (k < doors) {
        b.add_spot(SpotKind::Door, door, {{door.i, door.j + 1}});
      } else {
        b.block(door);  // keep the doorstep free of trees
      }
      break;
    }
  }
}

void place_cave_mouths(LayoutBuilder& b, int count, Cell hub) {
  for (int k = 0; k < count; ++k) {
    Cell c = b.place_somewhere(3, 5, [&](Cell c) {
      // The three cells behind the mouth are about to become rock, so they must be on the map, dry
      // and unblocked.
      for (Cell n : {Cell{c.i + 1, c.j}, Cell{c.i, c.j - 1}, Cell{c.i + 1, c.j - 1}}) {
        if (!b.inside(n) || b.blocked(n) || is_water(b.get(n))) return false;
      }
      return is_green(b.get(c));
    });
    // Rock behind the mouth, the dark opening on the spot itself.
    for (Cell n : {Cell{c.i + 1, c.j}, Cell{c.i, c.j - 1}, Cell{c.i + 1, c.j - 1}}) {
      if (b.inside(n)) {
        b.set(n, Tile::Rock);
        // Blocking them keeps later steps that test blocked(), such as houses or portal pads, off
        // the rock.
        b.block(n);
      }
    }
    b.set(c, Tile::Road);
    b.add_spot(SpotKind::Door, c, {{c.i, c.j + 1}, {c.i - 1, c.j}});
    connect(b, {c.i, c.j + 1}, hub);
  }
}

}  // namespace

// Lays out the village from the ground up: plaza, ponds, roads, houses, portals, then stalls and
// plants. Ponds come before roads so that roads can bridge or avoid them, and houses before
// portals so that portals settle in what remains.
void generate_village(LayoutBuilder& b) {
  const LayoutRequest& r = b.request();
  Rng& rng = b.rng();
  const int w = b.width(), h = b.height();
  b.fill(Tile::Grass);
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      if (fractal_noise(r.seed + 11, i / 5.0, j / 5.0) > 0.6) b.set({i, j}, Tile::Meadow);
    }
  }
  Cell hub{w / 2 + rng.range(-1, 1), h / 2 + rng.range(-1, 1)};
  // Sets the plaza's half width from the shorter side: 20 gives 2, hence a plaza of 5 by 5, and
  // anything from 27 up gives 3.
  int half = std::clamp(std::min(w, h) / 9, 1, 3);
  for (int dj = -half; dj <= half; ++dj) {
    for (int di = -half; di <= half; ++di) b.set({hub.i + di, hub.j + dj}, Tile::Plaza);
  }
  int ponds = w * h > 700 ? 2 : 1;
  for (int k = 0; k < ponds; ++k) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      Cell c{rng.range(4, w - 5), rng.range(4, h - 5)};
      // Keeps ponds off the plaza. With half = 2 the centre is at least 7 away on one axis and the
      // blob reaches back 4 at most, which leaves it 3 from the hub.
      if (std::max(std::abs(c.i - hub.i), std::abs(c.j - hub.j)) < half + 5) continue;
      paint_ellipse(b, c, rng.range(2, 3), rng.range(2, 3), Tile::Water, 3);
      break;
    }
  }
  sand_shores(b, 0);
  place_exits(b, r.exits, hub);
  houses_with_doors(b, r.doors, std::max(2, w * h / 150), hub);
  place_portals(b, r.portals, SpotKind::Portal);
  place_portals(b, r.stairs, SpotKind::Stair);
  b.add_object(ObjectKind::Fountain, hub);
  for (int k = 0; k < 3; ++k) {
    // Stalls line up on the plaza's back row; one that draws a blocked cell is dropped.
    Cell stall{hub.i + rng.range(-half, half), hub.j - half};
    if (!b.blocked(stall)) b.add_object(ObjectKind::Stall, stall, 1, 1, k);
  }
  b.scatter_vegetation([&](Cell c) { return 0.05 + 0.3 * fractal_noise(r.seed + 12, c.i / 6.0, c.j / 6.0); });
}

// Builds a walled town on a grid of streets seven cells apart, with an open square at the hub.
// Streets are painted before houses, because house sites are recognised by their remaining grass.
void generate_city(LayoutBuilder& b) {
  const LayoutRequest& r = b.request();
  Rng& rng = b.rng();
  const int w = b.width(), h = b.height();
  constexpr int kBlock = 7;
  b.fill(Tile::Grass);
  // Town wall on the outer ring; the exits cut gates through it.
  for (int j = 1; j < h - 1; ++j) {
    for (int i = 1; i < w - 1; ++i) {
      if (i == 1 || j == 1 || i == w - 2 || j == h - 2) b.set({i, j}, Tile::Wall);
    }
  }
  // In a map 30 high the rows are 3, 10, 17 and 24, all clear of the wall.
  auto street_row = [&](int j) { return j >= 3 && j <= h - 4 && (j - 3) % kBlock == 0; };
  auto street_col = [&](int i) { return i >= 3 && i <= w - 4 && (i - 3) % kBlock == 0; };
  for (int j = 3; j <= h - 4; ++j) {
    for (int i = 3; i <= w - 4; ++i) {
      if (street_row(j) || street_col(i)) b.set({i, j}, Tile::Plaza);
    }
  }
  Cell hub{w / 2, h / 2};
  for (int dj = -2; dj <= 2; ++dj) {
    for (int di = -2; di <= 2; ++di) b.set({hub.i + di, hub.j + dj}, Tile::Plaza);
  }
  for (int k = 0; k < r.exits; ++k) {
    auto cell = b.border_cell(k, r.exits);
    if (!cell) cell = b.place_somewhere(2, 3);
    // road_cost() refuses walls, so the gate and the cell inside it are opened before a road is
    // routed.
    b.set(*cell, Tile::Plaza);
    int di = cell->i <= 1 ? 1 : cell->i >= w - 2 ? -1 : 0;
    int dj = cell->j <= 1 ? 1 : cell->j >= h - 2 ? -1 : 0;
    b.set({cell->i + di, cell->j + dj}, Tile::Plaza);
    b.add_spot(SpotKind::Exit, *cell, {{cell->i + di, cell->j + dj}});
    connect(b, {cell->i + di, cell->j + dj}, hub);
  }
  b.add_object(ObjectKind::Fountain, hub);
  // Houses face the street below their block; a few blocks are left as parks.
  std::vector<Cell> doors;
  for (int j0 = 3; j0 + kBlock <= h - 3; j0 += kBlock) {
    for (int i0 = 3; i0 + kBlock <= w - 3; i0 += kBlock) {
      // Skips blocks around the square. With the hub at 15, blocks starting at 10 and 17 have
      // their middles at 13 and 20 and count as central on that axis; the one at 3, with its
      // middle at 6, does not.
      if (std::abs(i0 + kBlock / 2 - hub.i) < kBlock && std::abs(j0 + kBlock / 2 - hub.j) < kBlock) continue;
      if (rng.chance(15)) continue;
      int street = j0 + kBlock;
      for (int left = i0 + 1; left + 2 <= i0 + kBlock;) {
        int hw = std::min(rng.range(2, 3), i0 + kBlock - 1 - left), hh = rng.range(2, 4);
        // The last row of the house ends just above the street whatever its depth, so the door
        // falls on the street itself.
        Cell origin{left, street - hh};
        bool ok = true;
        for (int j = origin.j; j < street && ok; ++j) {
          for (int i = origin.i; i < origin.i + hw; ++i) {
            if (b.get({i, j}) != Tile::Grass || b.blocked({i, j})) ok = false;
          }
        }
        if (ok) {
          b.add_object(ObjectKind::House, origin, hw, hh, rng.range(0, 5));
          doors.push_back({origin.i + hw / 2, street});
        }
        // Moves on whether or not the house fitted. A house 3 wide at 4 puts the next at 8,
        // leaving a gap of one cell at 7.
        left += hw + 1;
      }
    }
  }
  // Spread the doors that lead somewhere over the town.
  for (int k = 0; k < r.doors; ++k) {
    Cell door;
    if (!doors.empty()) {
      // Takes the middle of each share of the list. With ten candidates and two doors, it picks
      // index 2, then index 6 of the nine left.
      std::size_t pick = (doors.size() * (2 * k + 1)) / (2 * std::max(1, r.doors));
      door = doors[std::min(pick, doors.size() - 1)];
      // Removing the candidate keeps two door spots from choosing the same house.
      doors.erase(doors.begin() + static_cast<long>(std::min(pick, doors.size() - 1)));
      if (b.blocked(door)) door = b.place_somewhere(3, 2, [&](Cell c) { return b.get(c) == Tile::Plaza; });
    } else {
      door = b.place_somewhere(3, 2, [&](Cell c) { return b.get(c) == Tile::Plaza; });
    }
    b.add_spot(SpotKind::Door, door, {{door.i, door.j + 1}, {door.i - 1, door.j}, {door.i + 1, door.j}});
  }
  place_portals(b, r.portals, SpotKind::Portal);
  place_portals(b, r.stairs, SpotKind::Stair);
  for (int k = 0; k < w * h / 160; ++k) {
    // Limits stalls to the cross streets that run along i, and a coin toss thins them out.
    if (auto c =
            b.random_open_cell(3, 1, [&](Cell c) { return b.get(c) == Tile::Plaza && street_row(c.j); })) {
      if (rng.chance(50)) b.add_object(ObjectKind::Stall, *c, 1, 1, k);
    }
  }
  b.scatter_vegetation([&](Cell c) { return 0.12 + 0.3 * fractal_noise(r.seed + 3, c.i / 4.0, c.j / 4.0); });
}

// Makes open country from two noise maps, one for water and one for meadows. Water and shores are
// settled before the hub is chosen, so that the hub can be sought on dry ground.
void generate_field(LayoutBuilder& b) {
  const LayoutRequest& r = b.request();
  const int w = b.width(), h = b.height();
  b.fill(Tile::Grass);
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      double e = fractal_noise(r.seed + 1, i / 7.0, j / 7.0);
      double m = fractal_noise(r.seed + 2, i / 6.0, j / 6.0);
      // A rim of three cells is kept free of water, so border exits start on land.
      bool edge = i < 3 || j < 3 || i >= w - 3 || j >= h - 3;
      if (e < 0.3 && !edge) {
        // Deep water takes the lowest noise values, so it tends to lie inside a shallow rim.
        b.set({i, j}, e < 0.24 ? Tile::DeepWater : Tile::Water);
      } else if (m > 0.6) {
        b.set({i, j}, Tile::Meadow);
      }
    }
  }
  sand_shores(b, 0);
  Cell hub = near_middle(b, [](Tile t) { return is_green(t) || t == Tile::Sand; });
  // Paving the hub first gives the roads laid later something to join.
  b.set(hub, Tile::Road);
  place_exits(b, r.exits, hub);
  place_cave_mouths(b, r.doors, hub);
  place_portals(b, r.portals, SpotKind::Portal);
  place_portals(b, r.stairs, SpotKind::Stair);
  b.scatter_vegetation([&](Cell c) {
    // This is the same noise that painted the meadows, so the two must keep equal seed and scale:
    // meadows, above 0.6, get the sparse 0.03 and low values the dense growth.
    double m = fractal_noise(r.seed + 2, c.i / 6.0, c.j / 6.0);
    return m < 0.36 ? 0.6 : m < 0.45 ? 0.15 : 0.03;
  });
}

// Shapes land from noise and a dome, scatters towns over it, links them by roads and adds houses
// around each. The height map is kept because town sites are judged by it after the tiles are set.
void generate_island(LayoutBuilder& b) {
  const LayoutRequest& r = b.request();
  Rng& rng = b.rng();
  const int w = b.width(), h = b.height();
  std::vector<double> height_map(static_cast<std::size_t>(w) * h);
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      double dx = (i - w / 2.0) / (w / 2.0), dy = (j - h / 2.0) / (h / 2.0);
      double d = std::sqrt(dx * dx + dy * dy);
      // The dome sinks the edges. With noise at 0.5 the centre reaches 1.10 and is land, while a
      // point at d = 1 gets 0.30 and is deep water.
      double v = fractal_noise(r.seed + 5, i / 14.0, j / 14.0) * 0.7 + (1 - d * d) * 0.8 - 0.05;
      height_map[static_cast<std::size_t>(j) * w + i] = v;
      Tile t = v > 0.5 ? Tile::Grass : v > 0.42 ? Tile::Water : Tile::DeepWater;
      if (t == Tile::Grass) {
        double mountain = fractal_noise(r.seed + 6, i / 9.0, j / 9.0);
        double moist = fractal_noise(r.seed + 7, i / 8.0, j / 8.0);
        // The height condition keeps mountains inland, well above the 0.5 where land begins.
        if (mountain > 0.66 && v > 0.75) {
          t = Tile::Rock;
        } else if (moist > 0.62) {
          t = Tile::Meadow;
        }
      }
      b.set({i, j}, t);
    }
  }
  sand_shores(b, 95);
  auto land = [&](Cell c) {
    // Asking for 0.62, not merely 0.5, holds towns back from the waterline.
    return is_green(b.get(c)) && height_map[static_cast<std::size_t>(c.j) * w + c.i] > 0.62;
  };
  std::vector<Cell> towns;
  int total = r.exits + r.doors + r.portals + r.stairs;
  // Spacing shrinks as spots grow in number: 80 by 80 cells with ten spots gives sqrt(640) / 1.6,
  // cut to 15. It stays at 4 or more, and the inner max avoids dividing by zero.
  int gap = std::max(4, static_cast<int>(std::sqrt(w * h / std::max(1, total)) / 1.6));
  for (int k = 0; k < total; ++k) {
    Cell c = b.place_somewhere(5, gap, land);
    for (int dj = -2; dj <= 2; ++dj) {
      for (int di = -2; di <= 2; ++di) {
        Cell n{c.i + di, c.j + dj};
        if (b.inside(n) && !b.blocked(n) && (is_green(b.get(n)) || b.get(n) == Tile::Sand))
          b.set(n, Tile::Plaza);
      }
    }
    b.set(c, Tile::Plaza);
    // The index runs through the kinds in order: with 2 exits, 3 doors and 1 portal, k = 4 is a
    // door, 5 the portal and 6 a stair.
    SpotKind kind = k < r.exits                         ? SpotKind::Exit
                    : k < r.exits + r.doors             ? SpotKind::Door
                    : k < r.exits + r.doors + r.portals ? SpotKind::Portal
                                                        : SpotKind::Stair;
    b.add_spot(kind, c, {{c.i, c.j + 1}, {c.i - 1, c.j}});
    towns.push_back(c);
  }
  // Every town joins the nearest earlier one, so the road network is a tree over the island.
  for (std::size_t k = 1; k < towns.size(); ++k) {
    std::size_t best = 0;
    int best_d = 1 << 30;
    for (std::size_t q = 0; q < k; ++q) {
      int d = std::abs(towns[q].i - towns[k].i) + std::abs(towns[q].j - towns[k].j);
      // The strict comparison lets the earlier town win a tie.
      if (d < best_d) best_d = d, best = q;
    }
    // Roads run between the cells in front of the spots, which are their first approach cells.
    b.pave({towns[k].i, towns[k].j + 1}, {towns[best].i, towns[best].j + 1}, road_cost(b), road_paint);
  }
  for (Cell t : towns) {
    int houses = rng.range(1, 3);
    for (int attempt = 0; attempt < 60 && houses > 0; ++attempt) {
      int hw = rng.range(2, 3), hh = rng.range(2, 3);
      // The offsets lean to the negative side because origin is the low corner: at +4, a house 3
      // wide already reaches +6.
      Cell origin{t.i + rng.range(-6, 4), t.j + rng.range(-6, 2)};
      if (origin.i < 2 || origin.j < 2 || origin.i + hw > w - 3 || origin.j + hh > h - 3) continue;
      if (!try_house(b, origin, hw, hh, true)) continue;
      connect(b, {origin.i + hw / 2, origin.j + hh}, t);
      // Blocked only after the road is laid, since the road starts on this doorstep.
      b.block({origin.i + hw / 2, origin.j + hh});
      --houses;
    }
  }
  b.scatter_vegetation([&](Cell c) {
    // Repeats the moisture noise used for the meadows, so the driest ground grows the most plants
    // and meadows the fewest.
    double moist = fractal_noise(r.seed + 7, c.i / 8.0, c.j / 8.0);
    return moist < 0.38 ? 0.55 : moist < 0.46 ? 0.12 : 0.02;
  });
}

}  // namespace kelvarin::pack
