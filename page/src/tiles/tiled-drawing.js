// Drawing the picture from its pyramid: the tiles of the level that matches the scale which meet the view;
// where one is not decoded yet, the part of the nearest coarser tile that is, scaled up.
//
// WebKitGTK's canvas pays a fixed cost for each drawImage, so at the scales where a tile pixel is a device
// pixel the tiles are drawn onto a composite that reaches a margin past the view, and each frame copies its
// part with one drawImage. The composite is redrawn whole when the scale or the canvas changes, or when the
// view has moved past its margin or by a step that would round the tiles' edges otherwise; a tile decoded
// or dropped redraws only its cells.

import { MAP_BG, canvasEl, ctx } from '../core/dom.js';
import { imgH, imgW, mapPyramid, panX, panY, scale } from '../core/state.js';
import { cachedTile, tileCache, tileKey, wantTiles } from './tile-cache.js';
import { parentTile, tileImageRect, tileLevelFor, tilesMeeting } from './tile-maths.js';
import { visibleRect } from '../view/view-maths.js';

var TILE_MARGIN = 256; // device pixels of composite on each side of the view

export var lastTileView = null; // {level, cx, cy: the view's centre in image pixels, drawn: keys drawn sharp}
// {canvas, ctx, k, scale, ratio, panX, panY, cells: "c/r" -> {c, r, used: key drawn or ''}, dirty: Set of "c/r"}
var tileComp = null;

var snapTo = function (v, ratio) {
  return Math.round(v * ratio) / ratio;
};

// Whether the canvas was painted whole (false: nothing drawn, the caller fills it).
export function drawTiles(vw, vh, ratio) {
  var p = mapPyramid;
  var r = visibleRect(panX, panY, scale, imgW, imgH, vw, vh);
  if (!r) return false;
  var k = tileLevelFor(scale, ratio, p.levels);
  var g = tilesMeeting(p, k, r);
  if (!g) return false;
  // The composite only where a tile pixel is a device pixel: a scaled drawImage onto another canvas may
  // filter the tiles' seams otherwise.
  var cells = Math.abs(scale * ratio * Math.pow(2, k) - 1) < 1e-9 ? copyComposite(p, k, g, vw, vh, ratio) : drawDirect(p, k, g, vw, vh, ratio);

  var view = { level: k, cx: r.sx + r.sw / 2, cy: r.sy + r.sh / 2, drawn: new Set() };
  lastTileView = view;
  var lacking = [];
  for (var row = g.r0; row <= g.r1; row++) {
    for (var col = g.c0; col <= g.c1; col++) {
      var cell = cells.get(col + '/' + row);
      if (cell.used) view.drawn.add(cell.used);
      var key = tileKey(k, col, row);
      if (tileCache.has(key)) continue;
      var b = tileImageRect(p, k, col, row);
      lacking.push({ key: key, k: k, c: col, r: row, d: Math.abs(b.x0 + b.x1 - 2 * view.cx) + Math.abs(b.y0 + b.y1 - 2 * view.cy) });
    }
  }
  // The coarsest tile first (everything falls back to it), then the view's centre outwards.
  lacking.sort(function (a, b2) {
    return a.d - b2.d;
  });
  var top = p.levels - 1;
  if (!tileCache.has(tileKey(top, 0, 0))) lacking.unshift({ key: tileKey(top, 0, 0), k: top, c: 0, r: 0 });
  wantTiles(lacking);
  return true;
}

// The view copied from the composite (redrawn first where it must be); its cells.
function copyComposite(p, k, g, vw, vh, ratio) {
  var shift = compositeShift(p, k, g, ratio);
  if (!shift) {
    composeTiles(p, k, vw, vh, ratio);
    shift = { x: 0, y: 0 };
  }
  var comp = tileComp;
  comp.dirty.forEach(function (at) {
    drawCell(comp, p, comp.cells.get(at));
  });
  comp.dirty.clear();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.imageSmoothingEnabled = false;
  ctx.drawImage(comp.canvas, TILE_MARGIN - shift.x, TILE_MARGIN - shift.y, canvasEl.width, canvasEl.height, 0, 0, canvasEl.width, canvasEl.height);
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  return comp.cells;
}

// The view's tiles drawn straight onto the canvas; its cells.
function drawDirect(p, k, g, vw, vh, ratio) {
  dropComposite();
  ctx.fillStyle = MAP_BG;
  ctx.fillRect(0, 0, vw, vh);
  var onto = { ctx: ctx, k: k, scale: scale, ratio: ratio, panX: panX, panY: panY };
  var cells = new Map();
  for (var row = g.r0; row <= g.r1; row++) {
    for (var col = g.c0; col <= g.c1; col++) {
      var cell = { c: col, r: row, used: '' };
      cells.set(col + '/' + row, cell);
      drawCell(onto, p, cell, true);
    }
  }
  return cells;
}

// How far, in device pixels, the composite's tiles now lie from where it drew them, or null when it must be
// redrawn: another scale or canvas, a move past the margin, or tile edges that round to other steps.
function compositeShift(p, k, g, ratio) {
  var c = tileComp;
  if (!c || c.k !== k || c.scale !== scale || c.ratio !== ratio || c.w !== canvasEl.width || c.h !== canvasEl.height) return null;
  var span = p.tileSize * Math.pow(2, k);
  var along = function (now, then, i0, i1, side) {
    var d = null;
    for (var i = i0; i <= i1 + 1; i++) {
      var edge = Math.min(i * span, side) * scale;
      var step = Math.round((snapTo(now + edge, ratio) - snapTo(then + edge, ratio)) * ratio);
      if (d === null) d = step;
      else if (step !== d) return null;
    }
    return d !== null && Math.abs(d) <= TILE_MARGIN ? d : null;
  };
  var x = along(panX, c.panX, g.c0, g.c1, p.width);
  if (x === null) return null;
  var y = along(panY, c.panY, g.r0, g.r1, p.height);
  if (y === null) return null;
  return { x: x, y: y };
}

// Redraws the composite around the view as it is now.
function composeTiles(p, k, vw, vh, ratio) {
  var w = canvasEl.width, h = canvasEl.height;
  if (!tileComp) {
    var canvas = document.createElement('canvas');
    tileComp = { canvas: canvas, ctx: canvas.getContext('2d', { alpha: false }) };
  }
  var c = tileComp;
  if (c.canvas.width !== w + 2 * TILE_MARGIN || c.canvas.height !== h + 2 * TILE_MARGIN) {
    c.canvas.width = w + 2 * TILE_MARGIN;
    c.canvas.height = h + 2 * TILE_MARGIN;
  }
  Object.assign(c, { k: k, scale: scale, ratio: ratio, w: w, h: h, panX: panX, panY: panY, cells: new Map(), dirty: new Set() });
  c.ctx.setTransform(1, 0, 0, 1, 0, 0);
  c.ctx.fillStyle = MAP_BG;
  c.ctx.fillRect(0, 0, c.canvas.width, c.canvas.height);
  // Device pixel (TILE_MARGIN, TILE_MARGIN) of the composite is the view's top-left corner.
  c.ctx.setTransform(ratio, 0, 0, ratio, TILE_MARGIN, TILE_MARGIN);
  var m = TILE_MARGIN / ratio;
  var r = visibleRect(panX + m, panY + m, scale, imgW, imgH, vw + 2 * m, vh + 2 * m);
  var g = r && tilesMeeting(p, k, r);
  if (!g) return;
  for (var row = g.r0; row <= g.r1; row++) {
    for (var col = g.c0; col <= g.c1; col++) {
      var cell = { c: col, r: row, used: '' };
      c.cells.set(col + '/' + row, cell);
      drawCell(c, p, cell, true);
    }
  }
}

// Draws one cell (of the composite, or of the canvas) from the cache: its tile, or the part of the finest coarser one decoded.
function drawCell(comp, p, cell, filled) {
  var k = comp.k, ratio = comp.ratio, cx = comp.ctx;
  var b = tileImageRect(p, k, cell.c, cell.r);
  var dx = snapTo(comp.panX + b.x0 * comp.scale, ratio);
  var dy = snapTo(comp.panY + b.y0 * comp.scale, ratio);
  var dw = snapTo(comp.panX + b.x1 * comp.scale, ratio) - dx;
  var dh = snapTo(comp.panY + b.y1 * comp.scale, ratio) - dy;
  if (!filled) {
    cx.fillStyle = MAP_BG;
    cx.fillRect(dx, dy, dw, dh);
  }
  var key = tileKey(k, cell.c, cell.r);
  var t = tileCache.get(key);
  if (t) {
    // A level-k pixel is 2^k image pixels: the last column and row may reach past the image, clipped here.
    var f = Math.pow(2, k);
    cx.imageSmoothingEnabled = comp.scale < 1;
    cx.drawImage(t.bmp, 0, 0, Math.min(t.bmp.width, (b.x1 - b.x0) / f), Math.min(t.bmp.height, (b.y1 - b.y0) / f), dx, dy, dw, dh);
    cell.used = key;
    return;
  }
  cell.used = drawFromCoarser(cx, p, k, cell.c, cell.r, b, dx, dy, dw, dh);
}

// The part of tile (c, r) of level k, image rectangle b, drawn from the finest coarser tile that is decoded;
// the key of the tile drawn from, or ''.
function drawFromCoarser(cx, p, k, c, r, b, dx, dy, dw, dh) {
  for (var j = k + 1; j < p.levels; j++) {
    var at = parentTile(k, c, r, j);
    var t = cachedTile(j, at.c, at.r);
    if (!t) continue;
    var f = Math.pow(2, j);
    var origin = tileImageRect(p, j, at.c, at.r);
    // Level-j pixels of the parent's bitmap, which may be narrower than its full tile at the edges.
    var sx = (b.x0 - origin.x0) / f;
    var sy = (b.y0 - origin.y0) / f;
    var sw = Math.min((b.x1 - b.x0) / f, t.bmp.width - sx);
    var sh = Math.min((b.y1 - b.y0) / f, t.bmp.height - sy);
    if (!(sw > 0) || !(sh > 0)) return '';
    cx.imageSmoothingEnabled = true;
    cx.drawImage(t.bmp, sx, sy, sw, sh, dx, dy, dw, dh);
    return tileKey(j, at.c, at.r);
  }
  return '';
}

// A tile decoded or dropped: the composite's cells it shows, or would now show, are redrawn next frame.
export function compositeTileChanged(t, key) {
  var c = tileComp;
  if (!c || !c.cells || t.k < c.k) return;
  c.cells.forEach(function (cell, at) {
    if (cell.used === key) c.dirty.add(at);
    else if (t.k === c.k || !cell.used || Number(cell.used.split('/')[0]) > t.k) {
      var up = parentTile(c.k, cell.c, cell.r, t.k);
      if (up.c === t.c && up.r === t.r) c.dirty.add(at);
    }
  });
}

// Forgets the composite and gives back its memory (a new picture, or none).
export function dropComposite() {
  if (!tileComp) return;
  tileComp.canvas.width = 0;
  tileComp.canvas.height = 0;
  tileComp = null;
}
