// Paints a map layout as an isometric picture: ground tiles pixel by pixel, then raised tiles and objects
// back to front.
#pragma once

#include "canvas.h"
#include "map_layout.h"

namespace kelvarin::pack {

struct RenderOptions {
  int width = 0, height = 0;  // pixel size of the picture; it covers the whole frame, scaled if needed
  bool fine_texture = true;   // per-pixel grain; off for very large pictures, which then compress far better
  int threads = 1;            // bands of the ground pass painted in parallel
};

Canvas render_map(const Layout& layout, const ImageFrame& frame, const RenderOptions& options);

}  // namespace kelvarin::pack
