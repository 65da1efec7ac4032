// Colours of the two worlds: the base world is warm and green, the expansion cooler, with violet roofs.
#pragma once

#include "canvas.h"
#include "map_layout.h"

namespace kelvarin::pack {

// The tables below fill this struct by position. The single colours all have the same type, so
// inserting or swapping a member without changing both tables shifts the later colours, and the
// compiler need not notice.
struct Palette {
  Rgba background, grass, meadow, road, plaza, sand, water, deep_water, bridge, rock, cave_floor, wood,
      carpet, wall;
  Rgba foliage_dark, foliage, foliage_light, pine, trunk;
  // Each table lists six roofs, three walls and three crystals; these sizes and the rows must
  // change together.
  Rgba roofs[6];
  Rgba walls[3];
  Rgba glow, gold, crystal[3];
};

// Theme 1 selects the expansion colours and every other value the base ones. The tables are built
// on the first call, and the returned reference stays valid afterwards.
inline const Palette& palette_for(int theme, MapKind kind) {
  static const Palette base{
      {27, 36, 51},
      {98, 152, 70},
      {112, 163, 74},
      {184, 154, 106},
      {168, 164, 154},
      {226, 206, 150},
      {60, 130, 196},
      {38, 94, 162},
      {150, 108, 66},
      {124, 114, 106},
      {96, 86, 78},
      {164, 114, 70},
      {150, 40, 52},
      {206, 194, 172},
      {44, 96, 46},
      {62, 124, 54},
      {98, 160, 70},
      {40, 92, 58},
      {104, 72, 46},
      {{178, 64, 52}, {62, 94, 150}, {70, 122, 74}, {150, 104, 62}, {160, 70, 110}, {92, 140, 150}},
      {{232, 220, 196}, {200, 168, 128}, {186, 184, 178}},
      {150, 220, 255},
      {230, 186, 80},
      {{120, 220, 240}, {190, 130, 240}, {120, 240, 170}}};
  static const Palette expansion{
      {22, 26, 46},
      {72, 148, 118},
      {88, 158, 130},
      {176, 160, 138},
      {158, 158, 178},
      {222, 212, 176},
      {48, 158, 190},
      {30, 108, 150},
      {128, 100, 90},
      {112, 104, 128},
      {82, 78, 96},
      {148, 108, 92},
      {92, 50, 140},
      {186, 182, 206},
      {36, 92, 84},
      {48, 122, 104},
      {84, 160, 128},
      {34, 84, 80},
      {92, 70, 62},
      {{116, 74, 170}, {56, 110, 170}, {60, 140, 130}, {170, 90, 130}, {70, 70, 120}, {190, 140, 70}},
      {{224, 222, 236}, {184, 170, 190}, {170, 184, 196}},
      {200, 160, 255},
      {220, 200, 120},
      {{150, 200, 255}, {230, 140, 230}, {140, 250, 220}}};
  // A copy that differs only in its background, so other colour changes in the base table carry
  // over. It must come after that table, which it reads while being initialised.
  static Palette cave_base = [] {
    Palette p = base;
    p.background = {14, 12, 18};
    return p;
  }();
  static Palette cave_expansion = [] {
    Palette p = expansion;
    p.background = {12, 12, 24};
    return p;
  }();
  // Caves, towers and indoor maps get the darker background.
  bool enclosed = kind == MapKind::Cave || kind == MapKind::Tower || kind == MapKind::Indoor;
  if (theme == 1) return enclosed ? cave_expansion : expansion;
  return enclosed ? cave_base : base;
}

}  // namespace kelvarin::pack
