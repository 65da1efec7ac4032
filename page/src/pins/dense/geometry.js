// Where the parts of a pin stand, in CSS pixels at pin scale 1 relative to its point (the bottom centre of its
// dot), as the DOM pin lays them out: a centred column of sprite, label and dot.

export const FONT_PX = 11;
export const LINE_PX = FONT_PX * 1.35; // the label's line height
export const PAD_X = 7;
export const PAD_Y = 2;
export const BORDER = 1;
export const ICON_PX = 18;
export const ICON_GAP = 3;
export const RADIUS = 10;
export const SPRITE_MAX = 34;
export const SPRITE_GAP = 1; // below the sprite
export const DOT_PX = 7;
export const DOT_GAP = 2; // between label and dot
export const LABEL_BOTTOM = -(DOT_PX + DOT_GAP); // the label's lower edge
export const DOT_SLOP = 3; // a dot alone is hit this far around it

// The label's size from its text's width and whether it begins with an icon.
export function labelSize(textWidth, hasIcon) {
  const inner = hasIcon ? ICON_PX + (textWidth > 0 ? ICON_GAP + textWidth : 0) : textWidth;
  return {
    w: inner + 2 * (PAD_X + BORDER),
    h: Math.max(LINE_PX, hasIcon ? ICON_PX : 0) + 2 * (PAD_Y + BORDER),
  };
}

// [x0, y0, x1, y1] of the label.
export function labelBox(w, h) {
  return [-w / 2, LABEL_BOTTOM - h, w / 2, LABEL_BOTTOM];
}

export function dotBox() {
  return [-DOT_PX / 2, -DOT_PX, DOT_PX / 2, 0];
}

// The sprite's drawn size: its natural size, shrunk to fit 34 × 34 keeping its shape.
export function spriteSize(nw, nh) {
  const k = Math.min(1, SPRITE_MAX / nw, SPRITE_MAX / nh);
  return { w: nw * k, h: nh * k };
}

// [x0, y0, x1, y1] of the sprite above a label of height lh.
export function spriteBox(w, h, lh) {
  const bottom = LABEL_BOTTOM - lh - SPRITE_GAP;
  return [-w / 2, bottom - h, w / 2, bottom];
}

// Where a pin takes the pointer: with its label, the column from the label's top to its point, as wide as the
// label; without, its dot and a little around it.
export function hitBox(w, h, labelShown) {
  if (labelShown) return [-Math.max(w, DOT_PX) / 2, LABEL_BOTTOM - h, Math.max(w, DOT_PX) / 2, 0];
  return [-DOT_PX / 2 - DOT_SLOP, -DOT_PX - DOT_SLOP, DOT_PX / 2 + DOT_SLOP, DOT_SLOP];
}
