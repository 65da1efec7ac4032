// The overview map in the viewport's corner, on big maps only (a map drawn from its pyramid, or a picture
// that does not fit the viewport at 100 %) and while the view shows only part of it: the whole picture small,
// with the view's rectangle on it; a click or a drag there moves the view. M shows or hides it, remembered (the player's settings in the window, the
// browser's storage otherwise). The picture is painted once per map; a view change only moves the rectangle.

import { invoke, isHosted } from '../bridge.js';
import { viewportEl } from '../core/dom.js';
import { onMapEvent } from '../core/map-events.js';
import { afterPaint } from '../core/after-paint.js';
import { imgH, imgW, mapImg, mapPyramid, panX, panY, scale } from '../core/state.js';
import { ownsKeys } from '../keys/keyboard.js';
import { helpIsOpen } from '../panels/help-overlay.js';
import { cachedTile, loadTile, tileKey } from '../tiles/tile-cache.js';
import { mapBitmap } from './drawing.js';
import { setView } from './view.js';

var BOX_W = 200; // the largest the overview gets, in CSS pixels, and at most this part of the viewport
var BOX_H = 160;
var BOX_PART = 0.35;
var SETTING = 'minimap'; // the player's setting: false when hidden
var STORAGE_KEY = 'kelvarin.minimap';

var mmEl = document.createElement('div');
mmEl.id = 'minimap';
mmEl.hidden = true;
mmEl.title = '总览图：点击或拖动以移动视图 (M)';
mmEl.setAttribute('aria-hidden', 'true'); // the keys and the list move the view for those who cannot see it
mmEl.innerHTML = '<canvas></canvas><div class="mm-view"></div>';
viewportEl.appendChild(mmEl);
var mmCanvas = mmEl.querySelector('canvas');
var mmView = mmEl.querySelector('.mm-view');

export var minimapWanted = true; // the player's choice (M)
var wantedRead = ''; // the choice remembered: '' not asked yet (until a big map is shown), 'asking', 'known'
var painted = null; // the picture the overview shows: mapImg or mapPyramid
var f = 1; // overview pixels per image pixel
var vw = viewportEl.clientWidth; // the viewport's size, kept by its observer: no layout read on a view change
var vh = viewportEl.clientHeight;

export function isBigMap() {
  if (mapPyramid) return true;
  return !!mapImg && (imgW > vw || imgH > vh);
}

function paint() {
  var pic = mapPyramid || mapImg;
  if (painted === pic) return;
  f = Math.min(Math.min(BOX_W, vw * BOX_PART) / imgW, Math.min(BOX_H, vh * BOX_PART) / imgH);
  var w = Math.max(1, Math.round(imgW * f));
  var h = Math.max(1, Math.round(imgH * f));
  var ratio = Math.min(2, window.devicePixelRatio || 1);
  mmCanvas.width = Math.round(w * ratio);
  mmCanvas.height = Math.round(h * ratio);
  mmCanvas.style.width = w + 'px';
  mmCanvas.style.height = h + 'px';
  var c = mmCanvas.getContext('2d');
  c.fillStyle = '#0a101a';
  c.fillRect(0, 0, mmCanvas.width, mmCanvas.height);
  painted = pic;
  if (mapPyramid) {
    // The coarsest level is one tile holding the whole map; the open has decoded it already.
    var p = mapPyramid;
    var top = p.levels - 1;
    var t = cachedTile(top, 0, 0);
    var drawTile = function (bmp) {
      if (bmp && painted === p) c.drawImage(bmp, 0, 0, Math.min(bmp.width, p.width / Math.pow(2, top)), Math.min(bmp.height, p.height / Math.pow(2, top)), 0, 0, mmCanvas.width, mmCanvas.height);
    };
    if (t) drawTile(t.bmp);
    else loadTile({ key: tileKey(top, 0, 0), k: top, c: 0, r: 0 }, p).then(drawTile, function () {});
  } else {
    c.imageSmoothingEnabled = true;
    c.imageSmoothingQuality = 'medium';
    c.drawImage(mapBitmap || mapImg, 0, 0, mmCanvas.width, mmCanvas.height);
  }
}

// Whether the view shows all of the picture: the overview would add nothing.
function wholeInView() {
  return panX >= -0.5 && panY >= -0.5 && panX + imgW * scale <= vw + 0.5 && panY + imgH * scale <= vh + 0.5;
}

// The rectangle of the view, in overview pixels; the overview itself only while part of the map is out of view.
function placeRect() {
  if (!shownFor) return;
  var hide = wholeInView();
  if (mmEl.hidden !== hide) mmEl.hidden = hide;
  if (hide) return;
  // Cut to the picture: a view wider or taller than the map would draw the rectangle out of the box.
  var x = Math.max(0, (-panX / scale) * f);
  var y = Math.max(0, (-panY / scale) * f);
  var w = Math.max(0, Math.min(imgW * f, ((vw - panX) / scale) * f) - x);
  var h = Math.max(0, Math.min(imgH * f, ((vh - panY) / scale) * f) - y);
  mmView.style.transform = 'translate(' + (x + 3) + 'px, ' + (y + 3) + 'px)';
  mmView.style.width = w + 'px';
  mmView.style.height = h + 'px';
}

var shownFor = false; // whether the current map has the overview (big, and the player wants it)
var arrived = false; // whether the current map's picture is in: until then mapImg may still be the last map's

// Shown or hidden as the map and the player's choice say; the picture painted when it is first shown.
export function syncMinimap() {
  var big = arrived && isBigMap();
  if (big && !wantedRead) {
    wantedRead = 'asking';
    readWanted().then(function (value) {
      if (value === false) minimapWanted = false;
      wantedRead = 'known';
      syncMinimap();
    });
  }
  shownFor = big && minimapWanted && wantedRead === 'known';
  if (!shownFor) {
    mmEl.hidden = true;
    return;
  }
  paint();
  placeRect();
}

onMapEvent('map opened', function () {
  mmEl.hidden = true;
  shownFor = false;
  arrived = false;
  painted = null;
});

// Painted after the new map is on screen: its first frame costs nothing extra.
onMapEvent('picture arrived', function (e) {
  afterPaint(function () {
    if (!e.isCurrent()) return;
    arrived = true;
    syncMinimap();
  });
});

onMapEvent('view changed', placeRect);

if (typeof ResizeObserver === 'function') {
  new ResizeObserver(function () {
    vw = viewportEl.clientWidth;
    vh = viewportEl.clientHeight;
    syncMinimap();
  }).observe(viewportEl);
}

// The view centred on the image point under an overview point.
function centreAt(ev) {
  var r = mmCanvas.getBoundingClientRect();
  var ix = (ev.clientX - r.left) / f;
  var iy = (ev.clientY - r.top) / f;
  ix = Math.max(0, Math.min(imgW, ix));
  iy = Math.max(0, Math.min(imgH, iy));
  setView({ scale: scale, panX: vw / 2 - ix * scale, panY: vh / 2 - iy * scale });
}

var pressed = false;
mmEl.addEventListener('pointerdown', function (ev) {
  if (ev.button !== 0) return;
  ev.preventDefault();
  pressed = true;
  if (mmEl.setPointerCapture) {
    try {
      mmEl.setPointerCapture(ev.pointerId);
    } catch (e) {}
  }
  centreAt(ev);
});
mmEl.addEventListener('pointermove', function (ev) {
  if (pressed) centreAt(ev);
});
['pointerup', 'pointercancel', 'lostpointercapture'].forEach(function (type) {
  mmEl.addEventListener(type, function () {
    pressed = false;
  });
});
// Presses here are the overview's, not a drag, a pinch or a click on the map below.
['mousedown', 'touchstart', 'click', 'wheel'].forEach(function (type) {
  mmEl.addEventListener(type, function (ev) {
    ev.stopPropagation();
  }, { passive: type !== 'click' });
});

function remember(on) {
  if (isHosted) {
    invoke('player_setting_put', { key: SETTING, value: on }).catch(function (err) {
      console.warn('无法保存总览图设置:', err);
    });
    return;
  }
  try {
    localStorage.setItem(STORAGE_KEY, on ? 'on' : 'off');
  } catch (e) {}
}

export function toggleMinimap() {
  if (wantedRead === 'asking') return; // the remembered choice is still on its way
  wantedRead = 'known'; // chosen now, before any big map asked for it
  minimapWanted = !minimapWanted;
  remember(minimapWanted);
  syncMinimap();
}

document.addEventListener('keydown', function (ev) {
  if (ev.defaultPrevented || ev.isComposing || ev.altKey || ev.ctrlKey || ev.metaKey) return;
  if (String(ev.key).toLowerCase() !== 'm' || helpIsOpen() || ownsKeys(document.activeElement)) return;
  ev.preventDefault();
  toggleMinimap();
});

// The choice made last time: false when hidden; a store that cannot answer leaves it shown.
function readWanted() {
  if (!isHosted) {
    var stored = null;
    try {
      stored = localStorage.getItem(STORAGE_KEY);
    } catch (e) {}
    return Promise.resolve(stored === 'off' ? false : null);
  }
  return invoke('player_setting_get', { key: SETTING }).then(
    function (a) {
      return a && a.value;
    },
    function () {
      return null;
    }
  );
}
