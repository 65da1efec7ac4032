// The page's keys, where no text field has the focus (typing stays typing): pan, zoom and fit, back, the
// layers, the search box, the route's next step, the help; Esc closes what is open. The engine's own zoom keys and its navigation
// on Backspace, Alt+Left and the mouse's back and forward buttons stay off.

import { btnBack, drawerEl, searchEl, sidebarEl } from '../core/dom.js';
import { $ } from '../core/helpers.js';
import { startKeyPan } from './key-pan.js';
import { closePanels, isMobile } from '../panels/frame.js';
import { closeHelp, helpIsOpen, openHelp } from '../panels/help-overlay.js';
import { routeNextKey } from '../world/world-a11y.js';

var PAN_DIRS = {
  arrowleft: [1, 0], a: [1, 0],
  arrowright: [-1, 0], d: [-1, 0],
  arrowup: [0, 1], w: [0, 1],
  arrowdown: [0, -1], s: [0, -1],
};
var MOUSE_BACK = 3; // MouseEvent.button of the mouse's back button
var MOUSE_FORWARD = 4; // and of its forward button, kept from the engine too
// Inputs that take no typing: the page's keys stay on while they have the focus.
var NON_TEXT_INPUTS = ['button', 'checkbox', 'radio', 'submit', 'reset', 'image', 'color', 'file'];

// Fields that use the keys themselves: text boxes, the track list, the volume slider.
export function ownsKeys(el) {
  if (!el || el === document.body) return false;
  if (el.isContentEditable) return true;
  var tag = el.tagName;
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  return tag === 'INPUT' && NON_TEXT_INPUTS.indexOf(String(el.type).toLowerCase()) < 0;
}

function goBack() {
  btnBack.click(); // a disabled button ignores it
}

function zoomKey(key) {
  if (key === '+' || key === '=') $('z-in').click();
  else if (key === '-') $('z-out').click();
  else if (key === '0') $('z-fit').click();
  else return false;
  return true;
}

function focusSearch() {
  // A closed narrow list is inert until its watcher sees it open, which then gives the box the focus itself.
  if (isMobile() && !sidebarEl.classList.contains('open')) $('btn-menu').click();
  searchEl.focus({ preventScroll: true });
  searchEl.select();
}

function toggleLayerKey(key) {
  var n = Number(key);
  var tog = document.querySelectorAll('.tog')[n - 1];
  if (!(n >= 1 && n <= 5) || !tog) return false;
  tog.click();
  return true;
}

// Esc: the help first, then a sliding panel of the narrow layout.
function escapeKey() {
  if (helpIsOpen()) {
    closeHelp();
    return true;
  }
  var panelOpen = sidebarEl.classList.contains('open') || !drawerEl.classList.contains('collapsed');
  if (isMobile() && panelOpen) {
    closePanels();
    return true;
  }
  return false;
}

function onPageKey(ev) {
  if (ev.defaultPrevented || ev.isComposing) return;
  var key = String(ev.key || '');
  var lower = key.toLowerCase();
  var mod = ev.ctrlKey || ev.metaKey;
  var typing = ownsKeys(document.activeElement);
  if (mod && !ev.altKey && (key === '+' || key === '=' || key === '-' || key === '_' || key === '0')) {
    ev.preventDefault(); // the engine's page zoom
    if (!typing) zoomKey(key === '_' ? '-' : key);
    return;
  }
  if (mod && !ev.altKey && lower === 'f') {
    ev.preventDefault();
    focusSearch();
    return;
  }
  if (key === 'Escape') {
    if (escapeKey()) ev.preventDefault();
    return;
  }
  if (helpIsOpen()) {
    if (key === '?') {
      ev.preventDefault();
      closeHelp();
    }
    return;
  }
  if (typing) return;
  if (ev.altKey && !mod) {
    if (key === 'ArrowLeft') {
      ev.preventDefault();
      goBack();
    }
    return;
  }
  if (mod || ev.altKey) return;
  var dir = PAN_DIRS[lower];
  if (dir) {
    ev.preventDefault();
    startKeyPan(lower, dir);
    return;
  }
  var done = true;
  if (key === 'Backspace') goBack();
  else if (key === '/') focusSearch();
  else if (key === '?') openHelp();
  else if (lower === 'n') done = routeNextKey();
  else if (!zoomKey(key) && !toggleLayerKey(key)) done = false;
  if (done) ev.preventDefault();
}

document.addEventListener('keydown', onPageKey);

// Ctrl with the wheel (and a touchpad's pinch) would zoom the whole page; over the map it zooms the map.
window.addEventListener(
  'wheel',
  function (ev) {
    if (ev.ctrlKey) ev.preventDefault();
  },
  { passive: false }
);

// The mouse's back button walks the map history anywhere in the window; neither button moves the engine.
function onMouseHistoryButton(ev) {
  if (ev.button !== MOUSE_BACK && ev.button !== MOUSE_FORWARD) return;
  ev.preventDefault();
  if (ev.type === 'mouseup' && ev.button === MOUSE_BACK) goBack();
}
['mousedown', 'mouseup', 'auxclick'].forEach(function (type) {
  window.addEventListener(type, onMouseHistoryButton);
});
