// Mouse: dragging pans the view; moving reads the tile under the pointer into the HUD.

import { viewportEl } from '../core/dom.js';
import { panX, panY, scale } from '../core/state.js';
import { defineInputHandler, noteDragEnd } from './input.js';
import { showHudAt } from '../view/hud-focus.js';
import { setView } from '../view/view.js';

var DRAG_THRESHOLD = 5; // pixels a press must move before its release stops being a click

export var dragging = false;
export var dragMoved = false;
var dragStartX = 0;
var dragStartY = 0;
var dragPanX = 0;
var dragPanY = 0;

function onMouseDown(ev) {
  dragging = true;
  dragMoved = false;
  dragStartX = ev.clientX;
  dragStartY = ev.clientY;
  dragPanX = panX;
  dragPanY = panY;
  viewportEl.classList.add('dragging');
}

function onMouseMove(ev) {
  // Measured before the pan is written, so the read does not force a restyle of the stage.
  var rect = viewportEl.getBoundingClientRect();
  if (dragging) {
    var dx = ev.clientX - dragStartX;
    var dy = ev.clientY - dragStartY;
    if (Math.sqrt(dx * dx + dy * dy) > DRAG_THRESHOLD) dragMoved = true;
    setView({ scale: scale, panX: dragPanX + dx, panY: dragPanY + dy });
  }
  showHudAt(ev.clientX, ev.clientY, rect);
}

function onMouseUp() {
  if (dragging && dragMoved) noteDragEnd();
  dragging = false;
  viewportEl.classList.remove('dragging');
}

defineInputHandler('mouse', {
  addHooks: function () {
    viewportEl.addEventListener('mousedown', onMouseDown);
    window.addEventListener('mousemove', onMouseMove);
    window.addEventListener('mouseup', onMouseUp);
  },
  removeHooks: function () {
    viewportEl.removeEventListener('mousedown', onMouseDown);
    window.removeEventListener('mousemove', onMouseMove);
    window.removeEventListener('mouseup', onMouseUp);
    onMouseUp();
  },
});
