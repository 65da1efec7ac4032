/*
 * Turns a layout request into a finished ground plan. make_layout creates a LayoutBuilder whose
 * grid starts as Void, hands it to the generator for the map kind and moves the result out. The
 * builder's helpers share the tile grid, the blocked and solid masks and one random stream, so the
 * order of calls affects the outcome. Objects set both masks, while spots set only blocked.
 * Vegetation avoids just what is already on the plan, so roads, houses and spots have to be in
 * place before it is scattered.
 */
#include "map_layout.h"

#include <algorithm>
#include <climits>
#include <queue>

#include "layout_tools.h"

namespace kelvarin::pack {

// A tile kind that is not listed cannot be walked on, so a new one stays impassable until it is
// added here.
bool is_walkable(Tile t) {
  switch (t) {
    case Tile::Grass:
    case Tile::Meadow:
    case Tile::Road:
    case Tile::Plaza:
    case Tile::Sand:
    case Tile::Bridge:
    case Tile::CaveFloor:
    case Tile::Wood:
    case Tile::Carpet:
      return true;
    default:
      return false;
  }
}

std::vector<Spot> Layout::spots_of(SpotKind kind) const {
  std::vector<Spot> out;
  for (const Spot& s : spots) {
    if (s.kind == kind) out.push_back(s);
  }
  return out;
}

ImageFrame frame_of(const Layout& layout) {
  // The frame of the tiles under the projection of docs/pack-format.md#projection; the top margin leaves room
  // for roofs and tree tops of the back row.
  constexpr int kSide = 32, kTop = 96, kBottom = 44;
  int x0 = layout.origin.x, y0 = layout.origin.y;
  int x1 = x0 + layout.width - 1, y1 = y0 + layout.height - 1;
  ImageFrame f;
  // Tile (x, y) is centred on pixel ((x + y) * 32, (y - x) * 24), so (x0, y0) is leftmost and (x1,
  // y0) is topmost. A 24 by 24 map at origin (0, 0) gives mx = -64, my = -672, cw = 1600 and ch =
  // 1292. The width and height subtract mx and my, which must be set first.
  f.mx = (x0 + y0) * 32 - 32 - kSide;
  f.my = (y0 - x1) * 24 - 24 - kTop;
  f.cw = (x1 + y1) * 32 + 32 + kSide - f.mx;
  f.ch = (y1 - x0) * 24 + 24 + kBottom - f.my;
  return f;
}

LayoutBuilder::LayoutBuilder(const LayoutRequest& request) : request_(request), rng_(request.seed) {
  layout_.kind = request.kind;
  layout_.width = request.width;
  layout_.height = request.height;
  layout_.origin = request.origin;
  layout_.theme = request.theme;
  // The tile grid and both masks have the same length, so one index j * width + i fits all three.
  layout_.tiles.assign(static_cast<std::size_t>(request.width) * request.height, Tile::Void);
  layout_.blocked.assign(layout_.tiles.size(), false);
  solid_.assign(layout_.tiles.size(), false);
}

void LayoutBuilder::fill(Tile t) { std::fill(layout_.tiles.begin(), layout_.tiles.end(), t); }

// The object is recorded with its full footprint even if part of it lies off the map; only the
// cells inside are marked. The tiles beneath keep their kind, which is why open() tests blocked as
// well as the tile.
void LayoutBuilder::add_object(ObjectKind kind, Cell c, int w, int h, int variant) {
  layout_.objects.push_back({kind, c.i, c.j, w, h, variant});
  for (int dj = 0; dj < h; ++dj) {
    for (int di = 0; di < w; ++di) {
      Cell cell{c.i + di, c.j + dj};
      if (!inside(cell)) continue;
      block(cell);
      solid_[static_cast<std::size_t>(cell.j) * width() + cell.i] = true;
    }
  }
}

// Dijkstra's search; costs must not be negative and `from` must lie inside the grid. The path
// includes both ends and is empty when no goal can be reached. The start never counts as a goal,
// and its own cost is not charged.
std::vector<Cell> LayoutBuilder::route(Cell from, const std::function<bool(Cell)>& goal,
                                       const std::function<std::optional<int>(Cell)>& cost) const {
  const int w = width(), h = height();
  std::vector<int> dist(static_cast<std::size_t>(w) * h, INT_MAX);
  std::vector<int> prev(dist.size(), -1);
  using Item = std::pair<int, int>;  // (distance, cell index); ties break on the index, so routes are stable
  std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
  int start = from.j * w + from.i;
  dist[start] = 0;
  queue.push({0, start});
  int found = -1;
  const int di[4] = {1, 0, -1, 0}, dj[4] = {0, 1, 0, -1};
  while (!queue.empty()) {
    auto [d, idx] = queue.top();
    queue.pop();
    // A cell is queued again whenever a cheaper way to it turns up; this drops the older, dearer
    // entries.
    if (d != dist[idx]) continue;
    Cell c{idx % w, idx / w};
    // The goal is tested when a cell leaves the queue, not when it enters, because only then is
    // its distance final.
    if (idx != start && goal(c)) {
      found = idx;
      break;
    }
    for (int k = 0; k < 4; ++k) {
      Cell n{c.i + di[k], c.j + dj[k]};
      if (!inside(n)) continue;
      std::optional<int> step = cost(n);
      if (!step) continue;
      int nidx = n.j * w + n.i;
      if (d + *step < dist[nidx]) {
        dist[nidx] = d + *step;
        prev[nidx] = idx;
        queue.push({dist[nidx], nidx});
      }
    }
  }
  std::vector<Cell> path;
  // The start keeps prev = -1, which ends the walk back. If nothing was found, idx is -1 at once
  // and the path stays empty.
  for (int idx = found; idx != -1; idx = prev[idx]) path.push_back({idx % w, idx / w});
  std::reverse(path.begin(), path.end());
  return path;
}

void LayoutBuilder::pave(Cell from, Cell to, const std::function<std::optional<int>(Cell)>& cost,
                         const std::function<Tile(Tile)>& paint) {
  // With no route, or with `from` equal to `to`, the path is empty and no tile changes.
  auto path = route(
      from, [&](Cell c) { return c == to; }, cost);
  for (Cell c : path) set(c, paint(get(c)));
  if (!path.empty()) set(from, paint(get(from)));
}

bool LayoutBuilder::far_from_spots(Cell c, int min_gap) const {
  for (const Spot& s : layout_.spots) {
    // Spots hold game coordinates, so the origin is taken off before comparing with a grid cell.
    // With a gap of 3, a spot at (5, 5) rules out (7, 7) but not (8, 5).
    int si = s.at.x - layout_.origin.x, sj = s.at.y - layout_.origin.y;
    if (std::max(std::abs(si - c.i), std::abs(sj - c.j)) < min_gap) return false;
  }
  return true;
}

std::optional<Cell> LayoutBuilder::border_cell(int index, int count) {
  const int w = width(), h = height();
  int side = index % 4;
  // For a count of 6 the four sides get 2, 2, 1 and 1.
  int per_side = (count + 3 - side) / 4;  // how many of `count` fall on this side
  int slot = index / 4;
  int len = (side % 2 == 0) ? w : h;
  // Keeps three cells free at either corner, so a side shorter than 7 has no room. On a side of 24
  // the range is 3 to 20, and two slots aim at 7 and 15 before the random shift.
  int lo = 3, hi = len - 4;
  if (hi < lo) return std::nullopt;
  double t = (slot + 0.5) / std::max(1, per_side);
  int target = lo + static_cast<int>(t * (hi - lo));
  target += rng_.range(-1, 1);
  // Searches outwards from the target in both directions. The tile kind is not tested; add_spot
  // turns an unwalkable one into road.
  for (int offset = 0; offset <= len; ++offset) {
    for (int sign : {1, -1}) {
      int pos = target + sign * offset;
      if (pos < lo || pos > hi) continue;
      Cell c = side == 0   ? Cell{pos, 1}
               : side == 1 ? Cell{w - 2, pos}
               : side == 2 ? Cell{pos, h - 2}
                           : Cell{1, pos};
      if (!blocked(c) && far_from_spots(c, 3)) return c;
    }
  }
  return std::nullopt;
}

// `at` must lie inside the grid. The caller's preferred cells are tried first, then the eight
// neighbours. If none is open, the first unblocked cell that is not Void takes the gate's tile,
// made walkable just before; failing that, travellers arrive on the gate itself.
void LayoutBuilder::add_spot(SpotKind kind, Cell at, std::vector<Cell> arrive_order) {
  if (!is_walkable(get(at))) set(at, Tile::Road);
  for (int dj = -1; dj <= 1; ++dj) {
    for (int di = -1; di <= 1; ++di) {
      if (di != 0 || dj != 0) arrive_order.push_back({at.i + di, at.j + dj});
    }
  }
  Cell arrive = at;
  bool found = false;
  for (Cell c : arrive_order) {
    if (c == at || !inside(c)) continue;
    if (open(c)) {
      arrive = c;
      found = true;
      break;
    }
  }
  if (!found) {
    for (Cell c : arrive_order) {
      if (c == at || !inside(c) || blocked(c) || get(c) == Tile::Void) continue;
      set(c, get(at));
      arrive = c;
      found = true;
      break;
    }
  }
  layout_.spots.push_back({kind, layout_.game(at.i, at.j), layout_.game(arrive.i, arrive.j)});
  // Blocking both cells keeps later random picks and plants off the gate and its arrival cell.
  block(at);
  block(arrive);
}

std::optional<Cell> LayoutBuilder::random_open_cell(int margin, int min_gap,
                                                    const std::function<bool(Cell)>& accept) {
  for (int attempt = 0; attempt < 400; ++attempt) {
    Cell c{rng_.range(margin, width() - 1 - margin), rng_.range(margin, height() - 1 - margin)};
    if (!open(c) || !far_from_spots(c, min_gap)) continue;
    if (accept && !accept(c)) continue;
    return c;
  }
  return std::nullopt;
}

Cell LayoutBuilder::place_somewhere(int margin, int min_gap, const std::function<bool(Cell)>& accept) {
  // A min_gap of 6 tries gaps of 6, 3 and 1. After that `accept` is dropped, then the map is
  // scanned for any unblocked cell that is not Void, walkable or not, and the last resort is the
  // centre whatever it holds.
  for (int gap = min_gap; gap >= 1; gap /= 2) {
    if (auto c = random_open_cell(margin, gap, accept)) return *c;
  }
  if (auto c = random_open_cell(1, 1)) return *c;
  for (int j = 1; j + 1 < height(); ++j) {
    for (int i = 1; i + 1 < width(); ++i) {
      if (!blocked({i, j}) && get({i, j}) != Tile::Void) return {i, j};
    }
  }
  return {width() / 2, height() / 2};
}

void LayoutBuilder::scatter_vegetation(const std::function<double(Cell)>& density) {
  // Marks what this call has planted. Plants block their cells too, and without this record each
  // one would make its neighbours count as crowded, so no thicket could form.
  std::vector<bool> plant(layout_.tiles.size(), false);
  for (int j = 0; j < height(); ++j) {
    for (int i = 0; i < width(); ++i) {
      Cell c{i, j};
      Tile t = get(c);
      if ((t != Tile::Grass && t != Tile::Meadow) || blocked(c)) continue;
      bool crowded = false;
      for (int dj = -1; dj <= 1 && !crowded; ++dj) {
        for (int di = -1; di <= 1; ++di) {
          Cell n{i + di, j + dj};
          if (!inside(n)) continue;
          std::size_t idx = static_cast<std::size_t>(n.j) * width() + n.i;
          Tile nt = get(n);
          if ((blocked(n) && !plant[idx]) || nt == Tile::Road || nt == Tile::Plaza || nt == Tile::Bridge) {
            crowded = true;
            break;
          }
        }
      }
      if (crowded || rng_.unit() >= density(c)) continue;
      // One roll picks the kind by thresholds: 30 gives a tree, 60 a pine, 80 a bush and 95 a
      // boulder.
      int roll = rng_.range(0, 99);
      ObjectKind kind = roll < 45   ? ObjectKind::Tree
                        : roll < 75 ? ObjectKind::Pine
                        : roll < 93 ? ObjectKind::Bush
                                    : ObjectKind::Boulder;
      add_object(kind, c, 1, 1, rng_.range(0, 3));
      plant[static_cast<std::size_t>(j) * width() + i] = true;
    }
  }
}

Layout make_layout(const LayoutRequest& request) {
  LayoutBuilder b(request);
  switch (request.kind) {
    case MapKind::Village:
      generate_village(b);
      break;
    case MapKind::City:
      generate_city(b);
      break;
    case MapKind::Field:
      generate_field(b);
      break;
    case MapKind::Island:
      generate_island(b);
      break;
    case MapKind::Cave:
      generate_cave(b);
      break;
    case MapKind::Tower:
      generate_room(b, true);
      break;
    case MapKind::Indoor:
      generate_room(b, false);
      break;
  }
  // layout() returns a reference, so without the move the whole grid would be copied. The builder
  // is not used again.
  return std::move(b.layout());
}

}  // namespace kelvarin::pack
