// The frame and its panels: the toggle strip, the narrow layout's sliding list and drawer with the backdrop,
// resizing, and the first state of the panels.

import { drawerEl, sidebarEl } from '../core/dom.js';
import { $ } from '../core/helpers.js';
import { scheduleDraw } from '../view/drawing.js';

var togglesEl = document.querySelector('.toggles');

// A mouse wheel scrolls the toggle strip sideways when it does not fit.
togglesEl.onwheel = function (ev) {
  if (togglesEl.scrollWidth <= togglesEl.clientWidth || ev.deltaX || !ev.deltaY) return;
  togglesEl.scrollLeft += ev.deltaY;
  ev.preventDefault();
};

export function syncToggleStrip() {
  var hidden = togglesEl.scrollWidth - togglesEl.clientWidth - togglesEl.scrollLeft;
  togglesEl.classList.toggle('clipped', hidden > 1);
}
togglesEl.onscroll = syncToggleStrip;

// Measured in the next frame, whose layout is due anyway, instead of forcing one in the middle of boot.
var toggleStripRaf = 0;
export function syncToggleStripSoon() {
  if (toggleStripRaf) return;
  toggleStripRaf = requestAnimationFrame(function () {
    toggleStripRaf = 0;
    syncToggleStrip();
  });
}

var NARROW_MAX = 900; // windows up to this width get the narrow layout (as the styles' media query)
var backdropEl = $('backdrop');

export function isMobile() {
  return window.innerWidth <= NARROW_MAX;
}

export function syncBackdrop() {
  if (!isMobile()) {
    backdropEl.classList.remove('show');
    return;
  }
  var shown = sidebarEl.classList.contains('open') || !drawerEl.classList.contains('collapsed');
  backdropEl.classList.toggle('show', shown);
}

export function closePanels() {
  sidebarEl.classList.remove('open');
  if (isMobile()) drawerEl.classList.add('collapsed');
  syncBackdrop();
}

$('btn-menu').onclick = function () {
  drawerEl.classList.add('collapsed');
  sidebarEl.classList.toggle('open');
  syncBackdrop();
};
$('btn-close-sb').onclick = closePanels;
$('btn-close-dr').onclick = closePanels;
backdropEl.onclick = closePanels;

window.onresize = function () {
  syncBackdrop();
  scheduleDraw();
  syncToggleStrip();
};

syncToggleStrip();

if (isMobile()) {
  drawerEl.classList.add('collapsed');
}

// The panels are in their first state now; two frames later they may animate again.
requestAnimationFrame(function () {
  requestAnimationFrame(function () {
    document.documentElement.classList.remove('booting');
  });
});
