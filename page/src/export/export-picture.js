// The picture of the map as a PNG: the view as it is shown, or the whole map at a chosen scale (a tiled map
// from its tiles, level by the scale), each with the pins of the layers shown drawn over it. Drawn afresh on a
// canvas of its own: the map's canvas may hold pixels it cannot give back.

import { isHosted } from '../bridge.js';
import { MAP_BG, viewportEl } from '../core/dom.js';
import { records, str } from '../core/helpers.js';
import { assetUrl } from '../core/pack-rules.js';
import { curMap, imgH, imgW, mapImg, mapPyramid, panX, panY, scale } from '../core/state.js';
import { pinPoint } from '../pins/pin-markup.js';
import { layers } from '../pins/pins.js';
import { cachedTile } from '../tiles/tile-cache.js';
import { tileImageRect, tileLevelFor, tileUrlOf, tilesMeeting } from '../tiles/tile-maths.js';
import { mapBitmap } from '../view/drawing.js';
import { visibleRect } from '../view/view-maths.js';
import { gameToImgPx } from '../view/view.js';

// What a canvas may be: WebKit and Chromium hold 16384 pixels a side and far more in all, but a picture of
// 8192 x 8192 is already 256 MiB of pixels while it is encoded.
export var EXPORT_SIDE_MAX = 16384;
export var EXPORT_PIXELS_MAX = 8192 * 8192;
var TILE_FETCHES = 4; // tiles fetched at once
var STOPPED = '已停止';

var LAYER_ORDER = ['warps', 'npcs', 'enc', 'gath', 'dung'];
var PIN_COLOURS = {
  warps: ['#ffd866', 'rgba(48, 35, 8, 0.92)'],
  npcs: ['#4fa3ff', 'rgba(15, 38, 68, 0.9)'],
  enc: ['#ff6b6b', 'rgba(68, 18, 26, 0.92)'],
  gath: ['#3ecf8e', 'rgba(13, 52, 33, 0.92)'],
  dung: ['#b388ff', 'rgba(48, 20, 76, 0.94)'],
};

function pinLabel(key, r) {
  if (key === 'warps') return '🚪 ' + str(r.name);
  if (key === 'npcs') return str(r.n);
  if (key === 'enc') return records(r.m).slice(0, 2).map(function (m) { return str(m.n); }).join('、');
  if (key === 'gath') return str(r.t) + ': ' + records(r.it).slice(0, 2).map(function (it) { return str(it.n); }).join('/');
  return '🌀 ' + str(r.n);
}

// The pins of the layers shown, image pixel (x, y) drawn at (ox + x * s, oy + y * s); those outside w x h skipped.
function drawPins(c, s, ox, oy, w, h) {
  if (!curMap) return;
  c.save();
  c.font = '12px sans-serif';
  c.textBaseline = 'middle';
  c.lineWidth = 1;
  LAYER_ORDER.forEach(function (key) {
    if (!layers[key]) return;
    var colours = PIN_COLOURS[key];
    records(curMap[key]).forEach(function (r) {
      var at = pinPoint(key, r);
      var p = gameToImgPx(at[0], at[1], curMap);
      var x = ox + p[0] * s;
      var y = oy + p[1] * s;
      if (!isFinite(x) || !isFinite(y) || x < -200 || y < -40 || x > w + 200 || y > h + 40) return;
      c.fillStyle = colours[0];
      c.strokeStyle = '#0a101a';
      c.beginPath();
      c.arc(x, y, 4, 0, 2 * Math.PI);
      c.fill();
      c.stroke();
      var text = pinLabel(key, r);
      if (!text) return;
      var tw = c.measureText(text).width;
      c.fillStyle = colours[1];
      c.fillRect(x - tw / 2 - 4, y - 24, tw + 8, 17);
      c.strokeStyle = colours[0];
      c.strokeRect(x - tw / 2 - 4, y - 24, tw + 8, 17);
      c.fillStyle = '#fff';
      c.fillText(text, x - tw / 2, y - 15.5);
    });
  });
  c.restore();
}

function newCanvas(w, h) {
  var canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  return canvas;
}

// The view's size in device pixels, as the map canvas has it.
export function viewSize() {
  var ratio = Math.min(2, window.devicePixelRatio || 1);
  return { width: Math.round(viewportEl.clientWidth * ratio), height: Math.round(viewportEl.clientHeight * ratio), ratio: ratio };
}

// The whole map's size at scale s, and the scale it is made at: s, or less when the canvas would be too big.
export function wholeSize(s) {
  var fit = Math.min(1, EXPORT_SIDE_MAX / (imgW * s), EXPORT_SIDE_MAX / (imgH * s), Math.sqrt(EXPORT_PIXELS_MAX / (imgW * s * imgH * s)));
  var at = s * fit;
  return { scale: at, width: Math.max(1, Math.floor(imgW * at)), height: Math.max(1, Math.floor(imgH * at)), capped: fit < 1 };
}

// The single picture as pixels the canvas may give back: in the window the image element comes from another
// origin (it would taint the canvas), so its bytes are fetched again; a plain browser's is a blob of its own.
function readablePicture() {
  if (!isHosted) return Promise.resolve(mapBitmap || mapImg);
  return fetch(assetUrl(curMap.img))
    .then(function (res) {
      if (!res.ok) throw new Error('地图图像: HTTP ' + res.status);
      return res.blob();
    })
    .then(function (blob) {
      return createImageBitmap(blob);
    });
}

function fetchTile(p, k, col, row) {
  var t = cachedTile(k, col, row);
  if (t) return Promise.resolve({ bmp: t.bmp, own: false });
  return fetch(tileUrlOf(p, k, col, row))
    .then(function (res) {
      if (!res.ok) throw new Error('图块 ' + k + '/' + col + '/' + row + ': HTTP ' + res.status);
      return res.blob();
    })
    .then(function (blob) {
      return createImageBitmap(blob);
    })
    .then(function (bmp) {
      return { bmp: bmp, own: true };
    });
}

// The picture, image pixel (x, y) at canvas pixel (ox + x * s, oy + y * s), on a w x h canvas: the single
// image, or the pyramid's tiles of level k that meet the canvas. progress(done, total) as tiles arrive;
// isCurrent() false stops it.
async function drawPicture(c, s, ox, oy, w, h, k, progress, isCurrent) {
  c.fillStyle = MAP_BG;
  c.fillRect(0, 0, w, h);
  var r = visibleRect(ox, oy, s, imgW, imgH, w, h);
  if (!r) return;
  c.imageSmoothingEnabled = s < 1;
  c.imageSmoothingQuality = 'high';
  if (!mapPyramid) {
    var src = await readablePicture();
    if (!isCurrent()) throw new Error(STOPPED);
    c.drawImage(src, r.sx, r.sy, r.sw, r.sh, r.dx, r.dy, r.dw, r.dh);
    if (src !== mapBitmap && src !== mapImg && src.close) src.close();
    progress(1, 1);
    return;
  }
  var p = mapPyramid;
  var g = tilesMeeting(p, k, r);
  if (!g) return;
  var cells = [];
  for (var row = g.r0; row <= g.r1; row++) for (var col = g.c0; col <= g.c1; col++) cells.push([col, row]);
  var f = Math.pow(2, k);
  var done = 0;
  var next = 0;
  var worker = async function () {
    while (next < cells.length) {
      var cell = cells[next++];
      var t = await fetchTile(p, k, cell[0], cell[1]);
      if (!isCurrent()) {
        if (t.own && t.bmp.close) t.bmp.close();
        throw new Error(STOPPED);
      }
      // Drawn at once: a tile of the cache is not let go of between here and its last use.
      var b = tileImageRect(p, k, cell[0], cell[1]);
      var sw = Math.min(t.bmp.width, (b.x1 - b.x0) / f);
      var sh = Math.min(t.bmp.height, (b.y1 - b.y0) / f);
      var dx = Math.round(ox + b.x0 * s), dy = Math.round(oy + b.y0 * s);
      c.drawImage(t.bmp, 0, 0, sw, sh, dx, dy, Math.round(ox + b.x1 * s) - dx, Math.round(oy + b.y1 * s) - dy);
      if (t.own && t.bmp.close) t.bmp.close();
      progress(++done, cells.length);
    }
  };
  var workers = [];
  for (var i = 0; i < TILE_FETCHES; i++) workers.push(worker());
  await Promise.all(workers);
}

// The view as it is on screen, at the screen's pixels, with the pins.
export async function renderView(progress, isCurrent) {
  var v = viewSize();
  var vw = viewportEl.clientWidth, vh = viewportEl.clientHeight;
  var canvas = newCanvas(v.width, v.height);
  var c = canvas.getContext('2d');
  var k = mapPyramid ? tileLevelFor(scale, v.ratio, mapPyramid.levels) : 0;
  c.setTransform(v.ratio, 0, 0, v.ratio, 0, 0);
  await drawPicture(c, scale, panX, panY, vw, vh, k, progress, isCurrent);
  drawPins(c, scale, panX, panY, vw, vh);
  return canvas;
}

// The whole map at scale s (as wholeSize makes it), from the tiles no coarser than it asks, with the pins.
export async function renderWhole(s, progress, isCurrent) {
  if (!curMap || !(mapImg || mapPyramid)) throw new Error('地图没有图像');
  var size = wholeSize(s);
  var canvas = newCanvas(size.width, size.height);
  var c = canvas.getContext('2d');
  var k = mapPyramid ? tileLevelFor(size.scale, 1, mapPyramid.levels) : 0;
  await drawPicture(c, size.scale, 0, 0, size.width, size.height, k, progress, isCurrent);
  drawPins(c, size.scale, 0, 0, size.width, size.height);
  return canvas;
}

export function pngBlob(canvas) {
  return new Promise(function (resolve, reject) {
    canvas.toBlob(function (blob) {
      if (blob) resolve(blob);
      else reject(new Error('无法编码 PNG（' + canvas.width + ' × ' + canvas.height + '）'));
    }, 'image/png');
  });
}

export async function blobBase64(blob) {
  var bytes = new Uint8Array(await blob.arrayBuffer());
  var parts = [];
  var CHUNK = 0x8000;
  for (var i = 0; i < bytes.length; i += CHUNK) parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + CHUNK)));
  return btoa(parts.join(''));
}
