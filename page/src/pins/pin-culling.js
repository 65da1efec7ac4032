// Pin culling: pins grouped by tile of the image, and the tiles that cannot reach into the view taken out of
// rendering on each view change.

import { pinsEl, viewportEl } from '../core/dom.js';
import { onMapEvent } from '../core/map-events.js';
import { panX, panY, scale } from '../core/state.js';
import { makePins, pinS } from './pin-markup.js';

// Moving the stage costs every pin in it on every frame, seen or not. So the pins are grouped by tile
// of the image, and the pins of tiles that cannot reach into the view are taken out of rendering
// (display: none). They stay where they are in #pins, so their order and stacking do not change.
var PIN_TILE = 1024; // image pixels
// How far a pin may stand out from its point, in CSS pixels at --pin-s 1, bounded without a layout: it
// hangs above its point (sprite, label, dot and their shadows), and spreads to each side by half its
// label, taken as at most 17 px (1.5 em) per UTF-16 unit of text beside an icon, padding, border, shadow.
var PIN_ABOVE = 90; // above its point
var PIN_BELOW = 10; // below its point
var PIN_CHAR_MAX = 17; // per UTF-16 unit of its label
var PIN_LABEL_EXTRA = 50; // icon, padding, border and shadow of its label
export var pinTiles = []; // {x0, y0, x1, y1: bounds of its pins' points, side: widest half, pins, shown, unmade}
// Above this many pins, a tile's pins are made when it first comes into view, at most PIN_MAKE_BUDGET a
// frame (the tiles nearest the view's centre first), so a dense layer opens at once. Each pin made costs its
// frame ~0.2 ms of style, layout and paint in WebKitGTK on llvmpipe: 100 keeps a dense map's first frame near
// that of the map without pins (200 a frame left it at ~2.7x).
export var PINS_MADE_AT_ONCE = 1000;
export var PIN_MAKE_BUDGET = 100; // pins made a frame while a dense layer fills in
var PIN_SIDE_UNMADE = 300; // a tile's reach sideways, in CSS pixels at --pin-s 1, until its pins are made
var PIN_KEEP_MARGIN = 0.25; // of the view's larger side, in image pixels: how far out a shown tile may be
var PIN_TILE_UNMADE = 256; // image pixels: finer tiles, so fewer pins are made that cannot be seen
var madePins = []; // {order, node} of the pins made so far, in record order
export var pinMakeRaf = 0;
var viewW = 0; // the viewport's size, kept by a resize observer: reading it on a pan would force a layout
var viewH = 0;

function pinSide(node) {
  return (PIN_LABEL_EXTRA + node.textContent.length * PIN_CHAR_MAX) / 2;
}

export function groupPinTiles(nodes, points) {
  var byKey = Object.create(null);
  var tiles = [];
  for (var i = 0; i < points.length; i++) {
    var x = points[i][0];
    var y = points[i][1];
    var key = Math.floor(x / PIN_TILE) + ',' + Math.floor(y / PIN_TILE);
    var t = byKey[key];
    if (!t) {
      t = byKey[key] = { x0: x, y0: y, x1: x, y1: y, side: 0, pins: [], shown: true };
      tiles.push(t);
    }
    t.x0 = Math.min(t.x0, x);
    t.y0 = Math.min(t.y0, y);
    t.x1 = Math.max(t.x1, x);
    t.y1 = Math.max(t.y1, y);
    t.side = Math.max(t.side, pinSide(nodes[i]));
    t.pins.push(nodes[i]);
  }
  return tiles;
}

// The pins just drawn, with their points in image pixels.
export function tilePins(nodes, points) {
  pinTiles = groupPinTiles(nodes, points);
  cullPins();
}

export function forgetPinTiles() {
  pinTiles = [];
  madePins = [];
}

// Pins not made yet ({key, r, p, order}), grouped by tile like made ones.
export function tileUnmadePins(pins) {
  var byKey = Object.create(null);
  pinTiles = [];
  pins.forEach(function (pin) {
    var x = pin.p[0];
    var y = pin.p[1];
    var key = Math.floor(x / PIN_TILE_UNMADE) + ',' + Math.floor(y / PIN_TILE_UNMADE);
    var t = byKey[key];
    if (!t) {
      t = byKey[key] = { x0: x, y0: y, x1: x, y1: y, side: PIN_SIDE_UNMADE, pins: [], shown: false, unmade: [] };
      pinTiles.push(t);
    }
    t.x0 = Math.min(t.x0, x);
    t.y0 = Math.min(t.y0, y);
    t.x1 = Math.max(t.x1, x);
    t.y1 = Math.max(t.y1, y);
    t.unmade.push(pin);
  });
  cullPins();
}

// Makes the pins of these tiles and puts them among those made before, in record order.
function makeTilePins(tiles) {
  var list = [];
  tiles.forEach(function (t) {
    list = list.concat(t.unmade);
  });
  list.sort(function (a, b) {
    return a.order - b.order;
  });
  var nodes = makePins(list);
  var made = list.map(function (pin, i) {
    return { order: pin.order, node: nodes[i], fresh: true };
  });
  // Merged from the end: each new pin goes before the next pin in record order.
  var merged = new Array(madePins.length + made.length);
  var a = madePins.length - 1;
  var b = made.length - 1;
  var next = null;
  for (var k = merged.length - 1; k >= 0; k--) {
    var item = b < 0 || (a >= 0 && madePins[a].order > made[b].order) ? madePins[a--] : made[b--];
    if (item.fresh) {
      item.fresh = false;
      pinsEl.insertBefore(item.node, next);
    }
    next = item.node;
    merged[k] = item;
  }
  madePins = merged;
  var at = 0;
  tiles.forEach(function (t) {
    t.pins = nodes.slice(at, at + t.unmade.length);
    at += t.unmade.length;
    t.unmade = null;
    t.shown = true;
    t.side = 0;
    for (var i = 0; i < t.pins.length; i++) t.side = Math.max(t.side, pinSide(t.pins[i]));
  });
}

export function showTile(t, shown) {
  t.shown = shown;
  var display = shown ? '' : 'none';
  for (var i = 0; i < t.pins.length; i++) t.pins[i].style.display = display;
}

// One rectangle test per tile; only tiles whose state changes are touched.
onMapEvent('view changed', function () {
  cullPins();
});

export function cullPins() {
  if (!pinTiles.length) return;
  // The view in image pixels.
  var left = -panX / scale;
  var top = -panY / scale;
  var right = (viewW - panX) / scale;
  var bottom = (viewH - panY) / scale;
  // Until the viewport's size is known (or if the view is not a number), nothing is hidden.
  var known = viewW > 0 && viewH > 0 && isFinite(left + top + right + bottom);
  var above = PIN_ABOVE * pinS; // image pixels
  var below = PIN_BELOW * pinS;
  // A shown tile is hidden only once it is well out of view: a pan to and fro near its edge would otherwise
  // restyle its pins on every frame.
  var keep = PIN_KEEP_MARGIN * Math.max(right - left, bottom - top);
  var toMake = [];
  for (var i = 0; i < pinTiles.length; i++) {
    var t = pinTiles[i];
    var side = t.side * pinS;
    var m = t.shown ? keep : 0;
    var shown =
      !known ||
      (t.x1 + side + m >= left && t.x0 - side - m <= right && t.y1 + below + m >= top && t.y0 - above - m <= bottom);
    if (t.unmade) {
      if (shown) toMake.push(t);
    } else if (shown !== t.shown) {
      showTile(t, shown);
    }
  }
  if (toMake.length) makeSomeTiles(toMake, (left + right) / 2, (top + bottom) / 2);
}

// The tiles nearest (cx, cy) first, up to the budget (one tile at least); the rest in the next frame.
function makeSomeTiles(tiles, cx, cy) {
  var d = function (t) {
    return Math.abs((t.x0 + t.x1) / 2 - cx) + Math.abs((t.y0 + t.y1) / 2 - cy);
  };
  if (isFinite(cx + cy)) tiles.sort(function (a, b) { return d(a) - d(b); });
  var now = [];
  var count = 0;
  while (tiles.length && (!now.length || count + tiles[0].unmade.length <= PIN_MAKE_BUDGET)) {
    count += tiles[0].unmade.length;
    now.push(tiles.shift());
  }
  makeTilePins(now);
  if (tiles.length && !pinMakeRaf) {
    pinMakeRaf = requestAnimationFrame(function () {
      pinMakeRaf = 0;
      cullPins();
    });
  }
}

if (typeof ResizeObserver === 'function') {
  new ResizeObserver(function (entries) {
    var box = entries[entries.length - 1].contentRect;
    viewW = box.width;
    viewH = box.height;
    cullPins();
  }).observe(viewportEl);
}

// Set from outside only through its global name (globals.js): tests and the console tune it.
export function setPinMakeBudget(v) {
  PIN_MAKE_BUDGET = v;
}

// The page-wide name may be replaced (a spy, a hook from the console); every caller here and in the importing
// modules reaches the replacement.
export function replaceCullPins(fn) {
  cullPins = fn;
}
