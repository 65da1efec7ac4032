// Decoded pyramid tiles: fetched from the tile scheme, decoded off the main thread (createImageBitmap of the
// tile's bytes), a few at a time, the view's own first; kept in a cache bounded by their decoded size, the
// tiles farthest from the view dropped first. The coarsest tile of the map is never dropped: it is what
// every part of the view falls back to while finer tiles load.

import { imgH, imgW, mapPyramid } from '../core/state.js';
import { tileImageRect, tileUrlOf } from './tile-maths.js';

var TILE_LOADS_MAX = 6; // tile requests in flight at once
export var TILE_CACHE_BYTES = 64 * 1024 * 1024; // decoded pixels kept, at 4 bytes a pixel

export var tileCache = new Map(); // "k/c/r" -> {bmp, k, c, r, bytes}
export var tileCacheBytes = 0;
export var tileLoading = new Map(); // keys in flight -> their AbortController
var tileFailed = new Set(); // keys that could not be had, not asked again for this pyramid
export var tileQueue = []; // {key, k, c, r}, best first: the tiles the last frame lacked
var tileEpoch = 0; // one per pyramid shown: loads of an earlier one are dropped on arrival

export function tileKey(k, c, r) {
  return k + '/' + c + '/' + r;
}

export function cachedTile(k, c, r) {
  return tileCache.get(tileKey(k, c, r)) || null;
}

// Forgets every tile (a new picture, or none).
// What the drawing keeps of the tiles, given by it at start (drawing.js): told when a tile changes or all are
// dropped, asked to draw again and where the view was last drawn.
var tileDrawing = {
  changed: function () {},
  dropped: function () {},
  redraw: function () {},
  lastView: function () {
    return null;
  },
};

export function attachTileDrawing(d) {
  tileDrawing = d;
}

export function resetTiles() {
  tileEpoch++;
  tileCache.forEach(function (t) {
    if (t.bmp.close) t.bmp.close();
  });
  tileCache.clear();
  tileCacheBytes = 0;
  tileLoading.forEach(function (abort) {
    abort.abort();
  });
  tileLoading.clear();
  tileFailed.clear();
  tileQueue = [];
  tileDrawing.dropped();
}

// The tiles the view lacks now, best first; earlier wishes that were not started are dropped, and those
// in flight that the view no longer needs are cancelled when they would hold up the ones it does.
export function wantTiles(list) {
  var wanted = new Set();
  list.forEach(function (t) {
    wanted.add(t.key);
  });
  tileQueue = list.filter(function (t) {
    return !tileCache.has(t.key) && !tileLoading.has(t.key) && !tileFailed.has(t.key);
  });
  if (tileQueue.length) {
    tileLoading.forEach(function (abort, key) {
      if (!wanted.has(key)) {
        abort.abort();
        tileLoading.delete(key);
      }
    });
  }
  pumpTiles();
}

function pumpTiles() {
  while (tileLoading.size < TILE_LOADS_MAX && tileQueue.length) loadTile(tileQueue.shift()).catch(function () {});
}

// Resolves with the decoded tile, or rejects; the tile is in the cache by then.
export function loadTile(t, p) {
  var epoch = tileEpoch;
  p = p || mapPyramid;
  var abort = new AbortController();
  tileLoading.set(t.key, abort);
  return fetch(tileUrlOf(p, t.k, t.c, t.r), { signal: abort.signal })
    .then(function (res) {
      if (!res.ok) throw new Error('HTTP ' + res.status);
      return res.blob();
    })
    .then(function (blob) {
      return createImageBitmap(blob);
    })
    .then(
      function (bmp) {
        if (epoch !== tileEpoch || tileLoading.get(t.key) !== abort) {
          if (bmp.close) bmp.close();
          return null;
        }
        tileLoading.delete(t.key);
        storeTile({ bmp: bmp, k: t.k, c: t.c, r: t.r, bytes: bmp.width * bmp.height * 4 }, t.key);
        tileDrawing.redraw();
        pumpTiles();
        return bmp;
      },
      function (err) {
        if (epoch !== tileEpoch || abort.signal.aborted) return null;
        tileLoading.delete(t.key);
        tileFailed.add(t.key);
        console.warn('地图图块加载失败 ' + t.key + ':', err && err.message ? err.message : err);
        pumpTiles();
        throw err;
      }
    );
}

function storeTile(tile, key) {
  tileCache.set(key, tile);
  tileCacheBytes += tile.bytes;
  tileDrawing.changed(tile, key);
  while (tileCacheBytes > TILE_CACHE_BYTES && dropFarthestTile()) {}
}

// How far a tile lies from the view's centre, in image pixels; tiles of other levels count as farther.
function tileDistance(t, cx, cy, level) {
  var b = tileImageRect(mapPyramid, t.k, t.c, t.r);
  var dx = Math.max(b.x0 - cx, 0, cx - b.x1);
  var dy = Math.max(b.y0 - cy, 0, cy - b.y1);
  return Math.sqrt(dx * dx + dy * dy) + (t.k === level ? 0 : imgW + imgH);
}

// Drops the cached tile farthest from the view (never the coarsest, never one the last frame drew).
function dropFarthestTile() {
  if (!mapPyramid) return false; // the coarsest tile of a pyramid not shown yet
  var v = tileDrawing.lastView();
  var worst = null;
  var worstKey = '';
  var worstD = -1;
  tileCache.forEach(function (t, key) {
    if (t.k === mapPyramid.levels - 1 || (v && v.drawn.has(key))) return;
    var d = v ? tileDistance(t, v.cx, v.cy, v.level) : 0;
    if (d > worstD) {
      worstD = d;
      worst = t;
      worstKey = key;
    }
  });
  if (!worst) return false;
  tileCache.delete(worstKey);
  tileCacheBytes -= worst.bytes;
  tileDrawing.changed(worst, worstKey);
  if (worst.bmp.close) worst.bmp.close();
  return true;
}

// Set from outside only through its global name (globals.js): tests and the console tune it.
export function setTileCacheBytes(v) {
  TILE_CACHE_BYTES = v;
}
