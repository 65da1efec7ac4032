// Painting the picture on the canvas (only its visible part, once per frame), and the picture itself: set,
// dropped, and a decoded bitmap of it made once it is on screen.

import { afterPaint } from '../core/after-paint.js';
import { MAP_BG, canvasEl, ctx, stageEl, viewportEl } from '../core/dom.js';
import { onMapEvent } from '../core/map-events.js';
import { imgH, imgW, mapImg, mapPyramid, panX, panY, scale, writePicture } from '../core/state.js';
import { attachTileDrawing, resetTiles } from '../tiles/tile-cache.js';
import { compositeTileChanged, drawTiles, dropComposite, lastTileView } from '../tiles/tiled-drawing.js';
import { visibleRect } from './view-maths.js';

export var mapBitmap = null; // decoded copy of mapImg: cheap to resample when zoomed out
export var drawRaf = 0;

export function drawMap() {
  var vw = viewportEl.clientWidth;
  var vh = viewportEl.clientHeight;
  if (!vw || !vh) return;
  var ratio = Math.min(2, window.devicePixelRatio || 1);
  var bw = Math.round(vw * ratio);
  var bh = Math.round(vh * ratio);
  if (canvasEl.width !== bw || canvasEl.height !== bh) {
    canvasEl.width = bw;
    canvasEl.height = bh;
  }
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  if (mapPyramid && drawTiles(vw, vh, ratio)) return;
  ctx.fillStyle = MAP_BG;
  ctx.fillRect(0, 0, vw, vh);
  if (mapPyramid) return;
  if (!mapImg || !mapImg.complete || !mapImg.naturalWidth) return;
  ctx.imageSmoothingEnabled = scale < 1;
  var r = visibleRect(panX, panY, scale, imgW, imgH, vw, vh);
  if (!r) return;
  ctx.drawImage(mapBitmap || mapImg, r.sx, r.sy, r.sw, r.sh, r.dx, r.dy, r.dw, r.dh);
}

attachTileDrawing({
  changed: compositeTileChanged,
  dropped: dropComposite,
  redraw: function () {
    scheduleDraw();
  },
  lastView: function () {
    return lastTileView;
  },
});

onMapEvent('view changed', function () {
  scheduleDraw();
});

export function scheduleDraw() {
  if (drawRaf) return;
  drawRaf = requestAnimationFrame(function () {
    drawRaf = 0;
    drawMap();
  });
}

// The canvas follows the viewport's size whatever changes it: the window, or the drawer folding over its
// animation, which a slow machine may still be running long after it was due to end.
if (typeof ResizeObserver === 'function') new ResizeObserver(scheduleDraw).observe(viewportEl);

// Stops an image loading and forgets its handlers.
export function dropImage(img) {
  img.onload = null;
  img.onerror = null;
  img.removeAttribute('src');
}

// Whether the map has a picture, a single image or a pyramid.
export function hasPicture() {
  return !!(mapImg || mapPyramid);
}

// A loaded image becomes the picture; the stage takes its size.
export function setPicture(img) {
  writePicture(img, mapPyramid, img.naturalWidth || 1, img.naturalHeight || 1);
  stageEl.style.width = imgW + 'px';
  stageEl.style.height = imgH + 'px';
}

// No picture, and so no size: nothing may be placed or read on the map until the next one.
export function dropPicture() {
  if (mapImg) {
    dropImage(mapImg);
  }
  if (mapBitmap) {
    if (mapBitmap.close) mapBitmap.close();
    mapBitmap = null;
  }
  writePicture(null, null, 1, 1);
  resetTiles();
}

// Drawing a zoomed-out view from a decoded bitmap avoids resampling the huge source each frame.
// createImageBitmap decodes the whole image on the main thread, so it is started only once the new
// map is on screen; until then the canvas draws from the image itself. isCurrent() says whether img is
// still the picture of the newest open.
export function makeBitmap(img, isCurrent) {
  if (typeof createImageBitmap !== 'function') return;
  createImageBitmap(img).then(
    function (bmp) {
      if (isCurrent() && mapImg === img) {
        mapBitmap = bmp;
        scheduleDraw();
      } else if (bmp.close) {
        bmp.close();
      }
    },
    function (err) {
      console.warn('无法为地图图像创建位图，继续直接绘制图像:', err);
    }
  );
}

export function makeBitmapAfterPaint(img, isCurrent) {
  afterPaint(function () {
    if (isCurrent() && mapImg === img) makeBitmap(img, isCurrent);
  });
}

// The page-wide name may be replaced (a spy, a hook from the console); every caller here and in the importing
// modules reaches the replacement.
export function replaceDrawMap(fn) {
  drawMap = fn;
}

// Set from outside only through its global name (globals.js): a benchmark cancels the pending frame itself.
export function setDrawRaf(v) {
  drawRaf = v;
}
