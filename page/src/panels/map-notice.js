// A short notice over the map (why a link did not open as asked, ...): one at a time, read out by screen
// readers, gone after a while or with its close button. Never an alert: the map stays usable under it.

import { viewportEl } from '../core/dom.js';

var NOTICE_MS = 12000;

var noticeEl = document.createElement('div');
noticeEl.id = 'map-notice';
noticeEl.className = 'map-notice';
noticeEl.setAttribute('role', 'status');
noticeEl.hidden = true;
noticeEl.innerHTML = '<span class="mn-text"></span><button class="mn-close" aria-label="关闭提示">✕</button>';
viewportEl.appendChild(noticeEl);
var textEl = noticeEl.querySelector('.mn-text');
var timer = 0;

// Clicks and presses on the notice are not the map's.
['mousedown', 'pointerdown', 'touchstart', 'wheel'].forEach(function (type) {
  noticeEl.addEventListener(type, function (ev) {
    ev.stopPropagation();
  }, { passive: true });
});

export function hideMapNotice() {
  clearTimeout(timer);
  noticeEl.hidden = true;
}

export function showMapNotice(text) {
  clearTimeout(timer);
  textEl.textContent = text;
  noticeEl.hidden = false;
  timer = setTimeout(hideMapNotice, NOTICE_MS);
}

noticeEl.querySelector('.mn-close').onclick = hideMapNotice;
