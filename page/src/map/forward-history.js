// Forward after back, as a browser's history: going back keeps the map it left, and "前进 →" (right under
// "← 返回", first of the buttons over the map, while there is a map ahead; Alt+→ and the mouse's forward
// button in the window) opens those maps again, newest first, until a map is opened any other
// way. Going forward is a navigation like any other, so the map it leaves goes onto historyStack as usual.

import { isHosted } from '../bridge.js';
import { btnBack } from '../core/dom.js';
import { $ } from '../core/helpers.js';
import { onMapEvent } from '../core/map-events.js';
import { curMap, curMapId } from '../core/state.js';
import { historyStack, openMap } from './navigation.js';
import { ownsKeys } from '../keys/keyboard.js';
import { helpIsOpen } from '../panels/help-overlay.js';

export var forwardStack = []; // ids left by going back, the next one to go forward to last
// Over the map rather than in the bar: the bar has no room to spare at the window's usual widths, and making
// room would move the map whenever the button came or went.
var btnForward = document.createElement('button');
btnForward.id = 'btn-forward';
btnForward.textContent = '前进 →';
btnForward.title = '前进到下一张地图 (Alt+→)';
btnForward.setAttribute('aria-keyshortcuts', 'Alt+ArrowRight');
btnForward.disabled = true;
btnForward.hidden = true;
$('zoom-ctl').insertBefore(btnForward, $('zoom-ctl').firstChild);
var expected = null; // the id a back or forward is opening: its arrival keeps the forward maps
var historyLength = 0; // historyStack's length when the last map opened

// Shown only while there is somewhere to go forward to.
function syncForward() {
  var none = !forwardStack.length;
  btnForward.disabled = none;
  btnForward.hidden = none;
}

// Going back leaves the current map for later.
var back = btnBack.onclick;
btnBack.onclick = function (ev) {
  if (historyStack.length && curMap) {
    forwardStack.push(curMapId);
    expected = historyStack[historyStack.length - 1];
    syncForward();
  }
  return back.call(this, ev);
};

export function goForward() {
  if (!forwardStack.length) return;
  var id = forwardStack.pop();
  expected = id;
  syncForward();
  openMap(id, true);
}

btnForward.onclick = goForward;

// A map opened other than by back or forward, that left the one shown onto the history: a new branch.
onMapEvent('map opened', function (e) {
  var pushed = historyStack.length > historyLength;
  historyLength = historyStack.length;
  if (e.id === expected) {
    expected = null;
    return;
  }
  expected = null;
  if (pushed && forwardStack.length) {
    forwardStack.length = 0;
    syncForward();
  }
});

// In the window only: a plain browser keeps Alt+→ and its forward button for its own history.
var MOUSE_FORWARD = 4;
if (isHosted) {
  document.addEventListener('keydown', function (ev) {
    if (ev.defaultPrevented || ev.isComposing || !ev.altKey || ev.ctrlKey || ev.metaKey || ev.key !== 'ArrowRight') return;
    if (helpIsOpen() || ownsKeys(document.activeElement)) return;
    ev.preventDefault();
    goForward();
  });
  window.addEventListener('mouseup', function (ev) {
    if (ev.button === MOUSE_FORWARD) goForward();
  });
}
