// Building blocks shared by the layout generators of the different kinds of map.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "map_layout.h"
#include "prng.h"

namespace kelvarin::pack {

struct Cell {
  int i = 0, j = 0;
  bool operator==(const Cell&) const = default;
};

class LayoutBuilder {
 public:
  LayoutBuilder(const LayoutRequest& request);

  Layout& layout() { return layout_; }
  const LayoutRequest& request() const { return request_; }
  Rng& rng() { return rng_; }
  int width() const { return layout_.width; }
  int height() const { return layout_.height; }

  void fill(Tile t);
  void set(Cell c, Tile t) {
    if (layout_.inside(c.i, c.j)) layout_.at(c.i, c.j) = t;
  }
  Tile get(Cell c) const { return layout_.at(c.i, c.j); }
  bool inside(Cell c) const { return layout_.inside(c.i, c.j); }
  bool blocked(Cell c) const { return layout_.is_blocked(c.i, c.j); }
  void block(Cell c) { layout_.block(c.i, c.j); }
  bool open(Cell c) const { return inside(c) && is_walkable(get(c)) && !blocked(c); }
  // Covered by an object (a house, a tree...); routes go around it.
  bool solid(Cell c) const { return solid_[static_cast<std::size_t>(c.j) * width() + c.i]; }
  void add_object(ObjectKind kind, Cell c, int w = 1, int h = 1, int variant = 0);

  // Cheapest 4-connected route from `from` to the first cell for which `goal` holds. `cost` gives the price
  // of entering a cell, or nothing when it cannot be entered.
  std::vector<Cell> route(Cell from, const std::function<bool(Cell)>& goal,
                          const std::function<std::optional<int>(Cell)>& cost) const;
  // Routes to `to` and paves the way: `paint` decides what each cell on the way becomes.
  void pave(Cell from, Cell to, const std::function<std::optional<int>(Cell)>& cost,
            const std::function<Tile(Tile)>& paint);

  // A free cell on the border band (distance 1 from the edge), spread over the four sides.
  std::optional<Cell> border_cell(int index, int count);
  // Adds a spot at `at`, arriving on the first open neighbour from `arrive_order` (or any open neighbour).
  void add_spot(SpotKind kind, Cell at, std::vector<Cell> arrive_order = {});
  // A random open cell at least `min_gap` (Chebyshev) from every spot, or nothing after many tries.
  std::optional<Cell> random_open_cell(int margin, int min_gap, const std::function<bool(Cell)>& accept = {});
  bool far_from_spots(Cell c, int min_gap) const;
  // Like random_open_cell, but relaxes the gap and finally takes any free cell, so a requested spot always
  // finds a place (the cell may need paving by the caller).
  Cell place_somewhere(int margin, int min_gap, const std::function<bool(Cell)>& accept = {});

  // Scatters trees, bushes and boulders on free grass; density in [0, 1] per cell.
  void scatter_vegetation(const std::function<double(Cell)>& density);

 private:
  LayoutRequest request_;
  Layout layout_;
  Rng rng_;
  std::vector<bool> solid_;
};

void generate_village(LayoutBuilder& b);
void generate_city(LayoutBuilder& b);
void generate_field(LayoutBuilder& b);
void generate_island(LayoutBuilder& b);
void generate_cave(LayoutBuilder& b);
void generate_room(LayoutBuilder& b, bool tower);

}  // namespace kelvarin::pack
