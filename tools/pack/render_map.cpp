/*
 * Fits the frame to the requested pixel size and paints the ground before the objects, which are
 * drawn over it.
 */
#include "render_map.h"

#include "palette.h"
#include "render_common.h"
#include "render_ground.h"
#include "render_objects.h"

namespace kelvarin::pack {

Canvas render_map(const Layout& layout, const ImageFrame& frame, const RenderOptions& options) {
  const Palette& pal = palette_for(layout.theme, layout.kind);
  Canvas canvas(options.width, options.height, 3, pal.background);
  // The casts keep the scale fractional: 1000 pixels for a frame 2000 wide give 0.5.
  render::Projector pj{double(frame.mx), double(frame.my), double(options.width) / frame.cw,
                       double(options.height) / frame.ch};
  render::paint_ground(canvas, layout, pal, pj, options.fine_texture, options.threads);
  render::paint_objects(canvas, layout, pal, pj);
  return canvas;
}

}  // namespace kelvarin::pack
