// Touch: one finger pans the view, a tap reads its tile into the HUD. It also ends every touch gesture,
// a pinch's included: a pinch left with one finger goes on as a pan.

import { viewportEl } from '../core/dom.js';
import { panX, panY, scale } from '../core/state.js';
import { defineInputHandler, noteDragEnd, touchGesture } from './input.js';
import { showHudAt } from '../view/hud-focus.js';
import { setView } from '../view/view.js';

var TOUCH_THRESHOLD = 6; // pixels a finger must move before its gesture stops being a tap

var tStartX = 0;
var tStartY = 0;
var tPanX = 0;
var tPanY = 0;

function startTouchPan(t) {
  touchGesture.mode = 'pan';
  tStartX = t.clientX;
  tStartY = t.clientY;
  tPanX = panX;
  tPanY = panY;
}

function onTouchStart(ev) {
  if (ev.touches.length !== 1) return;
  startTouchPan(ev.touches[0]);
  touchGesture.moved = false;
}

function onTouchMove(ev) {
  var ts = ev.touches;
  if (touchGesture.mode !== 'pan' || ts.length !== 1) return;
  var dx = ts[0].clientX - tStartX;
  var dy = ts[0].clientY - tStartY;
  if (Math.sqrt(dx * dx + dy * dy) > TOUCH_THRESHOLD) touchGesture.moved = true;
  if (!touchGesture.moved) return;
  ev.preventDefault();
  setView({ scale: scale, panX: tPanX + dx, panY: tPanY + dy });
}

function onTouchEnd(ev) {
  var left = ev.touches.length;
  if (left === 1 && touchGesture.mode === 'pinch') {
    startTouchPan(ev.touches[0]);
  } else if (left === 0) {
    if (touchGesture.moved) noteDragEnd();
    if (touchGesture.mode === 'pan' && !touchGesture.moved && ev.changedTouches.length === 1) {
      showHudAt(ev.changedTouches[0].clientX, ev.changedTouches[0].clientY);
    }
    touchGesture.mode = null;
  }
}

function onTouchCancel() {
  touchGesture.mode = null;
}

defineInputHandler('touch', {
  addHooks: function () {
    viewportEl.addEventListener('touchstart', onTouchStart, { passive: false });
    viewportEl.addEventListener('touchmove', onTouchMove, { passive: false });
    viewportEl.addEventListener('touchend', onTouchEnd, { passive: false });
    viewportEl.addEventListener('touchcancel', onTouchCancel);
  },
  removeHooks: function () {
    viewportEl.removeEventListener('touchstart', onTouchStart, { passive: false });
    viewportEl.removeEventListener('touchmove', onTouchMove, { passive: false });
    viewportEl.removeEventListener('touchend', onTouchEnd, { passive: false });
    viewportEl.removeEventListener('touchcancel', onTouchCancel);
    onTouchCancel();
  },
});
