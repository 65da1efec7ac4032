// Panning with the keyboard: a press moves the view by a tenth of the viewport at once; a key still held
// after a moment goes on moving it smoothly, one step per animation frame, until it is released.

import { viewportEl } from '../core/dom.js';
import { panX, panY, scale } from '../core/state.js';
import { setView } from '../view/view.js';

// The key's name as the pan keys are listed (lower case).
export function panKeyName(ev) {
  return String(ev.key || '').toLowerCase();
}

var KEY_PAN_STEP = 0.1; // of the viewport's width or height, per press
export var KEY_PAN_HOLD_MS = 220; // a key held this long starts the smooth pan
var KEY_PAN_SPEED = 1.1; // viewports per second while held
var KEY_PAN_MAX_FRAME_MS = 100; // a late frame moves no further than this much time's worth (after a stall)

var heldPans = Object.create(null); // key -> { dx, dy, since }
var keyPanRaf = 0;
var keyPanLast = 0;

function panViewBy(dx, dy) {
  setView({ scale: scale, panX: panX + dx, panY: panY + dy });
}

// dir: [dx, dy], the way the picture moves (ArrowRight shows more of the right: the picture moves left).
export function startKeyPan(key, dir) {
  if (heldPans[key]) return; // the engine's auto-repeat: the frames already move the view
  heldPans[key] = { dx: dir[0], dy: dir[1], since: performance.now() };
  panViewBy(dir[0] * viewportEl.clientWidth * KEY_PAN_STEP, dir[1] * viewportEl.clientHeight * KEY_PAN_STEP);
  if (!keyPanRaf) {
    keyPanLast = performance.now();
    keyPanRaf = requestAnimationFrame(keyPanFrame);
  }
}

function stopKeyPan(key) {
  delete heldPans[key];
}

function stopAllKeyPans() {
  heldPans = Object.create(null);
}

function keyPanFrame(now) {
  keyPanRaf = 0;
  var keys = Object.keys(heldPans);
  if (!keys.length) return;
  var dt = Math.min(KEY_PAN_MAX_FRAME_MS, Math.max(0, now - keyPanLast));
  keyPanLast = now;
  var dx = 0;
  var dy = 0;
  keys.forEach(function (k) {
    var h = heldPans[k];
    if (now - h.since < KEY_PAN_HOLD_MS) return;
    dx += h.dx;
    dy += h.dy;
  });
  var px = (KEY_PAN_SPEED * dt) / 1000;
  if (dx || dy) panViewBy(dx * viewportEl.clientWidth * px, dy * viewportEl.clientHeight * px);
  keyPanRaf = requestAnimationFrame(keyPanFrame);
}

window.addEventListener('keyup', function (ev) {
  stopKeyPan(panKeyName(ev));
});
// A key released while the window had no focus sends no keyup.
window.addEventListener('blur', stopAllKeyPans);
