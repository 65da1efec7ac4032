// The ground of a map picture, painted pixel by pixel: each pixel is projected back onto the tile grid and
// coloured from the tiles around it.
#pragma once

#include "render_common.h"

namespace kelvarin::pack::render {

// `threads` bands of rows are painted in parallel.
void paint_ground(Canvas& canvas, const Layout& layout, const Palette& palette, const Projector& pj,
                  bool fine_texture, int threads);

}  // namespace kelvarin::pack::render
