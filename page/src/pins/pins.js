// The pins over the map: the layers and their toggles, the pins of the current map placed (their markup is
// pin-markup.js, their culling pin-culling.js).

import { pinsEl } from '../core/dom.js';
import { records } from '../core/helpers.js';
import { curMap } from '../core/state.js';
import { PINS_MADE_AT_ONCE, forgetPinTiles, tilePins, tileUnmadePins } from './pin-culling.js';
import { DENSE_PINS_FROM, clearDensePins, showDensePins } from './dense-pins.js';
import { densePin, makePins, pinPoint } from './pin-markup.js';
import { hasPicture } from '../view/drawing.js';
import { gameToImgPx } from '../view/view.js';

export var layers = { warps: true, npcs: false, enc: false, gath: false, dung: false }; // the layers shown, by toggle key
var LAYER_ORDER = ['warps', 'npcs', 'enc', 'gath', 'dung']; // later layers are drawn above earlier ones
var keptOverDense = function () {
  return false;
}; // (layer key, record): a pin the player marked stays an element over the canvas, given by them at start

export function setKeptOverDense(fn) {
  keptOverDense = fn;
}

// No pins at all, the focus marker included.
export function clearPins() {
  pinsEl.textContent = '';
  forgetPinTiles();
  clearDensePins();
}

export function renderPins() {
  clearPins();
  if (!curMap || !hasPicture()) return; // pins are placed on the picture: none without one
  var pins = [];
  var misplaced = 0;
  LAYER_ORDER.forEach(function (key) {
    if (!layers[key]) return;
    records(curMap[key]).forEach(function (r) {
      var at = pinPoint(key, r);
      var p = gameToImgPx(at[0], at[1], curMap);
      if (!isFinite(p[0]) || !isFinite(p[1])) {
        misplaced++;
        return;
      }
      pins.push({ key: key, r: r, p: p, order: pins.length });
    });
  });
  if (misplaced) console.warn('地图 #' + curMap.id + ' 有 ' + misplaced + ' 个标记无法定位');
  if (pins.length >= DENSE_PINS_FROM) {
    showDense(pins);
    return;
  }
  // Many pins are made only for the tiles of the image that come into view.
  if (pins.length > PINS_MADE_AT_ONCE) {
    tileUnmadePins(pins);
    return;
  }
  var nodes = makePins(pins);
  var frag = document.createDocumentFragment();
  nodes.forEach(function (n) {
    frag.appendChild(n);
  });
  pinsEl.appendChild(frag);
  tilePins(nodes, pins.map(function (pin) { return pin.p; }));
}

// The canvas takes every pin but the route's next gate or entrance, which stays an element over it.
function showDense(pins) {
  var drawn = [];
  var marked = [];
  pins.forEach(function (pin) {
    var d = densePin(pin.key, pin.r, pin.p);
    if (d.routeNext || keptOverDense(pin.key, pin.r)) marked.push(pin);
    else drawn.push(d);
  });
  showDensePins(drawn);
  makePins(marked).forEach(function (n) {
    pinsEl.appendChild(n);
  });
}

Array.prototype.forEach.call(document.querySelectorAll('.tog'), function (btn) {
  btn.onclick = function () {
    var k = btn.getAttribute('data-k');
    layers[k] = !layers[k];
    btn.classList.toggle('on', layers[k]);
    renderPins();
  };
});
