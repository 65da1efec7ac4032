// Where the player left off: the map, the view, the layers, the list's tab and filters and the music, written to
// the player's database as they change (at most once a second, and at once when the page goes away). At start
// the window opens as it always has; when the last place differs, a notice offers to go back there (R), or the
// setting "启动时回到上次的位置" takes the offer by itself. A start on a link opens the link and offers nothing.

import { drawerEl, searchEl, sidebarTabsEl, viewportEl } from '../core/dom.js';
import { $, str } from '../core/helpers.js';
import { onMapEvent } from '../core/map-events.js';
import { curMap, curMapId, imgH, imgW, panX, panY, scale } from '../core/state.js';
import { curCat, onlyLv1 } from '../list/map-list.js';
import { INDEX_BY_ID, hasEntry } from '../map/map-index.js';
import { openMap } from '../map/navigation.js';
import { audio, bgmSel, curBgmFile, playBgmFile } from '../music/music.js';
import { curTab } from '../panels/drawer.js';
import { layers } from '../pins/pins.js';
import { hasPicture } from '../view/drawing.js';
import { setView } from '../view/view.js';
import { listView } from '../world/world-search.js';
import { showNotice } from './notice-bar.js';
import { playerInvoke, storeReady } from './store.js';

export var WRITE_GAP_MS = 1000; // at most one write of the last place in this time
export var RESUME_KEY = 'resumeOnStart';
export var RETURN_KEY = 'R';

// Read before boot's first map writes its id into the address.
var startedOnLink = /^#?link=/.test(location.hash);

var bgmAuto = $('bgm-auto');
var bgmVol = $('bgm-vol');

export var lastPlace = null; // what the database held at start
var writing = false; // the start's reading is done: changes are written from now on
var dirty = false;
var lastWriteAt = -Infinity;
var lastWritten = '';
var writeTimer = 0;
var writeFailed = false;
var offer = null; // the offer's notice while it is shown
var pendingView = null; // {map, view, music}: to apply when that map's picture arrives

// The place shown now, or null while the map has no picture.
export function placeNow() {
  if (!curMap || !hasPicture() || !(scale > 0)) return null;
  var vw = viewportEl.clientWidth;
  var vh = viewportEl.clientHeight;
  return {
    map: curMapId,
    title: str(curMap.n),
    view: {
      cx: round4((vw / 2 - panX) / scale / imgW),
      cy: round4((vh / 2 - panY) / scale / imgH),
      scale: round4(scale),
    },
    layers: Object.assign({}, layers),
    drawerTab: curTab,
    drawerOpen: !drawerEl.classList.contains('collapsed'),
    list: { tab: listView, cat: curCat, lv1: onlyLv1, q: searchEl.value },
    music: {
      volume: Number(bgmVol.value),
      auto: !!bgmAuto.checked,
      track: bgmSel.value || curBgmFile,
      playing: !audio.paused && !!(audio.getAttribute('src') || audio.currentSrc),
    },
  };
}

function round4(v) {
  return Math.round(v * 10000) / 10000;
}

// Whether going back to `last` would change what the player sees now (the music aside).
export function placeDiffers(last, now) {
  if (!now) return true;
  if (last.map !== now.map) return true;
  var a = last.view || {};
  var b = now.view;
  if (Math.abs(a.cx - b.cx) > 0.02 || Math.abs(a.cy - b.cy) > 0.02) return true;
  if (!(Math.abs(a.scale / b.scale - 1) < 0.02)) return true;
  if (JSON.stringify(sortedLayers(last.layers)) !== JSON.stringify(sortedLayers(now.layers))) return true;
  if (last.drawerTab !== undefined && last.drawerTab !== now.drawerTab) return true;
  var la = last.list || {};
  return (la.cat !== undefined && la.cat !== now.list.cat) || !!la.lv1 !== now.list.lv1 || str(la.q) !== now.list.q;
}

function sortedLayers(l) {
  var out = {};
  Object.keys(layers).forEach(function (k) {
    out[k] = !!(l && l[k]);
  });
  return out;
}

// Writes the place now if it changed, whatever the throttle says.
export function flushPlace() {
  if (writeTimer) clearTimeout(writeTimer);
  writeTimer = 0;
  if (!writing || !dirty) return;
  var place = placeNow();
  if (!place) return;
  dirty = false;
  var text = JSON.stringify(place);
  if (text === lastWritten) return;
  lastWritten = text;
  lastWriteAt = Date.now();
  playerInvoke('player_state_put', { state: place }).catch(function (err) {
    if (!writeFailed) console.warn('无法保存当前位置:', err);
    writeFailed = true;
  });
}

// Something the place is made of may have changed: written now, or once a second has passed since the last write.
export function placeChanged() {
  if (!writing) return;
  dirty = true;
  if (writeTimer) return;
  var wait = lastWriteAt + WRITE_GAP_MS - Date.now();
  if (wait <= 0) flushPlace();
  else writeTimer = setTimeout(flushPlace, wait);
}

function clickIf(el, cond) {
  if (el && cond) el.click();
}

function applyLists(s) {
  Object.keys(layers).forEach(function (k) {
    var want = !!(s.layers && s.layers[k]);
    clickIf(document.querySelector('.tog[data-k="' + k + '"]'), layers[k] !== want);
  });
  if (typeof s.drawerTab === 'string') {
    clickIf(document.querySelector('.dr-tab[data-t="' + CSS.escape(s.drawerTab) + '"]'), s.drawerTab !== curTab);
  }
  if (typeof s.drawerOpen === 'boolean' && s.drawerOpen === drawerEl.classList.contains('collapsed')) $('btn-drawer').click();
  var l = s.list || {};
  if (typeof l.q === 'string' && l.q !== searchEl.value) {
    searchEl.value = l.q;
    searchEl.dispatchEvent(new Event('input', { bubbles: true }));
  }
  if (typeof l.cat === 'string' && l.cat !== curCat) {
    var cats = document.querySelectorAll('#cats .cat-btn:not(.lv1-btn)');
    for (var i = 0; i < cats.length; i++) {
      if (cats[i].textContent.indexOf(l.cat + ' (') === 0) {
        cats[i].click();
        break;
      }
    }
  }
  clickIf(document.querySelector('#cats .lv1-btn'), !!l.lv1 !== onlyLv1);
  if (typeof l.tab === 'string' && !sidebarTabsEl.hidden) clickIf(sidebarTabsEl.querySelector('[data-v="' + CSS.escape(l.tab) + '"]'), l.tab !== listView);
  var m = s.music || {};
  if (typeof m.volume === 'number' && m.volume >= 0 && m.volume <= 1) {
    bgmVol.value = String(m.volume);
    bgmVol.dispatchEvent(new Event('input', { bubbles: true }));
  }
  if (typeof m.auto === 'boolean') bgmAuto.checked = m.auto;
}

function applyMusic(m) {
  if (!m || typeof m.track !== 'string' || !m.track) return;
  playBgmFile(m.track, !!m.playing);
}

// A view kept as the image's centre fractions and a scale, shown on the picture now current.
export function showView(view) {
  if (!view || !(view.scale > 0) || !isFinite(view.cx) || !isFinite(view.cy)) return;
  var s = view.scale;
  setView({
    scale: s,
    panX: viewportEl.clientWidth / 2 - view.cx * imgW * s,
    panY: viewportEl.clientHeight / 2 - view.cy * imgH * s,
  });
}

// Opens map `id` and, once its picture is in, calls then().
export function openMapThen(id, then) {
  pendingView = { map: id, then: then };
  openMap(id, curMapId !== id);
}

onMapEvent('picture arrived', function (e) {
  var p = pendingView;
  if (!p || !e.isCurrent() || curMapId !== p.map) return;
  pendingView = null;
  p.then();
});

// Taking the offer: the map, view, layers, tab and filters, then the music (playing only if it was).
export function restorePlace(s) {
  if (offer) offer.close();
  offer = null;
  if (!s || !hasEntry(s.map)) return;
  applyLists(s);
  openMapThen(s.map, function () {
    showView(s.view);
    applyMusic(s.music);
    placeChanged();
  });
}

export function offerShown() {
  return !!(offer && offer.el.isConnected);
}

// The offer's key.
export function takeOffer() {
  if (!offerShown()) return false;
  restorePlace(lastPlace);
  return true;
}

function showOffer(s) {
  var e = INDEX_BY_ID[s.map];
  var name = str((e && e.n) || s.title || '#' + s.map);
  offer = showNotice('', [{ label: '回到上次: ' + name, key: RETURN_KEY, run: function () { restorePlace(s); } }], {
    id: 'resume-offer', kind: 'offer',
  });
  offer.el.querySelector('.pn-text').remove();
}

function readSetting() {
  return playerInvoke('player_setting_get', { key: RESUME_KEY }).then(
    function (a) {
      return !!(a && a.value === true);
    },
    function () {
      return false;
    }
  );
}

export function setResumeOnStart(on) {
  return playerInvoke('player_setting_put', { key: RESUME_KEY, value: !!on });
}

export function resumeOnStart() {
  return readSetting();
}

// The start: the database read, the first picture in; then the offer (or the setting takes it).
var firstPicture = new Promise(function (resolve) {
  onMapEvent('picture arrived', function (e) {
    if (e.isCurrent()) resolve();
  });
});

storeReady().then(function (notice) {
  if (!notice || !notice.available) return;
  Promise.all([
    playerInvoke('player_state_get', {}).catch(function () { return null; }),
    readSetting(),
  ]).then(function (r) {
    var state = r[0] && r[0].state;
    lastPlace = state && typeof state === 'object' && isPlace(state) ? state : null;
    writing = notice.writable;
    placeChanged();
    firstPicture.then(function () {
      decided(startDecision(r[1]));
    });
  });
});

// What the start did with the last place: 'link', 'none', 'same', 'taken' or 'offered'.
function startDecision(resume) {
  if (startedOnLink) return 'link';
  if (!lastPlace || !hasEntry(lastPlace.map)) return 'none';
  if (!placeDiffers(lastPlace, placeNow())) return 'same';
  if (resume) {
    restorePlace(lastPlace);
    return 'taken';
  }
  showOffer(lastPlace);
  return 'offered';
}

// Said on the root element (data-last-place), for whoever waits for the start to settle.
function decided(what) {
  document.documentElement.setAttribute('data-last-place', what);
}

function isPlace(s) {
  return typeof s.map === 'number' && isFinite(s.map);
}

// Changes of the place.
['map opened', 'view changed', 'picture arrived'].forEach(function (name) {
  onMapEvent(name, placeChanged);
});
['click', 'input', 'change'].forEach(function (type) {
  document.addEventListener(type, placeChanged);
});
['play', 'pause', 'volumechange'].forEach(function (type) {
  audio.addEventListener(type, placeChanged);
});
window.addEventListener('pagehide', flushPlace);
// A link handed to the running window goes somewhere else: the offer would only lead away from it.
window.addEventListener('kelvarin-link', function () {
  if (offer) offer.close();
});
document.addEventListener('visibilitychange', function () {
  if (document.visibilityState === 'hidden') flushPlace();
});
