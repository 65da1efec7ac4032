// Opening links to a place: the one the page was started on (its address) and those the host hands a running
// window (a kelvarin-link event). A link opens its map centred on its place with the focus marker; one that
// cannot be opened says why over the map: at start the start map opens instead, in a running window the map
// shown stays.

import { hasEntry, INDEX } from '../map/map-index.js';
import { openMap } from '../map/navigation.js';
import { showMapNotice } from '../map/map-notice.js';
import { checkedDetail, linkInAddress } from './place-link.js';

// The map a start without a map in its address opens: 1000, else the lowest id.
export function startMapId() {
  return hasEntry(1000) ? 1000 : INDEX[0].id;
}

// Why a checked detail cannot be opened, or '' when it can.
function whyNot(d) {
  if (d.error) return d.error;
  if (!hasEntry(d.map)) return '未找到地图 #' + d.map;
  return '';
}

function focusOf(d) {
  return d.x !== undefined ? [d.x, d.y] : undefined;
}

function linkName(d) {
  return d.link ? ' ' + d.link : '';
}

// At start, with the index loaded: true when the address held a link and it (or the start map) is opening.
export function openLinkAtStart() {
  var d = linkInAddress(location.hash);
  if (!d) return false;
  var why = whyNot(d);
  if (why) {
    // Said once the start map is in: its opening clears the notices of the map before.
    var said = '无法打开链接' + linkName(d) + '：' + why + '，已打开起始地图';
    Promise.resolve(openMap(startMapId(), false)).then(function () {
      showMapNotice(said, true);
    });
  } else {
    openMap(d.map, false, focusOf(d));
  }
  return true;
}

export function openLink(detail) {
  var d = checkedDetail(detail);
  var why = whyNot(d);
  if (why) {
    showMapNotice('无法打开链接' + linkName(d) + '：' + why, true);
    return;
  }
  openMap(d.map, true, focusOf(d));
}

// Links handed over before the start map was chosen wait for it, so the start cannot overtake them.
var waiting = [];
var started = false;

// The start map is opening (or the world is empty): the links that came meanwhile follow it.
export function startDone() {
  started = true;
  var links = waiting.splice(0);
  if (INDEX.length) links.forEach(openLink);
}

// A link typed or pasted into the address of a running page (a plain browser's tab): opened as one handed
// over. A plain map id there stays as it was, read at start only.
window.addEventListener('hashchange', function () {
  var d = linkInAddress(location.hash);
  if (d && started && INDEX.length) openLink(d);
});

// A link handed to the running window.
window.addEventListener('kelvarin-link', function (ev) {
  if (!started) waiting.push(ev.detail);
  else if (INDEX.length) openLink(ev.detail);
});
