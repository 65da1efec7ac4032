// Pinch: two fingers zoom about their midpoint and pan with it. The touch unit ends the gesture; without
// it, the pinch ends itself when the last finger lifts.

import { viewportEl } from '../core/dom.js';
import { panX, panY, scale } from '../core/state.js';
import { defineInputHandler, noteDragEnd, touchGesture, touchPoint } from './input.js';
import { clampScale, zoomAbout } from '../view/view-maths.js';
import { setView } from '../view/view.js';

var pinchD0 = 1;
var pinchScale0 = 1;
var pinchM0x = 0;
var pinchM0y = 0;
var pinchPan0x = 0;
var pinchPan0y = 0;

function fingerGap(a, b) {
  var dx = a.clientX - b.clientX;
  var dy = a.clientY - b.clientY;
  return Math.sqrt(dx * dx + dy * dy);
}

export function midpoint(ts) {
  var a = touchPoint(ts[0]);
  var b = touchPoint(ts[1]);
  return [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2];
}

function onPinchStart(ev) {
  var ts = ev.touches;
  if (ts.length !== 2) return;
  ev.preventDefault();
  touchGesture.mode = 'pinch';
  touchGesture.moved = true;
  pinchD0 = Math.max(1, fingerGap(ts[0], ts[1]));
  pinchScale0 = scale;
  var m = midpoint(ts);
  pinchM0x = m[0];
  pinchM0y = m[1];
  pinchPan0x = panX;
  pinchPan0y = panY;
}

// The point under the first midpoint stays under the fingers' midpoint now.
function onPinchMove(ev) {
  var ts = ev.touches;
  if (touchGesture.mode !== 'pinch' || ts.length !== 2) return;
  ev.preventDefault();
  var ns = clampScale(pinchScale0 * (fingerGap(ts[0], ts[1]) / pinchD0));
  var m = midpoint(ts);
  var start = { scale: pinchScale0, panX: pinchPan0x, panY: pinchPan0y };
  var v = zoomAbout(start, pinchM0x, pinchM0y, ns);
  setView({ scale: ns, panX: v.panX + m[0] - pinchM0x, panY: v.panY + m[1] - pinchM0y });
}

function onPinchEnd(ev) {
  if (touchGesture.mode !== 'pinch' || ev.touches.length !== 0) return;
  noteDragEnd();
  touchGesture.mode = null;
}

defineInputHandler('pinch', {
  addHooks: function () {
    viewportEl.addEventListener('touchstart', onPinchStart, { passive: false });
    viewportEl.addEventListener('touchmove', onPinchMove, { passive: false });
    viewportEl.addEventListener('touchend', onPinchEnd, { passive: false });
  },
  removeHooks: function () {
    viewportEl.removeEventListener('touchstart', onPinchStart, { passive: false });
    viewportEl.removeEventListener('touchmove', onPinchMove, { passive: false });
    viewportEl.removeEventListener('touchend', onPinchEnd, { passive: false });
    if (touchGesture.mode === 'pinch') touchGesture.mode = null;
  },
});
