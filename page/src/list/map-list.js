// The map list: category buttons with their counts, the search, the rows (the shown map marked) and the
// button that shows more.

import { catsEl, mapListEl, searchEl } from '../core/dom.js';
import { esc, escNum, flag, str } from '../core/helpers.js';
import { onMapEvent } from '../core/map-events.js';
import { curMap } from '../core/state.js';
import { INDEX, whenIndexChanged } from '../map/map-index.js';
import { mapTellsApart, nameIsShared } from '../map/map-names.js';
import { openMap } from '../map/navigation.js';
import { routeButtonHtml, startRoute } from '../world/world-route.js';

var LIST_START = 120; // rows shown at first
var LIST_STEP = 150; // rows each "more" button adds
export var curCat = '全部';
export var onlyLv1 = false;
export var searchQ = '';
export var listLimit = LIST_START;
export var catOrder = ['全部', '主岛', '主城', '村镇', '野外与迷宫', '室内与其他']; // the category buttons, in order
export var catCnt = newCounts();
export var listShown = []; // entries behind the rows on screen, by row index


// No prototype: labels come from the packs, and "constructor" or "__proto__" must count like any other.
function newCounts() {
  var c = Object.create(null);
  c['全部'] = 0;
  return c;
}

// An entry's categories are its tags when it has them, else its c; both tests allocate nothing,
// since they run once per entry of the whole index.
export function inCategory(e, label) {
  return Array.isArray(e.tags) ? e.tags.indexOf(label) >= 0 : e.c === label;
}

function countOf(label) {
  return catCnt[label] || 0;
}

function countLabel(cnt, label) {
  cnt[label] = (cnt[label] || 0) + 1;
}

export function rebuildCatCounts() {
  var cnt = newCounts();
  cnt['全部'] = INDEX.length;
  for (var i = 0; i < INDEX.length; i++) {
    var e = INDEX[i];
    if (Array.isArray(e.tags)) for (var j = 0; j < e.tags.length; j++) countLabel(cnt, e.tags[j]);
    else countLabel(cnt, e.c);
  }
  catCnt = cnt;
}

export function renderCats() {
  catsEl.textContent = '';
  catOrder.forEach(function (label) {
    var b = document.createElement('button');
    b.className = 'cat-btn' + (label === curCat ? ' active' : '');
    b.textContent = label + ' (' + countOf(label) + ')';
    b.onclick = function () {
      curCat = label;
      listLimit = LIST_START;
      renderCats();
      renderList();
    };
    catsEl.appendChild(b);
  });
  var lv = document.createElement('button');
  lv.className = 'cat-btn lv1-btn' + (onlyLv1 ? ' active' : '');
  lv.textContent = '⭐ 含1级宠';
  lv.onclick = function () {
    onlyLv1 = !onlyLv1;
    listLimit = LIST_START;
    renderCats();
    renderList();
  };
  catsEl.appendChild(lv);
}

// Lower-cased names and id texts, aligned with INDEX. Built by the first search that needs them (boot's
// empty query does not), dropped whenever INDEX changes.
var searchKeys = null;

export function searchKeysNow() {
  if (!searchKeys || searchKeys.of !== INDEX || searchKeys.size !== INDEX.length) {
    searchKeys = {
      of: INDEX, size: INDEX.length,
      names: INDEX.map(function (e) { return str(e.n).toLowerCase(); }),
      ids: INDEX.map(function (e) { return String(e.id); }),
    };
  }
  return searchKeys;
}

// keys: searchKeysNow() when q is not empty; i: the entry's place in INDEX.
function entryMatches(e, i, q, keys) {
  if (curCat !== '全部' && !inCategory(e, curCat)) return false;
  if (onlyLv1 && !flag(e.lv1)) return false;
  return !q || keys.names[i].indexOf(q) >= 0 || keys.ids[i].indexOf(q) >= 0;
}

export function unnamedText(id) {
  return '未命名地图 #' + escNum(id);
}

function rowHtml(e, i, activeId) {
  var h = '<div class="map-row' + (activeId !== undefined && e.id === activeId ? ' active' : '') + '" data-i="' + i + '">';
  var name = str(e.n) ? esc(e.n) : '';
  // An entry without a name (a broken index) still gets a row that can be told and opened.
  var nameHtml = name ? '<span class="mr-name">' + name + '</span>' : '<span class="mr-name mr-unnamed">' + unnamedText(e.id) + '</span>';
  h += '<div class="mr-top">' + nameHtml + routeButtonHtml(name || unnamedText(e.id)) + '</div><div class="mr-meta">';
  h += '<span class="badge">' + esc(e.c) + '</span>';
  // Maps of one name: the id and the pack tell them apart.
  if (nameIsShared(e.n)) h += '<span class="badge b-id">' + esc(mapTellsApart(e.id, str(e.pk))) + '</span>';
  if (e.nc) h += '<span class="badge b-npc">NPC ' + escNum(e.nc) + '</span>';
  if (e.wc) h += '<span class="badge b-warp">门 ' + escNum(e.wc) + '</span>';
  if (flag(e.lv1)) h += '<span class="badge b-lv1">1级宠</span>';
  else if (e.ec) h += '<span class="badge b-enc">遇敌 ' + escNum(e.ec) + '</span>';
  if (e.gc) h += '<span class="badge b-gath">采集 ' + escNum(e.gc) + '</span>';
  if (e.dc) h += '<span class="badge b-dung">迷宫 ' + escNum(e.dc) + '</span>';
  return h + '</div></div>';
}

onMapEvent('map opened', function () {
  renderList();
});

export function renderList() {
  var q = searchQ.trim().toLowerCase();
  var activeId = curMap ? curMap.id : undefined;
  var shown = [];
  var matched = 0;
  var html = '';
  var keys = q ? searchKeysNow() : null;
  for (var i = 0; i < INDEX.length; i++) {
    var e = INDEX[i];
    if (!entryMatches(e, i, q, keys)) continue;
    if (matched < listLimit) {
      html += rowHtml(e, shown.length, activeId);
      shown.push(e);
    }
    matched++;
  }
  if (matched > listLimit) {
    html += '<button class="more-btn">显示更多 (剩余 ' + (matched - listLimit) + ' 张)...</button>';
  }
  listShown = shown;
  mapListEl.innerHTML = html;
}

// One handler for every row and the "more" button: rows are rebuilt on each keystroke.
mapListEl.onclick = function (ev) {
  var t = ev.target;
  if (!(t instanceof Element)) return;
  if (t.closest('.more-btn')) {
    listLimit += LIST_STEP;
    renderList();
    return;
  }
  var row = t.closest('.map-row');
  if (!row) return;
  var e = listShown[Number(row.getAttribute('data-i'))];
  if (e && t.closest('.route-go')) startRoute(e.id, e.n);
  else if (e) openMap(e.id, true);
};

searchEl.oninput = function () {
  searchQ = searchEl.value;
  listLimit = LIST_START;
  renderList();
};

// The index has grown: counts, buttons and rows again.
whenIndexChanged(function () {
  indexChanged();
});

export function indexChanged() {
  searchKeys = null;
  rebuildCatCounts();
  renderCats();
  renderList();
}

// Set from outside only through its global name (globals.js): tests and the console tune it.
export function setListLimit(v) {
  listLimit = v;
}

// Set from outside only through its global name (globals.js): tests and the console tune it.
export function setSearchQ(v) {
  searchQ = v;
}
