// Opening maps: openMap (record, top bar, picture, with the newest open winning), the history and the back
// button, and the loading overlay.

import { btnBack, titleEl } from '../core/dom.js';
import { $, list, str } from '../core/helpers.js';
import { QZPackLoader } from '../core/pack-loader.js';
import { recordProblems } from '../core/pack-rules.js';
import { curMap, curMapId, scale, writeMap } from '../core/state.js';
import { renderList } from '../list/map-list.js';
import { loadMapDetail } from './map-index.js';
import { syncMapBgm } from '../music/music.js';
import { renderDrawer } from '../panels/drawer.js';
import { closePanels, isMobile, syncToggleStrip } from '../panels/frame.js';
import { clearPins, renderPins } from '../pins/pins.js';
import { askAheadAfterPaint, openTiled, pyramidFor } from '../tiles/map-pyramid.js';
import { drawMap, dropImage, dropPicture, makeBitmapAfterPaint, setPicture } from '../view/drawing.js';
import { focusGameCoord, resetHud } from '../view/hud-focus.js';
import { fitView } from '../view/view.js';
import { routeMapOpened } from '../world/world-route.js';
import { worldMapPainted } from '../world/world-status.js';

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
    worldMapPainted();
    askAheadAfterPaint(curMap, mapLoadSeq);
  } catch (err) {
    console.error('显示地图 #' + (curMap && curMap.id) + ' 失败:', err);
  } finally {
    showLoading(false);
  }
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

// The record's picture as one image.
async function loadSingleImage(rec, seq, focus) {
  var url = await QZPackLoader.getBlobUrl(rec.img, rec.imgMime || 'image/png');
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
    var faults = recordProblems(rec);
    if (faults.length) console.error('地图 #' + mid + ' 的记录格式错误: ' + faults.join('；'));
    if (pushHist && curMap && curMapId !== mid) {
      historyStack.push(curMapId);
      btnBack.disabled = false;
    }
    writeMap(rec, mid);
    keepMapInAddress(mid);
    setTitle(str(rec.n));
    subEl.textContent = summaryLine({
      c: rec.c, bgm: rec.bgm, bgmn: rec.bgmn,
      npcs: list(rec.npcs), warps: list(rec.warps), enc: list(rec.enc),
    });
    subEl.title = subEl.textContent;
    syncMapBgm(rec);
    renderList();
    renderDrawer();
    routeMapOpened();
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
function keepMapInAddress(id) {
  try {
    history.replaceState(history.state, '', '#' + id);
  } catch (e) {
    console.warn('无法记录当前地图:', e);
  }
}
