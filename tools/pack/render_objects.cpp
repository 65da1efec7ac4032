/*
 * Draws what stands on the finished ground or hangs below its edge. paint_objects() makes an
 * ObjectPainter, lets it lay the earth rim and the gate pads, then collects raised tiles, objects
 * and spots as DrawItems, sorts them from back to front and sends each to raised_tile(), object()
 * or gate_prop(). There is no depth buffer: a later fill covers an earlier one, so the sort
 * between items and the order of fills within a method decide what is seen. Drawing uses world
 * tile coordinates, while lookups in the layout need them relative to layout.origin.
 */
#include "render_objects.h"

#include <cmath>
#include <vector>

namespace kelvarin::pack::render {

namespace {

// Moves each point `by` picture pixels away from the mean of all points, so that adjoining faces
// overlap slightly instead of leaving a seam. With 0.45, a point 3 right and 4 below the mean is
// at distance 5 and moves by 0.27 and 0.36.
std::vector<Vec2> grown(std::vector<Vec2> pts, double by = 0.45) {
  Vec2 mid;
  for (const Vec2& p : pts) mid.x += p.x, mid.y += p.y;
  mid.x /= pts.size();
  mid.y /= pts.size();
  for (Vec2& p : pts) {
    double dx = p.x - mid.x, dy = p.y - mid.y, d = std::sqrt(dx * dx + dy * dy);
    if (d > 0) p.x += dx / d * by, p.y += dy / d * by;
  }
  return pts;
}

// Holds references to the canvas, layout and palette, which must outlive it. Figures are sized in
// projected units and multiplied by sx and sy, so they scale with the picture.
class ObjectPainter {
 public:
  ObjectPainter(Canvas& canvas, const Layout& layout, const Palette& pal, const Projector& pj)
      : c_(canvas), layout_(layout), pal_(pal), pj_(pj) {}

  // A box standing on the rectangle of game coordinates [x0, x1] x [y0, y1], `height` projected pixels tall.
  void box(double x0, double y0, double x1, double y1, double height, Rgba top, Rgba left, Rgba right) {
    // On screen L is the left corner, B the bottom, R the right and T the top one. Only the x0 and
    // y1 sides face the viewer, so the other two are not drawn, and T is needed at full height
    // only.
    Vec2 L = pj_.at(x0, y0), B = pj_.at(x0, y1), R = pj_.at(x1, y1);
    Vec2 Lh = pj_.at(x0, y0, height), Bh = pj_.at(x0, y1, height), Rh = pj_.at(x1, y1, height),
         Th = pj_.at(x1, y0, height);
    c_.fill_polygon(grown({Lh, Bh, B, L}), left);
    c_.fill_polygon(grown({Bh, Rh, R, B}), right);
    c_.fill_polygon(grown({Lh, Th, Rh, Bh}), top);
  }

  void raised_tile(int x, int y, Tile t) {
    int i = x - layout_.origin.x, j = y - layout_.origin.y;
    double h;
    Rgba top;
    if (t == Tile::Rock) {
      // One random value sets both height and brightness, so taller rocks are also lighter: 22 up
      // to 52 high on islands and fields, 20 up to 32 elsewhere.
      double v = unit_hash(x, y, 61);
      h = layout_.kind == MapKind::Island || layout_.kind == MapKind::Field ? 22 + 30 * v : 20 + 12 * v;
      top = shade(pal_.rock, 0.9 + 0.2 * v);
    } else {
      // Back walls stand tall; walls on the viewer's side stay low so that they hide nothing.
      bool back = !is_walkable(tile(i + 1, j)) && !is_walkable(tile(i, j - 1));
      // Larger i and smaller j lie further from the viewer, so `back` means that neither tile
      // behind the wall can be walked on and a tall wall hides no floor. City walls are 30 high
      // either way.
      h = layout_.kind == MapKind::City ? 30 : back ? 58 : 12;
      top = shade(pal_.wall, 0.96 + 0.08 * unit_hash(x, y, 67));
    }
    box(x - 0.5, y - 0.5, x + 0.5, y + 0.5, h, top, shade(top, 0.62), shade(top, 0.8));
    // Of the three wall heights only 58 passes, which gives courses at lifts 14, 28 and 42; the
    // limit of h - 4 keeps them off the top edge.
    if (t == Tile::Wall && h > 40) {
      // Brick courses on the faces.
      for (double lift = 14; lift < h - 4; lift += 14) {
        Vec2 a = pj_.at(x - 0.5, y - 0.5, lift), b = pj_.at(x - 0.5, y + 0.5, lift),
             d = pj_.at(x + 0.5, y + 0.5, lift);
        c_.fill_polygon({a, b, pj_.offset(b, 0, 1.2), pj_.offset(a, 0, 1.2)}, with_alpha(kBlack, 40));
        c_.fill_polygon({b, d, pj_.offset(d, 0, 1.2), pj_.offset(b, 0, 1.2)}, with_alpha(kBlack, 30));
      }
    }
  }

  void object(const MapObject& o) {
    double x = layout_.origin.x + o.i, y = layout_.origin.y + o.j;
    // Only house() gets the whole object, as its footprint depends on w and h; the other figures
    // are drawn around the cell (o.i, o.j). A kind without a case draws nothing.
    switch (o.kind) {
      case ObjectKind::House:
        house(o, x, y);
        break;
      case ObjectKind::Tree:
        tree(x, y, o.variant);
        break;
      case ObjectKind::Pine:
        pine(x, y, o.variant);
        break;
      case ObjectKind::Bush:
        bush(x, y, o.variant);
        break;
      case ObjectKind::Boulder:
        boulder(x, y, o.variant);
        break;
      case ObjectKind::Crystal:
        crystal(x, y, o.variant);
        break;
      case ObjectKind::Pillar:
        pillar(x, y);
        break;
      case ObjectKind::Stall:
        stall(x, y, o.variant);
        break;
      case ObjectKind::Fountain:
        fountain(x, y);
        break;
      case ObjectKind::CaveMouth:
        cave_mouth(x, y);
        break;
      case ObjectKind::Stairs:
        stairwell(x, y);
        break;
      case ObjectKind::Shelf:
        shelf(x, y, o.variant);
        break;
      case ObjectKind::Table:
        table(x, y, o.variant);
        break;
      case ObjectKind::Torch:
        torch(x, y);
        break;
    }
  }

  // Outdoor maps end in a cut of earth along the two edges that face the viewer, like a diorama.
  void earth_rim() {
    if (layout_.kind != MapKind::Village && layout_.kind != MapKind::City && layout_.kind != MapKind::Field)
      return;
    constexpr double kDepth = 30;
    Rgba earth = shade(pal_.road, 0.62);
    // Hangs the tile edge from a to b down by kDepth, then adds a darker band between 13.5 and
    // 16.5 units below it. Both kinds of water use the deep water colour for the cut.
    auto face = [&](double ax, double ay, double bx, double by, Tile t, double light) {
      Vec2 a = pj_.at(ax, ay), b = pj_.at(bx, by);
      Rgba col = (t == Tile::Water || t == Tile::DeepWater) ? shade(pal_.deep_water, 0.8) : earth;
      c_.fill_polygon(grown({a, b, pj_.offset(b, 0, kDepth), pj_.offset(a, 0, kDepth)}, 0.3),
                      shade(col, light));
      c_.fill_polygon(grown({pj_.offset(a, 0, kDepth * 0.45), pj_.offset(b, 0, kDepth * 0.45),
                             pj_.offset(b, 0, kDepth * 0.55), pj_.offset(a, 0, kDepth * 0.55)},
                            0.3),
                      shade(col, light * 0.85));
    };
    int x0 = layout_.origin.x, y0 = layout_.origin.y;
    int x1 = x0 + layout_.width - 1, y1 = y0 + layout_.height - 1;
    // This left edge gets less light than the right one below, matching the darker left faces of
    // the boxes. The world row is made relative again for layout_.at().
    for (int y = y0; y <= y1; ++y) face(x0 - 0.5, y - 0.5, x0 - 0.5, y + 0.5, layout_.at(0, y - y0), 0.7);
    for (int x = x0; x <= x1; ++x) {
      face(x - 0.5, y1 + 0.5, x + 0.5, y1 + 0.5, layout_.at(x - x0, layout_.height - 1), 0.95);
    }
  }

  // The flat pad under every gate, so the picture shows where one can pass.
  void gate_pad(const Spot& s) {
    Vec2 p = pj_.at(s.at.x, s.at.y);
    if (s.kind == SpotKind::Door && (layout_.kind == MapKind::Village || layout_.kind == MapKind::City)) {
      c_.fill_ellipse(p.x, p.y, 20 * pj_.sx, 14 * pj_.sy, {120, 84, 52, 230});
      c_.fill_ellipse(p.x, p.y, 15 * pj_.sx, 10 * pj_.sy, {160, 112, 70, 230});
      return;
    }
    if (s.kind == SpotKind::Stair) {
      stairwell(s.at.x, s.at.y);
      return;
    }
    // The ellipses shrink from shadow to gold, stone, glow and white centre, so each leaves a ring
    // of the one before it visible.
    c_.fill_ellipse(p.x, p.y + 2 * pj_.sy, 28 * pj_.sx, 20 * pj_.sy, with_alpha(kBlack, 70));
    c_.fill_ellipse(p.x, p.y, 27 * pj_.sx, 19 * pj_.sy, shade(pal_.gold, 0.8));
    c_.fill_ellipse(p.x, p.y - 1 * pj_.sy, 23 * pj_.sx, 16 * pj_.sy, {214, 208, 196, 255});
    c_.fill_ellipse(p.x, p.y - 1 * pj_.sy, 15 * pj_.sx, 10.5 * pj_.sy, with_alpha(pal_.glow, 170));
    c_.fill_ellipse(p.x, p.y - 1 * pj_.sy, 8 * pj_.sx, 5.5 * pj_.sy, with_alpha(kWhite, 200));
  }

  // Standing parts of gates: a signpost at exits, a stone at portals, rocks around cave mouths.
  void gate_prop(const Spot& s) {
    double x = s.at.x, y = s.at.y;
    bool outdoors = layout_.kind == MapKind::Village || layout_.kind == MapKind::City ||
                    layout_.kind == MapKind::Field || layout_.kind == MapKind::Island;
    if (s.kind == SpotKind::Exit && outdoors) {
      // Adding to x and taking the same from y keeps the screen column and goes 0.7 * 24 = 16.8
      // units up, so the post stands towards the back of the pad.
      Vec2 base = pj_.at(x + 0.35, y - 0.35);
      // The casts cut fractions off; max() keeps the post visible in small pictures, where 4 * 0.2
      // would become 0.
      c_.fill_rect(static_cast<int>(base.x - 2 * pj_.sx), static_cast<int>(base.y - 44 * pj_.sy),
                   std::max(1, static_cast<int>(4 * pj_.sx)), static_cast<int>(44 * pj_.sy), pal_.trunk);
      Vec2 board = pj_.offset(base, 0, -40);
      c_.fill_polygon({pj_.offset(board, -16, -6), pj_.offset(board, 14, -10), pj_.offset(board, 14, 2),
                       pj_.offset(board, -16, 6)},
                      {196, 150, 96, 255});
      c_.fill_polygon({pj_.offset(board, -12, -2), pj_.offset(board, 10, -5), pj_.offset(board, 10, -3),
                       pj_.offset(board, -12, 0)},
                      with_alpha(kBlack, 90));
    } else if (s.kind == SpotKind::Portal) {
      Vec2 p = pj_.at(x + 0.05, y - 0.05);
      c_.fill_ellipse(p.x, p.y - 30 * pj_.sy, 16 * pj_.sx, 34 * pj_.sy, with_alpha(pal_.glow, 50));
      // Two halves meet at the middle line, the left one darker, in keeping with the light on the
      // boxes.
      c_.fill_polygon(
          {pj_.offset(p, -7, -4), pj_.offset(p, -4, -52), pj_.offset(p, 0, -60), pj_.offset(p, 0, 0)},
          shade(pal_.crystal[0], 0.6));
      c_.fill_polygon(
          {pj_.offset(p, 0, 0), pj_.offset(p, 0, -60), pj_.offset(p, 4, -52), pj_.offset(p, 7, -4)},
          shade(pal_.crystal[0], 0.9));
    } else if (s.kind == SpotKind::Door &&
               (layout_.kind == MapKind::Field || layout_.kind == MapKind::Island)) {
      // Doors on other kinds of map get no standing part, and neither do stairs, which gate_pad()
      // has already drawn in full.
      cave_mouth(x, y);
    }
  }

 private:
  Tile tile(int i, int j) const { return layout_.inside(i, j) ? layout_.at(i, j) : Tile::Void; }

  // Call it before the object's own fills, or it would darken them. The shift of 5 right and 3
  // down falls to the same side as the shadow in house().
  void shadow(double x, double y, double rx, double ry) {
    Vec2 p = pj_.at(x, y);
    c_.fill_ellipse(p.x + 5 * pj_.sx, p.y + 3 * pj_.sy, rx * pj_.sx, ry * pj_.sy, with_alpha(kBlack, 60));
  }

  void circle(Vec2 p, double dx, double dy, double r, Rgba col) {
    c_.fill_ellipse(p.x + dx * pj_.sx, p.y + dy * pj_.sy, r * pj_.sx, r * pj_.sy, col);
  }

  void tree(double x, double y, int variant) {
    // Each variant step adds a tenth, so variant 2 gives 1.05. The trunk grows in height but keeps
    // its width.
    double s = 0.85 + 0.1 * variant;
    shadow(x, y, 24 * s, 12 * s);
    Vec2 p = pj_.at(x, y);
    c_.fill_rect(static_cast<int>(p.x - 3 * pj_.sx), static_cast<int>(p.y - 22 * s * pj_.sy),
                 std::max(1, static_cast<int>(6 * pj_.sx)), static_cast<int>(22 * s * pj_.sy), pal_.trunk);
    circle(p, 0, -38 * s, 22 * s, pal_.foliage_dark);
    circle(p, -6 * s, -43 * s, 16 * s, pal_.foliage);
    circle(p, 5 * s, -47 * s, 11 * s, pal_.foliage_light);
    circle(p, -9 * s, -49 * s, 5 * s, with_alpha(pal_.foliage_light, 200));
  }

  void pine(double x, double y, int variant) {
    double s = 0.85 + 0.1 * variant;
    shadow(x, y, 18 * s, 9 * s);
    Vec2 p = pj_.at(x, y);
    c_.fill_rect(static_cast<int>(p.x - 2 * pj_.sx), static_cast<int>(p.y - 12 * s * pj_.sy),
                 std::max(1, static_cast<int>(5 * pj_.sx)), static_cast<int>(12 * s * pj_.sy), pal_.trunk);
    for (int k = 0; k < 3; ++k) {
      // Offsets are negative upwards, and each tier covers the tip of the one below: at s = 1,
      // tier 0 reaches from -10 to -36 and tier 1 from -26 to -52.
      double base = -10 * s - k * 16 * s, half = (20 - k * 5) * s, top = base - 26 * s;
      Rgba col = shade(pal_.pine, 0.9 + 0.15 * k);
      c_.fill_polygon({pj_.offset(p, -half, base), pj_.offset(p, 0, top), pj_.offset(p, 0, base + 3)},
                      shade(col, 0.85));
      c_.fill_polygon({pj_.offset(p, 0, base + 3), pj_.offset(p, 0, top), pj_.offset(p, half, base)}, col);
    }
  }

  void bush(double x, double y, int variant) {
    shadow(x, y, 16, 8);
    Vec2 p = pj_.at(x, y);
    circle(p, -6, -8, 11, pal_.foliage_dark);
    circle(p, 6, -9, 10, pal_.foliage);
    circle(p, 0, -14, 9, pal_.foliage_light);
    if (variant % 2 == 0) {
      circle(p, -4, -15, 2, {230, 80, 90, 255});
      circle(p, 5, -11, 2, {230, 80, 90, 255});
    }
  }

  void boulder(double x, double y, int variant) {
    // Variants 0, 1 and 2 shift the stone by -0.1, 0 and 0.1 tiles, while the shadow stays on the
    // cell's centre.
    Vec2 p = pj_.at(x + 0.1 * (variant - 1), y);
    Rgba stone = shade(pal_.rock, 1.05 + 0.05 * variant);
    shadow(x, y, 18, 8);
    circle(p, 0, -8, 13, shade(stone, 0.7));
    c_.fill_ellipse(p.x - 2 * pj_.sx, p.y - 11 * pj_.sy, 11 * pj_.sx, 9 * pj_.sy, stone);
    c_.fill_ellipse(p.x - 5 * pj_.sx, p.y - 15 * pj_.sy, 4 * pj_.sx, 3 * pj_.sy, shade(stone, 1.25));
  }

  void crystal(double x, double y, int variant) {
    Vec2 p = pj_.at(x, y);
    Rgba col = pal_.crystal[variant % 3];
    c_.fill_ellipse(p.x, p.y - 12 * pj_.sy, 26 * pj_.sx, 20 * pj_.sy, with_alpha(col, 45));
    for (int k = -1; k <= 1; ++k) {
      // Three shards at dx -8, 0 and 8 with heights 20, 30 and 20, each split at its middle into a
      // dark left and a bright right half.
      double hgt = 30 - std::abs(k) * 10, dx = k * 8;
      c_.fill_polygon({pj_.offset(p, dx - 5, 0), pj_.offset(p, dx, -hgt), pj_.offset(p, dx, 2)},
                      shade(col, 0.65));
      c_.fill_polygon({pj_.offset(p, dx, 2), pj_.offset(p, dx, -hgt), pj_.offset(p, dx + 5, 0)}, col);
    }
  }

  void pillar(double x, double y) {
    shadow(x, y, 18, 9);
    Vec2 p = pj_.at(x, y);
    Rgba stone = pal_.wall;
    c_.fill_ellipse(p.x, p.y, 15 * pj_.sx, 8 * pj_.sy, shade(stone, 0.7));
    // Two strips of 10 units meet at p.x, the left one darker; the cap is drawn last and hides
    // their flat upper ends.
    c_.fill_rect(static_cast<int>(p.x - 10 * pj_.sx), static_cast<int>(p.y - 80 * pj_.sy),
                 static_cast<int>(10 * pj_.sx), static_cast<int>(80 * pj_.sy), shade(stone, 0.75));
    c_.fill_rect(static_cast<int>(p.x), static_cast<int>(p.y - 80 * pj_.sy), static_cast<int>(10 * pj_.sx),
                 static_cast<int>(80 * pj_.sy), shade(stone, 0.95));
    c_.fill_ellipse(p.x, p.y - 80 * pj_.sy, 13 * pj_.sx, 7 * pj_.sy, shade(stone, 1.1));
  }

  void stall(double x, double y, int variant) {
    static const Rgba awnings[] = {{200, 60, 60, 255}, {60, 120, 200, 255}, {220, 170, 50, 255}};
    Rgba awning = awnings[variant % 3];
    box(x - 0.35, y - 0.3, x + 0.35, y + 0.3, 14, {170, 120, 76, 255}, {120, 82, 50, 255},
        {146, 100, 62, 255});
    // Goods on the counter.
    Vec2 top = pj_.at(x, y, 14);
    circle(top, -6, -2, 4, {230, 120, 60, 255});
    circle(top, 3, 0, 4, {120, 190, 80, 255});
    // Poles and a striped awning.
    for (double dx : {-0.38, 0.38}) {
      // Only the two front poles are drawn, and before the awning, which then covers their upper
      // ends.
      Vec2 b = pj_.at(x + dx, y + 0.32);
      c_.fill_rect(static_cast<int>(b.x - 1), static_cast<int>(b.y - 38 * pj_.sy),
                   std::max(1, int(2 * pj_.sx)), static_cast<int>(38 * pj_.sy), pal_.trunk);
    }
    Vec2 a = pj_.at(x - 0.45, y - 0.4, 42), b = pj_.at(x + 0.45, y - 0.4, 42),
         cc = pj_.at(x + 0.45, y + 0.45, 34), d = pj_.at(x - 0.45, y + 0.45, 34);
    c_.fill_polygon({a, b, cc, d}, awning);
    // Splits the slope into quarters and whitens the second and fourth: t from 0.25 to 0.5 and
    // from 0.75 to 1.
    for (int k = 1; k < 4; k += 2) {
      double t0 = k / 4.0, t1 = (k + 1) / 4.0;
      auto lerp = [](Vec2 p, Vec2 q, double t) { return Vec2{p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t}; };
      c_.fill_polygon({lerp(a, d, t0), lerp(b, cc, t0), lerp(b, cc, t1), lerp(a, d, t1)},
                      {245, 240, 230, 255});
    }
  }

  void fountain(double x, double y) {
    Vec2 p = pj_.at(x, y);
    c_.fill_ellipse(p.x, p.y + 4 * pj_.sy, 58 * pj_.sx, 34 * pj_.sy, with_alpha(kBlack, 50));
    // Two equal ellipses 6 units apart form the basin, the darker lower one showing as its outer
    // wall. The water, column, bowl and spray are then stacked on top in that order.
    c_.fill_ellipse(p.x, p.y, 56 * pj_.sx, 32 * pj_.sy, shade(pal_.plaza, 0.7));
    c_.fill_ellipse(p.x, p.y - 6 * pj_.sy, 56 * pj_.sx, 32 * pj_.sy, shade(pal_.plaza, 1.1));
    c_.fill_ellipse(p.x, p.y - 6 * pj_.sy, 48 * pj_.sx, 27 * pj_.sy, pal_.water);
    c_.fill_ellipse(p.x + 10 * pj_.sx, p.y - 2 * pj_.sy, 24 * pj_.sx, 8 * pj_.sy, with_alpha(kWhite, 60));
    c_.fill_rect(static_cast<int>(p.x - 5 * pj_.sx), static_cast<int>(p.y - 40 * pj_.sy),
                 static_cast<int>(10 * pj_.sx), static_cast<int>(34 * pj_.sy), shade(pal_.plaza, 1.0));
    c_.fill_ellipse(p.x, p.y - 40 * pj_.sy, 16 * pj_.sx, 7 * pj_.sy, shade(pal_.plaza, 1.15));
    c_.fill_ellipse(p.x, p.y - 50 * pj_.sy, 9 * pj_.sx, 12 * pj_.sy, with_alpha({200, 230, 255, 255}, 170));
    c_.fill_ellipse(p.x, p.y - 56 * pj_.sy, 4 * pj_.sx, 6 * pj_.sy, with_alpha(kWhite, 220));
  }

  void cave_mouth(double x, double y) {
    // The rocks are set back like the signpost, 16.8 units up, while the opening further down
    // moves by just 0.2 * 24 = 4.8 units and so sits nearer the viewer.
    Vec2 p = pj_.at(x + 0.35, y - 0.35);
    Rgba rock = pal_.rock;
    c_.fill_ellipse(p.x, p.y - 18 * pj_.sy, 44 * pj_.sx, 34 * pj_.sy, shade(rock, 0.75));
    c_.fill_ellipse(p.x - 14 * pj_.sx, p.y - 26 * pj_.sy, 26 * pj_.sx, 24 * pj_.sy, rock);
    c_.fill_ellipse(p.x + 16 * pj_.sx, p.y - 22 * pj_.sy, 24 * pj_.sx, 20 * pj_.sy, shade(rock, 0.9));
    c_.fill_ellipse(p.x - 18 * pj_.sx, p.y - 36 * pj_.sy, 9 * pj_.sx, 6 * pj_.sy, shade(rock, 1.25));
    // The dark opening, arched.
    Vec2 m = pj_.at(x + 0.1, y - 0.1);
    c_.fill_ellipse(m.x, m.y - 10 * pj_.sy, 17 * pj_.sx, 18 * pj_.sy, {18, 14, 16, 255});
    // Fills the sides below the ellipse's middle, where it narrows again, so the opening has
    // straight jambs under its arch.
    c_.fill_rect(static_cast<int>(m.x - 17 * pj_.sx), static_cast<int>(m.y - 10 * pj_.sy),
                 static_cast<int>(34 * pj_.sx), static_cast<int>(8 * pj_.sy), {18, 14, 16, 255});
  }

  void stairwell(double x, double y) {
    Vec2 L = pj_.at(x - 0.42, y - 0.42), T = pj_.at(x + 0.42, y - 0.42), R = pj_.at(x + 0.42, y + 0.42),
         B = pj_.at(x - 0.42, y + 0.42);
    c_.fill_polygon({L, T, R, B}, {24, 20, 22, 255});
    // Steps going down towards the back.
    for (int k = 0; k < 4; ++k) {
      // Each step starts 0.21 tiles further back and lies 4 units lower than the last. A tread is
      // 0.12 deep, which leaves a strip of the dark pit before the next one, and brightness falls
      // from 1.0 to 0.4.
      double t0 = 0.42 - k * 0.21, t1 = t0 - 0.12;
      Rgba step = shade(pal_.plaza, 1.0 - k * 0.2);
      c_.fill_polygon({pj_.at(x - 0.42, y + t0, -k * 4), pj_.at(x + 0.42, y + t0, -k * 4),
                       pj_.at(x + 0.42, y + t1, -k * 4), pj_.at(x - 0.42, y + t1, -k * 4)},
                      step);
    }
    // Low kerbs, 6 units high, on the two sides nearest the viewer.
    c_.fill_polygon(grown({L, B, pj_.at(x - 0.42, y + 0.42, 6), pj_.at(x - 0.42, y - 0.42, 6)}),
                    shade(pal_.wall, 0.6));
    c_.fill_polygon(grown({B, R, pj_.at(x + 0.42, y + 0.42, 6), pj_.at(x - 0.42, y + 0.42, 6)}),
                    shade(pal_.wall, 0.8));
  }

  void shelf(double x, double y, int variant) {
    Rgba wood = shade(pal_.wood, 0.75);
    box(x - 0.4, y - 0.3, x + 0.4, y + 0.2, 46, shade(wood, 1.2), shade(wood, 0.7), wood);
    static const Rgba books[] = {
        {170, 50, 50, 255}, {50, 90, 160, 255}, {60, 140, 70, 255}, {200, 170, 60, 255}};
    for (int row = 0; row < 3; ++row) {
      for (int k = 0; k < 5; ++k) {
        // Rows start at lifts 8, 21 and 34 and a book is 9 tall, so the top row ends at 43, below
        // the shelf's height of 46. The books lie on the box's y + 0.2 face and must follow if
        // that moves.
        double gx0 = x - 0.34 + k * 0.14, gx1 = gx0 + 0.1, lift = 8 + row * 13;
        c_.fill_polygon({pj_.at(gx0, y + 0.2, lift), pj_.at(gx1, y + 0.2, lift),
                         pj_.at(gx1, y + 0.2, lift + 9), pj_.at(gx0, y + 0.2, lift + 9)},
                        books[(k + row + variant) % 4]);
      }
    }
  }

  void table(double x, double y, int variant) {
    Rgba wood = pal_.wood;
    shadow(x, y, 22, 10);
    box(x - 0.32, y - 0.32, x + 0.32, y + 0.32, 16, shade(wood, 1.15), shade(wood, 0.6), shade(wood, 0.8));
    Vec2 top = pj_.at(x, y, 16);
    if (variant % 2 == 0) {
      circle(top, -4, -3, 4, {240, 236, 220, 255});
      circle(top, 6, 1, 3, {200, 80, 60, 255});
    } else {
      c_.fill_rect(static_cast<int>(top.x - 3 * pj_.sx), static_cast<int>(top.y - 12 * pj_.sy),
                   std::max(1, int(5 * pj_.sx)), static_cast<int>(10 * pj_.sy), {240, 230, 200, 255});
      circle(top, 0, -14, 2.5, {255, 200, 80, 255});
    }
  }

  void torch(double x, double y) {
    Vec2 p = pj_.at(x, y);
    c_.fill_ellipse(p.x, p.y - 20 * pj_.sy, 40 * pj_.sx, 30 * pj_.sy, with_alpha({255, 190, 90, 255}, 40));
    c_.fill_rect(static_cast<int>(p.x - 2 * pj_.sx), static_cast<int>(p.y - 34 * pj_.sy),
                 std::max(1, int(4 * pj_.sx)), static_cast<int>(34 * pj_.sy), {80, 60, 44, 255});
    circle(p, 0, -40, 6, {255, 140, 40, 255});
    circle(p, 0, -42, 3, {255, 236, 150, 255});
  }

  void house(const MapObject& o, double x0g, double y0g) {
    // The footprint is whole cells less a margin of 0.05 on each side. For w = 3 the cells reach
    // from x0g - 0.5 to x0g + 2.5, and the walls from x0g - 0.45 to x0g + 2.45.
    double xa = x0g - 0.45, xb = x0g + o.w - 0.55, ya = y0g - 0.45, yb = y0g + o.h - 0.55;
    // One variant number, which must not be negative, drives height (40, 46 or 52), wall colour
    // and roof colour. As 6 is a multiple of 3, a given roof colour comes with one wall colour and
    // one height.
    double wall_h = 40 + 6 * (o.variant % 3);
    Rgba wall = pal_.walls[o.variant % 3];
    Rgba roof = pal_.roofs[o.variant % 6];
    // Shadow on the ground, to the lower right.
    c_.fill_polygon({pj_.at(xa, yb), pj_.at(xb, yb), pj_.offset(pj_.at(xb, yb), 18, 6),
                     pj_.offset(pj_.at(xa, yb), 18, 10)},
                    with_alpha(kBlack, 55));
    box(xa, ya, xb, yb, wall_h, wall, shade(wall, 0.72), shade(wall, 0.92));
    // Timber frame under the eaves.
    c_.fill_polygon({pj_.at(xa, yb, wall_h - 4), pj_.at(xb, yb, wall_h - 4), pj_.at(xb, yb, wall_h),
                     pj_.at(xa, yb, wall_h)},
                    shade(pal_.trunk, 1.1));
    // Door on the +y face, above the door cell.
    double xd = x0g + o.w / 2;
    // xd lies on a cell's centre, since o.w / 2 drops the fraction: w = 3 gives cell 1, and w = 4
    // gives cell 2, right of the middle.
    Rgba door{92, 58, 36, 255};
    c_.fill_polygon({pj_.at(xd - 0.2, yb, 0), pj_.at(xd + 0.2, yb, 0), pj_.at(xd + 0.2, yb, 26),
                     pj_.at(xd - 0.2, yb, 26)},
                    door);
    c_.fill_polygon({pj_.at(xd - 0.2, yb, 26), pj_.at(xd + 0.2, yb, 26), pj_.at(xd, yb, 31)}, door);
    // Windows: lit on the front, shuttered on the side.
    Rgba lit{255, 226, 140, 255};
    for (double wx = xa + 0.35; wx < xb - 0.2; wx += 0.8) {
      // Leaves room for the door. For w = 3 the candidates are -0.1, 0.7 and 1.5 from x0g and the
      // door is at 1, so the middle one is dropped.
      if (std::abs(wx - xd) < 0.45) continue;
      c_.fill_polygon(
          {pj_.at(wx, yb, 16), pj_.at(wx + 0.24, yb, 16), pj_.at(wx + 0.24, yb, 30), pj_.at(wx, yb, 30)},
          lit);
    }
    for (double wy = ya + 0.4; wy < yb - 0.3; wy += 0.9) {
      c_.fill_polygon(
          {pj_.at(xa, wy, 16), pj_.at(xa, wy + 0.26, 16), pj_.at(xa, wy + 0.26, 30), pj_.at(xa, wy, 30)},
          shade(lit, 0.75));
    }
    // Hip roof, ridge along the longer side; back faces first.
    double rise = 30 + 6 * std::min(o.w, o.h);
    // The shorter side sets the rise: a house of 3 by 2 cells gets 30 + 12 = 42 above its walls.
    double top = wall_h + rise;
    double over = 0.12;  // eaves
    double ra = xa - over, rb = xb + over, rya = ya - over, ryb = yb + over;
    Vec2 L = pj_.at(ra, rya, wall_h), T = pj_.at(rb, rya, wall_h), R = pj_.at(rb, ryb, wall_h),
         B = pj_.at(ra, ryb, wall_h);
    Rgba lit_face = roof, side_face = shade(roof, 0.72), back_face = shade(roof, 0.85);
    // Each ridge end is set in by half the shorter side, so the four slopes run equally far in
    // plan. If w equals h, the two ends coincide and the roof is a pyramid.
    if (o.w >= o.h) {
      double ym = (rya + ryb) / 2, inset = (ryb - rya) / 2;
      Vec2 r1 = pj_.at(ra + inset, ym, top), r2 = pj_.at(rb - inset, ym, top);
      c_.fill_polygon(grown({L, T, r2, r1}), back_face);
      c_.fill_polygon(grown({T, R, r2}), shade(roof, 0.95));
      c_.fill_polygon(grown({L, B, r1}), side_face);
      c_.fill_polygon(grown({B, R, r2, r1}), lit_face);
      roof_lines(B, R, r2, r1, roof);
    } else {
      double xm = (ra + rb) / 2, inset = (rb - ra) / 2;
      Vec2 r1 = pj_.at(xm, rya + inset, top), r2 = pj_.at(xm, ryb - inset, top);
      c_.fill_polygon(grown({L, T, r1}), back_face);
      c_.fill_polygon(grown({T, R, r2, r1}), shade(roof, 0.95));
      c_.fill_polygon(grown({L, B, r2, r1}), side_face);
      c_.fill_polygon(grown({B, R, r2}), lit_face);
      // Passing r2 twice makes the rows narrow to a point, as the front face is a triangle here.
      roof_lines(B, R, r2, r2, roof);
    }
    if (o.variant % 2 == 0) {
      // A chimney.
      double cx = xa + 0.3, cy = ya + 0.35;
      box(cx - 0.1, cy - 0.1, cx + 0.1, cy + 0.1, top - 4, shade(wall, 0.9), shade(wall, 0.6),
          shade(wall, 0.8));
    }
  }

  // Shingle rows across the lit roof face.
  void roof_lines(Vec2 b, Vec2 r, Vec2 r2, Vec2 r1, Rgba roof) {
    auto lerp = [](Vec2 p, Vec2 q, double t) { return Vec2{p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t}; };
    // Four rows, at 0.2, 0.4, 0.6 and 0.8 of the way up; the 0.95 limit keeps rounding in the sum
    // from adding a fifth on the ridge.
    for (double t = 0.2; t < 0.95; t += 0.2) {
      Vec2 a = lerp(b, r1, t), d = lerp(r, r2, t);
      c_.fill_polygon({a, d, pj_.offset(d, 0, 1.3), pj_.offset(a, 0, 1.3)}, shade(roof, 0.7));
    }
  }

  Canvas& c_;
  const Layout& layout_;
  const Palette& pal_;
  Projector pj_;
};

struct DrawItem {
  int depth;  // twice the screen row, so that centres of multi-tile objects fall between rows
  int order;  // raised tiles of a row before objects of the same row
  int index;  // into layout.objects, or -(tile index + 1) for a raised tile, or spots as size + k
};

}  // namespace

void paint_objects(Canvas& canvas, const Layout& layout, const Palette& pal, const Projector& pj) {
  ObjectPainter painter(canvas, layout, pal, pj);
  // The rim and the pads go first, outside the sort, so that a pad cannot cover an object standing
  // in front of it.
  painter.earth_rim();
  for (const Spot& s : layout.spots) painter.gate_pad(s);

  std::vector<DrawItem> items;
  for (int j = 0; j < layout.height; ++j) {
    for (int i = 0; i < layout.width; ++i) {
      // The extra -1 keeps cell 0 distinct from object 0. At width 10, tile (3, 2) is cell 23 and
      // is stored as -24; the loop below turns that back into 23, then into column 3 and row 2.
      if (is_raised(layout.at(i, j))) items.push_back({2 * (j - i), 0, -(j * layout.width + i) - 1});
    }
  }
  const int objects = static_cast<int>(layout.objects.size());
  for (int k = 0; k < objects; ++k) {
    const MapObject& o = layout.objects[k];
    // Twice the centre row minus twice the centre column, which avoids halves. An object 3 wide
    // and 2 high at (4, 7) has depth 15 - 10 = 5, between tiles of depth 4 and 6.
    items.push_back({(2 * o.j + o.h - 1) - (2 * o.i + o.w - 1), 1, k});
  }
  for (int k = 0; k < static_cast<int>(layout.spots.size()); ++k) {
    const Spot& s = layout.spots[k];
    int i = s.at.x - layout.origin.x, j = s.at.y - layout.origin.y;
    items.push_back({2 * (j - i), 1, objects + k});
  }
  // Stability matters: items equal in depth and order keep the sequence in which they were added,
  // objects before spots, so the same layout gives the same overlaps.
  std::stable_sort(items.begin(), items.end(), [](const DrawItem& a, const DrawItem& b) {
    return a.depth != b.depth ? a.depth < b.depth : a.order < b.order;
  });
  for (const DrawItem& item : items) {
    if (item.index < 0) {
      int cell = -item.index - 1;
      int i = cell % layout.width, j = cell / layout.width;
      painter.raised_tile(layout.origin.x + i, layout.origin.y + j, layout.at(i, j));
    } else if (item.index < objects) {
      painter.object(layout.objects[item.index]);
    } else {
      painter.gate_prop(layout.spots[item.index - objects]);
    }
  }
}

}  // namespace kelvarin::pack::render
