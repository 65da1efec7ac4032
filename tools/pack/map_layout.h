// The ground plan of one map: a grid of terrain tiles, the objects standing on it (houses, trees, rocks...)
// and the spots where gates, doors and stairs are. The world model places its records on this plan and
// the painter draws it, so that every gate and NPC stands on something in the picture.
#pragma once

#include <cstdint>
#include <vector>

namespace kelvarin::pack {

enum class MapKind { Village, City, Field, Cave, Tower, Indoor, Island };

enum class Tile : std::uint8_t {
  Void,  // outside the playable area
  Grass,
  Meadow,  // grass with flowers
  Road,
  Plaza,  // paved stone
  Sand,
  Water,
  DeepWater,
  Bridge,
  Rock,  // raised rock: cave walls, mountains
  CaveFloor,
  Wood,
  Carpet,
  Wall,  // raised indoor wall
};

bool is_walkable(Tile t);

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

enum class SpotKind {
  Exit,    // road end at the border of the map
  Door,    // house door, cave mouth, or the way out of a room
  Stair,   // stairs and ladders between floors
  Portal,  // a free-standing teleport stone
};

struct Spot {
  SpotKind kind;
  Point at;      // game coordinates of the gate tile
  Point arrive;  // a free walkable neighbour, where travellers coming through this gate appear
};

enum class ObjectKind {
  House,
  Tree,
  Pine,
  Bush,
  Boulder,
  Crystal,
  Pillar,
  Stall,
  Fountain,
  CaveMouth,
  Stairs,
  Shelf,
  Table,
  Torch
};

struct MapObject {
  ObjectKind kind;
  int i = 0, j = 0;  // grid cell (footprint origin for houses)
  int w = 1, h = 1;  // footprint in tiles
  int variant = 0;
};

struct LayoutRequest {
  MapKind kind = MapKind::Field;
  int width = 24, height = 24;  // tiles
  Point origin;                 // game coordinates of grid cell (0, 0)
  int exits = 0, doors = 0, stairs = 0, portals = 0;
  int theme = 0;  // 0 base world, 1 expansion world (palette only)
  std::uint64_t seed = 1;
};

struct Layout {
  MapKind kind = MapKind::Field;
  int width = 0, height = 0;
  Point origin;
  int theme = 0;
  std::vector<Tile> tiles;  // row-major, j * width + i
  std::vector<MapObject> objects;
  std::vector<Spot> spots;    // exactly as many of each kind as requested; see spots_of
  std::vector<bool> blocked;  // cells covered by objects or spots; NPCs and zones avoid them

  Tile at(int i, int j) const { return tiles[static_cast<std::size_t>(j) * width + i]; }
  Tile& at(int i, int j) { return tiles[static_cast<std::size_t>(j) * width + i]; }
  bool inside(int i, int j) const { return i >= 0 && j >= 0 && i < width && j < height; }
  bool is_blocked(int i, int j) const { return blocked[static_cast<std::size_t>(j) * width + i]; }
  void block(int i, int j) {
    if (inside(i, j)) blocked[static_cast<std::size_t>(j) * width + i] = true;
  }
  Point game(int i, int j) const { return {origin.x + i, origin.y + j}; }
  std::vector<Spot> spots_of(SpotKind kind) const;
};

// Projected-pixel rectangle that the map image covers (the grid's bounding box plus a margin).
struct ImageFrame {
  int mx = 0, my = 0, cw = 0, ch = 0;
};
ImageFrame frame_of(const Layout& layout);

Layout make_layout(const LayoutRequest& request);

}  // namespace kelvarin::pack
