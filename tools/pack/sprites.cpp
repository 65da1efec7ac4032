/*
 * Paints small pictures from coordinates fixed in the code, with no files read and no state kept
 * between calls. A function opens a transparent canvas, picks colours and a shape from the
 * remainder of `index`, lays shapes over one another and returns the canvas. Later shapes cover
 * earlier ones, so the order of the calls is part of the drawing. `index` may run past the tables
 * because it wraps, but it must not be negative, since a negative remainder would read outside
 * them.
 */
#include "sprites.h"

#include <cmath>

namespace kelvarin::pack {

namespace {

constexpr Rgba kClear{0, 0, 0, 0};
constexpr Rgba kOutline{30, 24, 28, 255};
constexpr Rgba kEyeWhite{250, 250, 250, 255};

// The rim is a dark ellipse one unit larger on both radii, drawn first so that the fill leaves its
// edge showing.
void outlined_ellipse(Canvas& c, double x, double y, double rx, double ry, Rgba fill) {
  c.fill_ellipse(x, y, rx + 1, ry + 1, kOutline);
  c.fill_ellipse(x, y, rx, ry, fill);
}

// Grows a copy of the shape by pushing its corners 1.2 units away from their average point. For
// the robe the average is (16, 29), so the corner (10, 20) moves to about (9.33, 19.00).
void outlined_polygon(Canvas& c, std::vector<Vec2> pts, Rgba fill) {
  Vec2 mid;
  for (const Vec2& p : pts) mid.x += p.x / pts.size(), mid.y += p.y / pts.size();
  std::vector<Vec2> outer = pts;
  for (Vec2& p : outer) {
    double dx = p.x - mid.x, dy = p.y - mid.y, d = std::sqrt(dx * dx + dy * dy);
    // A corner that lies exactly on the average point has no direction to move in, and dividing by
    // its zero distance would spoil the coordinates.
    if (d > 0) p.x += dx / d * 1.2, p.y += dy / d * 1.2;
  }
  c.fill_polygon(outer, kOutline);
  c.fill_polygon(pts, fill);
}

}  // namespace

Canvas draw_npc_sprite(int index, int theme) {
  static const Rgba robes[] = {{180, 50, 50, 255},  {50, 90, 170, 255},  {60, 130, 70, 255},
                               {150, 110, 50, 255}, {120, 60, 150, 255}, {200, 200, 210, 255},
                               {60, 60, 70, 255},   {200, 120, 40, 255}, {40, 140, 150, 255},
                               {170, 70, 120, 255}};
  static const Rgba hair[] = {
      {60, 40, 30, 255}, {200, 170, 90, 255}, {30, 30, 40, 255}, {180, 80, 40, 255}, {220, 220, 225, 255}};
  static const Rgba skins[] = {{246, 210, 176, 255}, {226, 180, 140, 255}, {190, 140, 100, 255}};
  Canvas c(32, 48, 4, kClear);
  // The theme shifts the robe table by three places: index 8 takes entry 8 in theme 0 and entry (8
  // + 3) % 10 = 1 in theme 1. Skin and hair depend on the index alone.
  Rgba robe = robes[(index + theme * 3) % 10];
  Rgba skin = skins[index % 3];
  c.fill_ellipse(16, 45, 10, 3, {0, 0, 0, 70});
  // Legs and boots.
  c.fill_rect(11, 36, 4, 8, kOutline);
  c.fill_rect(17, 36, 4, 8, kOutline);
  // Narrower and shorter than the dark leg beneath, which leaves a one-unit rim at the sides and
  // bottom. The top needs none, because the robe reaches down to y 38 and covers it.
  c.fill_rect(12, 36, 2, 7, shade(robe, 0.5));
  c.fill_rect(18, 36, 2, 7, shade(robe, 0.5));
  // Robe: a trapezoid, with a belt.
  outlined_polygon(c, {{10, 20}, {22, 20}, {25, 38}, {7, 38}}, robe);
  // Darkens the left half of the robe. It is drawn without an outline, which would otherwise put a
  // dark seam down the middle.
  c.fill_polygon({{10, 20}, {16, 20}, {16, 38}, {7, 38}}, with_alpha(shade(robe, 0.75), 255));
  c.fill_rect(9, 28, 14, 2, {90, 60, 30, 255});
  c.fill_rect(15, 28, 2, 2, {230, 200, 80, 255});
  // Arms.
  outlined_ellipse(c, 8, 27, 2.5, 6, shade(robe, 0.85));
  outlined_ellipse(c, 24, 27, 2.5, 6, shade(robe, 0.85));
  c.fill_ellipse(8, 33, 2, 2, skin);
  c.fill_ellipse(24, 33, 2, 2, skin);
  // Head, hair, eyes.
  outlined_ellipse(c, 16, 13, 7, 7.5, skin);
  Rgba h = hair[index % 5];
  // The last two points pull the lower edge of the hair up to y 9, so the face below stays
  // uncovered.
  c.fill_polygon({{8.5, 12}, {10, 6}, {16, 4.5}, {22, 6}, {23.5, 12}, {20, 9}, {12, 9}}, h);
  c.fill_rect(13, 13, 2, 2, kOutline);
  c.fill_rect(18, 13, 2, 2, kOutline);
  c.fill_rect(15, 17, 3, 1, {190, 100, 90, 255});
  // Some carry a hat, some a staff.
  if (index % 3 == 0) {
    // Indexes 0, 3, 6 and 9 get the hat, 1, 4 and 7 the staff, and the rest neither. The hat comes
    // after the hair to cover it, and its tip at y -2 lies above the top edge of the canvas.
    outlined_polygon(c, {{7, 8}, {25, 8}, {16, -2}}, shade(robe, 0.7));
  } else if (index % 3 == 1) {
    c.fill_rect(26, 14, 2, 28, {110, 76, 40, 255});
    c.fill_ellipse(27, 13, 3, 3, theme ? Rgba{200, 150, 255, 255} : Rgba{120, 220, 255, 255});
  }
  return c;
}

Canvas draw_monster_icon(int index, int theme) {
  static const Rgba bodies[] = {{90, 200, 90, 255},   {90, 150, 230, 255},  {230, 110, 90, 255},
                                {170, 110, 210, 255}, {230, 190, 70, 255},  {140, 140, 150, 255},
                                {110, 80, 60, 255},   {230, 140, 190, 255}, {80, 190, 190, 255},
                                {200, 80, 60, 255}};
  Canvas c(32, 32, 4, kClear);
  // Shapes repeat after five indexes and colours after ten, so 2 and 7 are both mushrooms in
  // different colours. Theme 1 shifts the colour by five, which makes its picture for index 2 the
  // same as the one theme 0 gives for 7.
  Rgba body = bodies[(index + theme * 5) % 10];
  c.fill_ellipse(16, 29, 11, 2.5, {0, 0, 0, 70});
  switch (index % 5) {
    case 0:  // slime
      outlined_polygon(c, {{5, 28}, {6, 18}, {11, 10}, {16, 7}, {21, 10}, {26, 18}, {27, 28}}, body);
      c.fill_ellipse(12, 13, 3, 2, with_alpha(kEyeWhite, 150));
      break;
    case 1:  // bat
      outlined_polygon(c, {{2, 12}, {10, 14}, {16, 10}, {22, 14}, {30, 12}, {25, 22}, {16, 20}, {7, 22}},
                       body);
      // The body follows the wings so that it hides the place where they meet.
      outlined_ellipse(c, 16, 16, 6, 6, shade(body, 0.8));
      break;
    case 2:  // mushroom
      c.fill_rect(12, 16, 8, 12, kOutline);
      c.fill_rect(13, 16, 6, 11, {240, 230, 210, 255});
      // The cap reaches down to y 21 and covers the top of the stem, which starts at y 16, so it
      // has to come after the stem.
      outlined_ellipse(c, 16, 13, 12, 8, body);
      c.fill_ellipse(10, 11, 2.5, 2, kEyeWhite);
      c.fill_ellipse(20, 9, 2, 1.5, kEyeWhite);
      break;
    case 3:  // ghost
      // The slightly transparent fill lies over the full dark outline shape, not just over its
      // rim, so the outline colour tints the whole body.
      outlined_polygon(
          c, {{7, 28}, {7, 12}, {11, 5}, {16, 3}, {21, 5}, {25, 12}, {25, 28}, {21, 24}, {16, 28}, {11, 24}},
          with_alpha(body, 230));
      break;
    default:  // beetle
      outlined_ellipse(c, 16, 18, 11, 10, body);
      c.fill_rect(15, 8, 2, 20, kOutline);
      outlined_ellipse(c, 16, 8, 5, 4, shade(body, 0.6));
      break;
  }
  // Eyes.
  int ey = index % 5 == 2 ? 21 : 16;
  c.fill_ellipse(12, ey, 2.5, 3, kEyeWhite);
  c.fill_ellipse(20, ey, 2.5, 3, kEyeWhite);
  c.fill_ellipse(12.5, ey + 0.5, 1.2, 1.6, kOutline);
  c.fill_ellipse(20.5, ey + 0.5, 1.2, 1.6, kOutline);
  return c;
}

Canvas draw_item_icon(int index, int theme) {
  Canvas c(32, 32, 4, kClear);
  // Used by the crystal alone; the other items look the same in both themes.
  Rgba accent = theme ? Rgba{190, 130, 240, 255} : Rgba{90, 200, 230, 255};
  switch (index % 8) {
    case 0:  // herb
      outlined_polygon(c, {{16, 28}, {8, 18}, {9, 8}, {16, 4}, {17, 16}}, {80, 170, 70, 255});
      outlined_polygon(c, {{16, 28}, {24, 16}, {24, 7}, {18, 9}}, {110, 190, 80, 255});
      c.fill_rect(15, 18, 2, 11, {70, 120, 50, 255});
      break;
    case 1:  // ore
      outlined_polygon(c, {{5, 24}, {9, 12}, {18, 6}, {27, 12}, {26, 24}, {16, 28}}, {120, 110, 110, 255});
      c.fill_polygon({{11, 15}, {15, 11}, {18, 16}, {13, 19}}, {220, 180, 90, 255});
      c.fill_polygon({{19, 19}, {23, 16}, {24, 21}}, {220, 180, 90, 255});
      break;
    case 2:  // fish
      outlined_polygon(c, {{4, 16}, {12, 9}, {22, 10}, {27, 16}, {22, 22}, {12, 23}}, {110, 160, 210, 255});
      outlined_polygon(c, {{26, 16}, {31, 9}, {31, 23}}, {90, 130, 190, 255});
      c.fill_ellipse(10, 15, 1.8, 1.8, kOutline);
      break;
    case 3:  // log
      outlined_polygon(c, {{4, 20}, {20, 8}, {28, 14}, {12, 26}}, {150, 100, 60, 255});
      outlined_ellipse(c, 24, 11, 4.5, 4.5, {220, 180, 120, 255});
      c.fill_ellipse(24, 11, 2, 2, {170, 120, 70, 255});
      break;
    case 4:  // crystal
      outlined_polygon(c, {{16, 3}, {25, 14}, {16, 29}, {7, 14}}, accent);
      c.fill_polygon({{16, 3}, {16, 29}, {7, 14}}, shade(accent, 0.75));
      c.fill_polygon({{14, 8}, {16, 5}, {17, 10}}, kEyeWhite);
      break;
    case 5:  // berry
      outlined_ellipse(c, 12, 19, 6, 6, {200, 50, 80, 255});
      outlined_ellipse(c, 20, 20, 6, 6, {180, 40, 70, 255});
      outlined_ellipse(c, 16, 13, 6, 6, {220, 60, 90, 255});
      c.fill_polygon({{16, 7}, {12, 3}, {20, 3}}, {80, 160, 70, 255});
      break;
    case 6:  // flower
      // Five petals of radius 5 stand 72 degrees apart on a circle of radius 7. Neighbouring
      // centres are about 8.2 apart, less than two radii, so the petals overlap and form a closed
      // ring around the middle.
      for (int k = 0; k < 5; ++k) {
        double a = k * 2 * 3.14159265358979 / 5;
        outlined_ellipse(c, 16 + std::cos(a) * 7, 14 + std::sin(a) * 7, 5, 5, {250, 200, 220, 255});
      }
      outlined_ellipse(c, 16, 14, 4, 4, {250, 210, 70, 255});
      c.fill_rect(15, 20, 2, 10, {70, 140, 60, 255});
      break;
    default:  // shell
      outlined_polygon(c, {{4, 26}, {8, 12}, {16, 5}, {24, 12}, {28, 26}}, {240, 210, 180, 255});
      for (int k = -2; k <= 2; ++k) {
        // The five ribs start at x 6, 11, 16, 21 and 26 on the base and meet at (16, 7). Writing
        // 16.0 keeps the sums in double, since an int variable inside these braces would be a
        // narrowing error.
        c.fill_polygon({{16.0 + k * 5, 26}, {16, 7}, {16.0 + k * 5 + 1, 26}}, {200, 160, 130, 255});
      }
      break;
  }
  return c;
}

}  // namespace kelvarin::pack
