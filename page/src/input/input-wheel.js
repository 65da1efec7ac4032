// Wheel: zooms by a fixed step about the pointer.

import { viewportEl } from '../core/dom.js';
import { scale } from '../core/state.js';
import { defineInputHandler } from './input.js';
import { clampScale, zoomAbout } from '../view/view-maths.js';
import { setView, viewNow } from '../view/view.js';

var WHEEL_STEP = 1.18; // zoom factor of one wheel notch

function onWheel(ev) {
  ev.preventDefault();
  var rect = viewportEl.getBoundingClientRect();
  var ns = clampScale(ev.deltaY < 0 ? scale * WHEEL_STEP : scale / WHEEL_STEP);
  setView(zoomAbout(viewNow(), ev.clientX - rect.left, ev.clientY - rect.top, ns));
}

defineInputHandler('wheel', {
  addHooks: function () {
    viewportEl.addEventListener('wheel', onWheel, { passive: false });
  },
  removeHooks: function () {
    viewportEl.removeEventListener('wheel', onWheel, { passive: false });
  },
});
