// The view's pure maths: the tile projection, image pixels to tiles and back, zooming about a point, the fit,
// the pins' counter-scale and the visible part of the image. No state, no DOM.

import { roundHalfUp } from '../core/helpers.js';

export var MIN_SCALE = 0.05; // the smallest zoom
export var MAX_SCALE = 6; // the largest zoom
var FIT_MARGIN = 20; // viewport pixels kept free around a fitted image
var FIT_MAX = 1.5; // a fit never enlarges beyond this

export function clampScale(s) {
  return Math.min(MAX_SCALE, Math.max(MIN_SCALE, s));
}

// docs/pack-format.md#projection
export function projectTile(x, y) {
  // Coordinates are numbers; text such as "5" would join ("5" + 10 = "510") instead of adding.
  if (typeof x !== 'number' || typeof y !== 'number') return [NaN, NaN];
  return [(x + y) * 32, (y - x) * 24];
}

export function tileToImgPx(x, y, m, w, h) {
  var p = projectTile(x, y);
  return [((p[0] - m.mx) / m.cw) * w, ((p[1] - m.my) / m.ch) * h];
}

export function imgPxToTile(rx, ry, m, w, h) {
  var u = ((rx / w) * m.cw + m.mx) / 32;
  var v = ((ry / h) * m.ch + m.my) / 24;
  return [roundHalfUp((u - v) / 2), roundHalfUp((u + v) / 2)];
}

// The view {scale, panX, panY} after zooming to ns about anchor (ax, ay), in viewport pixels.
export function zoomAbout(view, ax, ay, ns) {
  var k = ns / view.scale;
  return { scale: ns, panX: ax - (ax - view.panX) * k, panY: ay - (ay - view.panY) * k };
}

export function fitScale(vw, vh, w, h) {
  var s = Math.min((vw - 2 * FIT_MARGIN) / w, (vh - 2 * FIT_MARGIN) / h, FIT_MAX);
  return s < MIN_SCALE || !(s === s) ? MIN_SCALE : s;
}

// The view that shows a w x h image whole and centred in a vw x vh viewport.
export function fittedView(vw, vh, w, h) {
  var s = fitScale(vw, vh, w, h);
  return { scale: s, panX: (vw - w * s) / 2, panY: (vh - h * s) / 2 };
}

// Counter-scale of pins, so they shrink and grow less than the map.
export function pinScaleText(s) {
  return Math.min(4.2, Math.max(0.7, 1 / Math.pow(s, 0.65))).toFixed(3);
}

// Source and destination rectangles of the visible part of the image, or null when none is visible.
export function visibleRect(panX, panY, s, w, h, vw, vh) {
  var left = Math.max(0, -panX / s);
  var top = Math.max(0, -panY / s);
  var right = Math.min(w, (vw - panX) / s);
  var bottom = Math.min(h, (vh - panY) / s);
  if (!(right > left) || !(bottom > top)) return null;
  return {
    sx: left, sy: top, sw: right - left, sh: bottom - top,
    dx: panX + left * s, dy: panY + top * s, dw: (right - left) * s, dh: (bottom - top) * s,
  };
}

// The view that shows image points a and b within box (viewport pixels {left, top, right, bottom}), their
// midpoint at its centre: scale s, or less where they lie too far apart, but never below sMin.
export function viewShowingBoth(a, b, box, s, sMin) {
  var dx = Math.abs(a[0] - b[0]);
  var dy = Math.abs(a[1] - b[1]);
  if (dx > 0) s = Math.min(s, (box.right - box.left) / dx);
  if (dy > 0) s = Math.min(s, (box.bottom - box.top) / dy);
  if (!(s >= sMin)) s = sMin;
  return {
    scale: s,
    panX: (box.left + box.right) / 2 - ((a[0] + b[0]) / 2) * s,
    panY: (box.top + box.bottom) / 2 - ((a[1] + b[1]) / 2) * s,
  };
}
