// A short word in the map area when a map cannot be shown as asked (its record unreadable, its picture
// missing or broken), so a broken pack is seen and not only logged. It goes when the next map opens.

import { viewportEl } from '../core/dom.js';

var noticeEl = document.createElement('div');
noticeEl.id = 'map-notice';
noticeEl.setAttribute('role', 'status');
noticeEl.hidden = true;
viewportEl.appendChild(noticeEl);

export function showMapNotice(text) {
  noticeEl.textContent = text;
  noticeEl.title = text; // a long path may be cut short
  noticeEl.hidden = false;
}

export function clearMapNotice() {
  if (noticeEl.hidden) return;
  noticeEl.hidden = true;
  noticeEl.textContent = '';
}
