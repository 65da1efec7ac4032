// What stands on the ground of a map picture: raised rock and walls, houses, trees, gate pads and props,
// painted back to front.
#pragma once

#include "render_common.h"

namespace kelvarin::pack::render {

void paint_objects(Canvas& canvas, const Layout& layout, const Palette& palette, const Projector& pj);

}  // namespace kelvarin::pack::render
