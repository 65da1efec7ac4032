// Small pictures the page shows beside pins and in the drawer: NPC sprites, monster and item icons.
#pragma once

#include "canvas.h"

namespace kelvarin::pack {

constexpr int kNpcSpriteCount = 10;
constexpr int kMonsterIconCount = 10;
constexpr int kItemIconCount = 8;

// 32 x 48, transparent background. `theme` 1 gives the expansion world's colours.
Canvas draw_npc_sprite(int index, int theme);
// 32 x 32.
Canvas draw_monster_icon(int index, int theme);
Canvas draw_item_icon(int index, int theme);

}  // namespace kelvarin::pack
