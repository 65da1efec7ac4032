// Opening maps: openMap (record, top bar, picture, with the newest open winning), the history and the back
// button, and the loading overlay.

import { btnBack, titleEl } from '../core/dom.js';
import { $, list, str } from '../core/helpers.js';
import { emitMapEvent, onMapEvent } from '../core/map-events.js';
import { QZPackLoader } from '../core/pack-loader.js';
import { recordProblems } from '../core/pack-rules.js';
import { curMap, curMapId, scale, writeMap } from '../core/state.js';
import { loadMapDetail } from './map-index.js';
import { clearMapNotice, showMapNotice } from './map-notice.js';
import { closePanels, isMobile, syncToggleStrip } from '../panels/frame.js';
import { setPinActions } from '../pins/pin-markup.js';
import { clearPins, renderPins } from '../pins/pins.js';
import { pyramidFor, setPyramidPicture } from '../tiles/map-pyramid.js';
import { loadTile, tileKey } from '../tiles/tile-cache.js';
import { drawMap, dropImage, dropPicture, makeBitmapAfterPaint, setPicture } from '../view/drawing.js';
import { focusGameCoord, resetHud } from '../view/hud-focus.js';
import { fitView } from '../view/view.js';

var TITLE_MIN = 64; // the title may give way to the toggles, but never below this many pixels of a long name

export var historyStack = []; // ids opened before the current one, newest last
var mapOpenSeq = 0; // the newest openMap call: an older one that resumes later gives way to it
export var mapLoadSeq = 0; // the newest image request: only its image may become the picture
var pendingImg = null; // image of the latest open, until it loads

var loadingEl = $('loading');
var subEl = $('cur-sub');

function showLoading(on) {
  loadingEl.style.display = on ? 'flex' : 'none';
}

// A click on a gate or dungeon entrance opens its map.
setPinActions({
  openMap: function (mid, pushHist, focusXY) {
    return openMap(mid, pushHist, focusXY);
  },
});

export function setTitle(text) {
  titleEl.textContent = text;
  titleEl.title = text; // the bar may cut it short
  titleEl.style.setProperty('--title-min', '0px');
  titleEl.style.setProperty('--title-min', Math.min(TITLE_MIN, titleEl.scrollWidth) + 'px');
  syncToggleStrip();
}

function summaryLine(rec) {
  var music = rec.bgmn || rec.bgm || '';
  return (
    str(rec.c) + ' · NPC ' + rec.npcs.length + ' · 门 ' + rec.warps.length + ' · 遇敌 ' + rec.enc.length + ' · 🎵 ' + str(music)
  );
}

// The image still loading and the picture shown both go.
export function dropMapImage() {
  if (pendingImg) {
    dropImage(pendingImg);
    pendingImg = null;
  }
  dropPicture();
}

// The new map is current but has no image: the previous map's picture and pins must not stay
// on screen under its title (its gates would lead elsewhere), nor the HUD's last reading.
function clearStaleView() {
  dropMapImage();
  clearPins();
  resetHud();
  drawMap();
}

function focusPair(focusXY) {
  if (!focusXY) return null;
  if (Array.isArray(focusXY)) return [focusXY[0], focusXY[1]];
  return [focusXY.x, focusXY.y];
}

// The new picture is in: apply() makes it the picture, then pins, fit and focus follow.
export function pictureArrived(focus, apply) {
  try {
    apply();
    renderPins();
    fitView();
    if (focus) focusGameCoord(focus[0], focus[1], Math.min(1.2, Math.max(scale, 0.7)));
    drawMap();
    var seq = mapLoadSeq;
    emitMapEvent('picture arrived', {
      rec: curMap,
      isCurrent: function () {
        return seq === mapLoadSeq;
      },
    });
  } catch (err) {
    console.error('显示地图 #' + (curMap && curMap.id) + ' 失败:', err);
  } finally {
    showLoading(false);
  }
}

// Shows p once its coarsest tile is decoded; fallback() when that tile cannot be had.
export function openTiled(p, seq, focus, fallback) {
  dropMapImage();
  var top = p.levels - 1;
  loadTile({ key: tileKey(top, 0, 0), k: top, c: 0, r: 0 }, p).then(
    function (bmp) {
      if (seq !== mapLoadSeq || !bmp) return;
      pictureArrived(focus, function () {
        setPyramidPicture(p);
      });
    },
    function () {
      if (seq === mapLoadSeq) fallback();
    }
  );
}

export function imageLoaded(img, seq, focus) {
  if (seq !== mapLoadSeq) return;
  pendingImg = null;
  pictureArrived(focus, function () {
    setPicture(img);
    makeBitmapAfterPaint(img, function () {
      return seq === mapLoadSeq;
    });
  });
}

// Said in the map area: the viewport alone would only show its background.
function pictureMissing(rec) {
  var img = str(rec.img);
  showMapNotice(img ? '地图图片无法加载: ' + img : '地图 #' + rec.id + ' 的记录没有图片 (img)');
}

// The record's picture as one image.
async function loadSingleImage(rec, seq, focus) {
  var url;
  try {
    url = await QZPackLoader.getBlobUrl(rec.img, rec.imgMime || 'image/png');
  } catch (err) {
    // A picture that cannot be read (standalone) is a missing picture as one that fails to decode.
    console.error('打开地图 #' + rec.id + ' 失败:', err);
    if (seq !== mapLoadSeq) return;
    pictureMissing(rec);
    clearStaleView();
    showLoading(false);
    return;
  }
  if (seq !== mapLoadSeq) return;
  dropMapImage();
  var img = new Image();
  img.decoding = 'async';
  img.onload = function () {
    imageLoaded(img, seq, focus);
  };
  img.onerror = function () {
    if (seq !== mapLoadSeq) return;
    pendingImg = null;
    console.warn('地图图像加载失败: ' + str(rec.img));
    pictureMissing(rec);
    clearStaleView();
    showLoading(false);
  };
  pendingImg = img;
  if (url) img.src = url;
  else img.onerror();
}

export async function openMap(mid, pushHist, focusXY) {
  var ticket = ++mapOpenSeq;
  if (isMobile()) closePanels();
  showLoading(true);
  var rec;
  try {
    rec = await loadMapDetail(mid);
    if (ticket !== mapOpenSeq) return;
    if (rec === undefined || rec === null) {
      alert('未找到地图 #' + mid);
      showLoading(false);
      return;
    }
    if (typeof rec !== 'object' || Array.isArray(rec)) throw new Error('地图 #' + mid + ' 的记录不是对象');
    if (pushHist && curMap && curMapId !== mid) {
      historyStack.push(curMapId);
      btnBack.disabled = false;
    }
    writeMap(rec, mid);
    clearMapNotice();
    emitMapEvent('map opened', { rec: rec, id: mid });
    // Taken before the wait: a later open must win even when this picture arrives after its own.
    var seq = ++mapLoadSeq;
    var focus = focusPair(focusXY);
    var pyramid = await pyramidFor(rec.img, function () {
      return seq === mapLoadSeq;
    });
    if (seq !== mapLoadSeq) return;
    if (!pyramid) {
      await loadSingleImage(rec, seq, focus);
      return;
    }
    // A pyramid whose coarsest tile cannot be had: the single image after all.
    openTiled(pyramid, seq, focus, function () {
      loadSingleImage(rec, seq, focus).catch(function (err) {
        console.error('打开地图 #' + mid + ' 失败:', err);
        if (seq !== mapLoadSeq) return;
        pictureMissing(rec);
        clearStaleView();
        showLoading(false);
      });
    });
  } catch (err) {
    console.error('打开地图 #' + mid + ' 失败:', err);
    if (ticket !== mapOpenSeq) return; // a newer open owns the view and the overlay
    if (rec && curMap === rec) {
      mapLoadSeq++;
      clearStaleView();
      showMapNotice('地图 #' + mid + ' 无法显示: ' + str(err && err.message ? err.message : err));
    } else {
      showMapNotice('无法读取地图 #' + mid + ' 的记录: ' + str(err && err.message ? err.message : err));
    }
    showLoading(false);
  }
}

btnBack.onclick = function () {
  if (!historyStack.length) return;
  var id = historyStack.pop();
  if (!historyStack.length) btnBack.disabled = true;
  openMap(id, false);
};

// The address holds the shown map, so a page loaded again (its web process gone) opens the same map.
// The record check, the address and the top bar follow the map first; the other areas subscribe in their own
// modules.
onMapEvent('map opened', function (e) {
  var faults = recordProblems(e.rec);
  if (faults.length) console.error('地图 #' + e.id + ' 的记录格式错误: ' + faults.join('；'));
  keepMapInAddress(e.id);
  setTitle(str(e.rec.n) || '未命名地图 #' + e.id); // a record without its name still says which map it is
  subEl.textContent = summaryLine({
    c: e.rec.c, bgm: e.rec.bgm, bgmn: e.rec.bgmn,
    npcs: list(e.rec.npcs), warps: list(e.rec.warps), enc: list(e.rec.enc),
  });
  subEl.title = subEl.textContent;
});

function keepMapInAddress(id) {
  try {
    history.replaceState(history.state, '', '#' + id);
  } catch (e) {
    console.warn('无法记录当前地图:', e);
  }
}

// The page-wide name may be replaced (a spy, a hook from the console); every caller here and in the importing
// modules reaches the replacement.
export function replaceOpenMap(fn) {
  openMap = fn;
}

// The page-wide name may be replaced (a spy, a hook from the console); every caller here and in the importing
// modules reaches the replacement.
export function replaceImageLoaded(fn) {
  imageLoaded = fn;
}
