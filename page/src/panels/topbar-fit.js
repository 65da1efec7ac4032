// The top bar gives way step by step as the window narrows, so that no control, label or name is cut: each
// step adds a class (their looks are in topbar.css), and the first step at which nothing is cut is kept.
// Measured again when the window resizes or a text in the bar changes (a map's name, the music button).

import { titleEl } from '../core/dom.js';
import { $ } from '../core/helpers.js';
import { scheduleDraw } from '../view/drawing.js';
import { syncToggleStrip } from './frame.js';

var STEPS = ['tb-rows', 'tb-short', 'tb-icons', 'tb-nosub', 'tb-tight', 'tb-wrap'];

var barEl = $('topbar');
var subEl = $('cur-sub');
var togglesEl = barEl.querySelector('.toggles');
var shownStep = -1;

function cut(el) {
  return el.offsetWidth > 0 && el.scrollWidth > el.clientWidth;
}

// A name too long for the title's widest allowed width is shown cut, with its tooltip; it asks no step more.
function titleCut() {
  if (!cut(titleEl)) return false;
  var max = parseFloat(getComputedStyle(titleEl).maxWidth);
  return !(titleEl.offsetWidth >= max - 1);
}

function nothingCut() {
  if (barEl.scrollWidth > barEl.clientWidth || cut(togglesEl) || titleCut() || cut(subEl)) return false;
  // The track chooser is left out: it shows the chosen name cut short by design (its list shows them whole),
  // and WebKit measures it by its longest option.
  var parts = togglesEl.querySelectorAll('button, label');
  for (var i = 0; i < parts.length; i++) if (cut(parts[i])) return false;
  return true;
}

function showStep(k) {
  for (var i = 0; i < STEPS.length; i++) barEl.classList.toggle(STEPS[i], i <= k);
}

export function fitTopbar() {
  var before = barEl.offsetHeight;
  var k = -1;
  showStep(k);
  while (k < STEPS.length - 1 && !nothingCut()) showStep(++k);
  shownStep = k;
  // The summary hidden, the title's tooltip carries it.
  var sub = subEl.textContent;
  titleEl.title = titleEl.textContent + (barEl.classList.contains('tb-nosub') && sub ? '\n' + sub : '');
  syncToggleStrip();
  if (barEl.offsetHeight !== before) scheduleDraw(); // the map's area changed size
}

var fitRaf = 0;
export function fitTopbarSoon() {
  if (fitRaf) return;
  fitRaf = requestAnimationFrame(function () {
    fitRaf = 0;
    fitTopbar();
  });
}

export function topbarStep() {
  return shownStep < 0 ? '' : STEPS[shownStep];
}

window.addEventListener('resize', fitTopbarSoon);
new MutationObserver(fitTopbarSoon).observe(barEl, { childList: true, characterData: true, subtree: true });
fitTopbar();
