// The player's marks: bookmarks of a map and view, and marks on pins and drawer entries (starred, a note, done
// "已完成"), kept in the player's database and held here for the page; the badges they put on pins and rows.

import { drBodyEl, pinsEl, viewportEl } from '../core/dom.js';
import { list, records, str } from '../core/helpers.js';
import { zoneCentre } from '../core/pack-rules.js';
import { curMap, curMapId, imgH, imgW, panX, panY, scale } from '../core/state.js';
import { INDEX_BY_ID } from '../map/map-index.js';
import { setRowDecorator } from '../panels/drawer-rows.js';
import { denseLayer } from '../pins/dense-pins.js';
import { setPinDecorator } from '../pins/pin-markup.js';
import { layers, renderPins, setKeptOverDense } from '../pins/pins.js';
import { hasPicture } from '../view/drawing.js';
import { imgPxToGame } from '../view/view.js';
import { playerInvoke, storeReady } from './store.js';

export var marksAvailable = false; // the store answers
export var marksWritable = false;
export var bookmarks = [];
var entries = new Map(); // "map|kind|key" -> entry
var watchers = [];
var things = new WeakMap(); // pin or drawer row -> {kind, rec}

// What a pin or a row stands for: its kind (the layer, or "inw" for a way in), a key that stays with the record
// across pack rebuilds (its name and place), the name the panel shows, and its place on the map (or null).
export function identify(kind, r) {
  var name;
  var at = null;
  if (kind === 'warps') {
    name = '🚪 ' + str(r.name);
    at = [r.x, r.y];
  } else if (kind === 'inw') {
    name = '↩️ ' + str(r.name);
    return { kind: kind, key: str(r.name) + '@' + r.from + ':' + r.fx + ',' + r.fy, label: name, at: null };
  } else if (kind === 'npcs' || kind === 'dung') {
    name = (kind === 'dung' ? '🌀 ' : '') + str(r.n);
    at = [r.x, r.y];
  } else if (kind === 'enc' || kind === 'gath') {
    var what = kind === 'enc' ? records(r.m).map(function (m) { return str(m.n); }) : records(r.it).map(function (it) { return str(it.n); });
    name = (kind === 'gath' ? '[' + str(r.t) + '] ' : '') + what.slice(0, 3).join('、');
    at = zoneCentre(r);
    return { kind: kind, key: str(r.t) + '@' + r.x1 + ',' + r.y1 + '-' + r.x2 + ',' + r.y2, label: name, at: at };
  } else {
    return null;
  }
  return { kind: kind, key: str(kind === 'warps' ? r.name : r.n) + '@' + at[0] + ',' + at[1], label: name, at: at };
}

function entryKey(map, kind, key) {
  return map + '|' + kind + '|' + key;
}

export function entryOf(map, kind, key) {
  return entries.get(entryKey(map, kind, key)) || null;
}

export function allEntries() {
  return Array.from(entries.values());
}

export function whenMarksChanged(fn) {
  watchers.push(fn);
}

function changed() {
  // On a dense map the marked pins are elements over the canvas: which ones may have changed.
  if (denseLayer()) renderPins();
  redecorate();
  watchers.forEach(function (fn) {
    fn();
  });
}

export function reloadMarks() {
  return playerInvoke('player_marks_list', {}).then(function (a) {
    bookmarks = records(a && a.bookmarks);
    entries = new Map();
    records(a && a.entries).forEach(function (e) {
      entries.set(entryKey(e.map, e.kind, e.key), e);
    });
    changed();
  });
}

// What a pin or row element stands for, or null.
export function thingOf(el) {
  return (el && things.get(el)) || null;
}

function badgeText(e) {
  if (!e) return '';
  return (e.starred ? '⭐' : '') + (e.done ? '✅' : '') + (e.note ? '📝' : '');
}

function decorate(el, kind, rec) {
  var id = identify(kind, rec);
  if (!id) return;
  things.set(el, { kind: kind, rec: rec, id: id });
  showBadge(el, id);
}

function showBadge(el, id) {
  var e = curMap ? entryOf(curMapId, id.kind, id.key) : null;
  var text = badgeText(e);
  var badge = el.querySelector('.mark-badge');
  el.classList.toggle('marked', !!text);
  el.classList.toggle('mark-done', !!(e && e.done));
  if (!text) {
    if (badge) badge.remove();
    return;
  }
  if (!badge) {
    badge = document.createElement('span');
    badge.className = 'mark-badge';
    var holder = el.querySelector('.pin-lbl') || el.querySelector('.dr-name') || el;
    holder.insertBefore(badge, holder.firstChild);
  }
  badge.textContent = text;
  badge.title = e.note ? e.note : e.done ? '已完成' : '已加星标';
}

function redecorate() {
  [pinsEl.querySelectorAll('.pin'), drBodyEl.querySelectorAll('.dr-item')].forEach(function (nodes) {
    Array.prototype.forEach.call(nodes, function (el) {
      var t = things.get(el);
      if (t) showBadge(el, t.id);
    });
  });
}

// Changes one entry's mark on the current map: {starred?, done?, note?}.
export function markEntry(thing, change) {
  if (!curMap) return Promise.reject(new Error('no map'));
  var id = thing.id;
  var args = Object.assign({ type: 'entry', map: curMapId, kind: id.kind, key: id.key, label: id.label }, change);
  if (id.at) {
    args.x = id.at[0];
    args.y = id.at[1];
  }
  var map = curMapId;
  return playerInvoke('player_mark_put', args).then(function (a) {
    var k = entryKey(map, id.kind, id.key);
    if (a && a.entry) entries.set(k, a.entry);
    else entries.delete(k);
    changed();
    return a && a.entry;
  });
}

export function deleteEntry(e) {
  return playerInvoke('player_mark_delete', { type: 'entry', map: e.map, kind: e.kind, key: e.key }).then(function () {
    entries.delete(entryKey(e.map, e.kind, e.key));
    changed();
  });
}

// The game tile at the view's centre (or at viewport point vx, vy).
export function tileAt(vx, vy) {
  if (!curMap || !hasPicture()) return null;
  if (vx === undefined) {
    vx = viewportEl.clientWidth / 2;
    vy = viewportEl.clientHeight / 2;
  }
  var rx = Math.min(imgW, Math.max(0, (vx - panX) / scale));
  var ry = Math.min(imgH, Math.max(0, (vy - panY) / scale));
  var g = imgPxToGame(rx, ry, curMap);
  return isFinite(g[0]) && isFinite(g[1]) ? g : null;
}

// A bookmark of the current map, centred on tile `at` (the view's centre when left out), at the current scale.
export function addBookmark(at) {
  at = at || tileAt();
  if (!at) return Promise.reject(new Error('地图尚未显示'));
  var e = INDEX_BY_ID[curMapId];
  var name = str((e && e.n) || curMap.n || '#' + curMapId);
  return playerInvoke('player_mark_put', {
    type: 'bookmark', map: curMapId, x: at[0], y: at[1], scale: Math.round(scale * 10000) / 10000,
    title: name + ' (' + at[0] + ', ' + at[1] + ')',
  }).then(function (a) {
    if (a && a.bookmark) bookmarks.push(a.bookmark);
    changed();
    return a.bookmark;
  });
}

export function deleteBookmark(b) {
  return playerInvoke('player_mark_delete', { type: 'bookmark', id: b.id }).then(function () {
    bookmarks = bookmarks.filter(function (x) {
      return x.id !== b.id;
    });
    changed();
  });
}

export function renameBookmark(b, title) {
  return playerInvoke('player_mark_put', { type: 'bookmark', id: b.id, map: b.map, x: b.x, y: b.y, scale: b.scale, title: title }).then(
    function (a) {
      bookmarks = bookmarks.map(function (x) {
        return x.id === b.id && a && a.bookmark ? a.bookmark : x;
      });
      changed();
    }
  );
}

// The record of a shown layer whose pin stands on tile `at` (or next to it), for a point on a dense map's
// canvas, where pins are no elements.
export function recordNear(at) {
  if (!curMap || !at) return null;
  var best = null;
  var bestD = 2;
  Object.keys(layers).forEach(function (kind) {
    if (!layers[kind]) return;
    records(curMap[kind]).forEach(function (r) {
      var id = identify(kind, r);
      if (!id || !id.at) return;
      var d = Math.abs(id.at[0] - at[0]) + Math.abs(id.at[1] - at[1]);
      if (d < bestD) {
        bestD = d;
        best = { kind: kind, rec: r, id: id };
      }
    });
  });
  return best;
}

setKeptOverDense(function (kind, r) {
  var id = identify(kind, r);
  return !!(id && curMap && badgeText(entryOf(curMapId, id.kind, id.key)));
});

// Every pin and row knows what it stands for (the context menu asks, in either mode); badges come with the marks.
setPinDecorator(decorate);
setRowDecorator(decorate);

export var marksReady = storeReady().then(function (notice) {
  if (!notice || !notice.available) return false;
  marksAvailable = true;
  marksWritable = !!notice.writable;
  document.documentElement.classList.add('has-marks');
  return reloadMarks().then(
    function () {
      return true;
    },
    function (err) {
      console.warn('无法读取书签和标记:', err);
      return true;
    }
  );
});

// Sorted by map: [{map, name, bookmarks, entries}].
export function marksByMap(filter) {
  var groups = new Map();
  function group(map) {
    if (!groups.has(map)) {
      var e = INDEX_BY_ID[map];
      groups.set(map, { map: map, name: str(e && e.n) || '#' + map, bookmarks: [], entries: [] });
    }
    return groups.get(map);
  }
  list(bookmarks).forEach(function (b) {
    if (!filter || filter(b.title)) group(b.map).bookmarks.push(b);
  });
  allEntries().forEach(function (e) {
    if (!filter || filter(e.label + '\n' + e.note)) group(e.map).entries.push(e);
  });
  return Array.from(groups.values()).sort(function (a, b) {
    return a.map - b.map;
  });
}
