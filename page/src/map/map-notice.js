// A short word over the map when something could not be shown as asked: a record unreadable, a picture missing
// or broken, a link that did not open. One at a time, read out by screen readers, gone when the next map opens
// or with its close button; a notice that says what happened to a request (not what the map shown lacks) also
// goes after a while. Never an alert: the map stays usable under it.

import { noticeAreaEl } from '../panels/notice-area.js';

var PASSING_NOTICE_MS = 12000; // how long a notice about a request stays

var noticeEl = document.createElement('div');
noticeEl.id = 'map-notice';
noticeEl.className = 'map-notice';
noticeEl.setAttribute('role', 'status');
noticeEl.hidden = true;
noticeEl.innerHTML = '<span class="mn-text"></span><button class="mn-close" aria-label="关闭提示">✕</button>';
noticeAreaEl.appendChild(noticeEl);
var textEl = noticeEl.querySelector('.mn-text');
var timer = 0;

export function clearMapNotice() {
  clearTimeout(timer);
  if (noticeEl.hidden) return;
  noticeEl.hidden = true;
  textEl.textContent = '';
}

// passing: the notice goes by itself after a while (a link that did not open); otherwise it stays with the map.
export function showMapNotice(text, passing) {
  clearTimeout(timer);
  textEl.textContent = text;
  noticeEl.title = text; // a long path may be cut short
  noticeEl.hidden = false;
  if (passing) timer = setTimeout(clearMapNotice, PASSING_NOTICE_MS);
}

noticeEl.querySelector('.mn-close').onclick = clearMapNotice;
