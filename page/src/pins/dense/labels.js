// Which labels of a dense layer are drawn at a zoom: in priority order (gates, dungeons, then the other kinds
// by layer, each kind by record order), a label that would overlap one already placed is left out. Dots are
// never left out. The placement depends on the zoom only, never on the pan, so labels do not come and go while
// the map moves; zooms are taken in steps, each placed once.

import { BoxGrid } from './grid.js';
import { LABEL_BOTTOM } from './geometry.js';

export const KIND_RANK = { warps: 0, dung: 1, npcs: 2, enc: 3, gath: 4 };
export const STEPS_PER_DOUBLING = 8;
export const LABEL_MARGIN = 2; // CSS pixels kept free between labels, so neighbours do not touch
const CELL_CSS = 160; // the collision grid's cell, in CSS pixels on screen

// Pin indices in label priority order.
export function priorityOrder(kinds) {
  const order = Array.from(kinds, (_, i) => i);
  order.sort((a, b) => KIND_RANK[kinds[a]] - KIND_RANK[kinds[b]] || a - b);
  return Uint32Array.from(order);
}

export function zoomStep(scale) {
  return Math.floor(Math.log2(scale) * STEPS_PER_DOUBLING + 1e-9);
}

export function stepScale(step) {
  return Math.pow(2, step / STEPS_PER_DOUBLING);
}

// shown[i] is 1 when pin i's label is drawn. xs, ys: points in image pixels; ws, hs: label sizes in CSS
// pixels (0 wide: no label); k: image pixels per CSS pixel of a pin at this zoom (its scale over the view's).
// A box at a step's lowest scale is at least as large as at any scale of the step, so a placement holds
// across its step.
export function placeLabels(pins, order, k) {
  const { xs, ys, ws, hs } = pins;
  const shown = new Uint8Array(xs.length);
  const grid = new BoxGrid(CELL_CSS * k);
  const m = LABEL_MARGIN * k;
  for (let j = 0; j < order.length; j++) {
    const i = order[j];
    if (!(ws[i] > 0)) continue;
    const half = (ws[i] / 2) * k;
    const y1 = ys[i] + LABEL_BOTTOM * k;
    const y0 = y1 - hs[i] * k;
    const x0 = xs[i] - half;
    const x1 = xs[i] + half;
    if (grid.overlaps(x0 - m, y0 - m, x1 + m, y1 + m)) continue;
    grid.add(x0, y0, x1, y1);
    shown[i] = 1;
  }
  return shown;
}

