// The HUD's reading of the tile under the pointer, and focusing a tile: the view centred on it with a
// marker that fades. Neither acts while the map has no picture.

import { pinsEl, viewportEl } from '../core/dom.js';
import { $, escNum, roundHalfUp, str } from '../core/helpers.js';
import { curMap, imgH, imgW, panX, panY, scale } from '../core/state.js';
import { closePanels, isMobile } from '../panels/frame.js';
import { hasPicture } from './drawing.js';
import { gameToImgPx, imgPxToGame, setView } from './view.js';

var FLASH_MS = 2600; // how long a focus marker stays

var hudEl = $('hud');
var hudHint = hudEl.textContent; // what the HUD says while it has no reading

export function setHudHint(text) {
  hudHint = text;
  hudEl.textContent = text;
}

// The narrow layout starts with the touch hint.
if (isMobile()) setHudHint('单指拖动 · 双指缩放 · 点击地图查坐标 · 点击门直接进入');

export function resetHud() {
  hudEl.textContent = hudHint;
}

export var lastPointer = null; // where the pointer was last read, in client pixels

// No picture, no reading: the tiles would be measured against a size that belongs to no image.
export function showHudAt(clientX, clientY, rect) {
  lastPointer = { x: clientX, y: clientY };
  if (!curMap || !hasPicture() || !(imgW > 1)) return;
  rect = rect || viewportEl.getBoundingClientRect();
  var rx = (clientX - rect.left - panX) / scale;
  var ry = (clientY - rect.top - panY) / scale;
  if (!(rx >= 0 && rx <= imgW && ry >= 0 && ry <= imgH)) return;
  var g = imgPxToGame(rx, ry, curMap);
  if (!isFinite(g[0]) || !isFinite(g[1])) return;
  hudEl.textContent = '坐标: (' + g[0] + ', ' + g[1] + ') | ' + str(curMap.n) + ' | 缩放 ' + roundHalfUp(scale * 100) + '%';
}

export function focusGameCoord(x, y, zoomTo) {
  if (!curMap) return;
  if (isMobile()) closePanels();
  if (!hasPicture()) return; // a marker on an empty canvas would point at nothing
  var p = gameToImgPx(x, y, curMap);
  if (!isFinite(p[0]) || !isFinite(p[1])) {
    console.warn('无法定位坐标 (' + x + ', ' + y + ')：地图 #' + curMap.id + ' 的投影参数无效');
    return;
  }
  var s = zoomTo ? Math.max(scale, zoomTo) : scale;
  setView({ scale: s, panX: viewportEl.clientWidth / 2 - p[0] * s, panY: viewportEl.clientHeight / 2 - p[1] * s });
  var marker = document.createElement('div');
  marker.className = 'pin highlight';
  marker.style.left = p[0] + 'px';
  marker.style.top = p[1] + 'px';
  marker.innerHTML = '<div class="pin-lbl">📍 (' + escNum(x) + ', ' + escNum(y) + ')</div><div class="pin-dot"></div>';
  pinsEl.appendChild(marker);
  setTimeout(function () {
    if (marker.parentNode) marker.parentNode.removeChild(marker);
  }, FLASH_MS);
}
