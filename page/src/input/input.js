// Input units on the viewport (mouse, touch, pinch, wheel), each with hooks to add and remove its listeners,
// as Leaflet's handlers have; and what they share: the touch gesture under way and the click after a drag.

import { viewportEl } from '../core/dom.js';

var CLICK_SUPPRESS_MS = 350; // a click this soon after a drag or a touch gesture ends is not a click

export var inputHandlers = {}; // name -> handler, enabled by boot
export var lastDragAt = 0; // when the last drag or touch gesture that moved ended
export var touchGesture = { mode: null, moved: false }; // mode: null, 'pan' or 'pinch'

// hooks: {addHooks(), removeHooks()}. The handler gets enable(), disable() and enabled().
export function defineInputHandler(name, hooks) {
  var on = false;
  var handler = {
    enable: function () {
      if (on) return;
      on = true;
      hooks.addHooks();
    },
    disable: function () {
      if (!on) return;
      on = false;
      hooks.removeHooks();
    },
    enabled: function () {
      return on;
    },
  };
  inputHandlers[name] = handler;
  return handler;
}

export function noteDragEnd() {
  lastDragAt = Date.now();
}

// Runs before any pin's handler: the click that ends a drag must not pass through a gate.
viewportEl.addEventListener(
  'click',
  function (ev) {
    if (Date.now() - lastDragAt < CLICK_SUPPRESS_MS) {
      ev.stopPropagation();
      ev.preventDefault();
    }
  },
  true
);

// A touch point in viewport pixels.
export function touchPoint(t) {
  var rect = viewportEl.getBoundingClientRect();
  return [t.clientX - rect.left, t.clientY - rect.top];
}
