// The one place over the map where notices show: the map's own (a broken pack, a link that did not open) and
// the player's offers and answers. They stack there below the zoom buttons instead of covering one another;
// the area follows the buttons down when they wrap onto more rows in a narrow window.

import { viewportEl } from '../core/dom.js';
import { $ } from '../core/helpers.js';

var GAP_PX = 8; // between the zoom buttons and the first notice

export var noticeAreaEl = document.createElement('div');
noticeAreaEl.id = 'notice-area';
viewportEl.appendChild(noticeAreaEl);

// Presses and the wheel on a notice are not the map's (the area itself lets the pointer through).
['mousedown', 'pointerdown', 'touchstart', 'wheel'].forEach(function (type) {
  noticeAreaEl.addEventListener(type, function (ev) {
    ev.stopPropagation();
  }, { passive: true });
});

// --below-tools on the viewport: the first free line under the buttons, for the notices, the panel of
// bookmarks and the narrow layout's overview map, so none of them covers a button.
var zoomCtlEl = $('zoom-ctl');
function followZoomButtons() {
  viewportEl.style.setProperty('--below-tools', zoomCtlEl.offsetTop + zoomCtlEl.offsetHeight + GAP_PX + 'px');
}
if (typeof ResizeObserver === 'function') new ResizeObserver(followZoomButtons).observe(zoomCtlEl);
window.addEventListener('resize', followZoomButtons); // the narrow layout moves them without resizing them
followZoomButtons();
