// The world search (hosted mode only): the list panel's second tab, fed by the same search box as the map
// list, with the host's results grouped by kind; a click opens the result's map and points at the place.

import { searchEl, sidebarEl, sidebarTabsEl, worldListEl } from '../core/dom.js';
import { esc, list, records, str, xy } from '../core/helpers.js';
import { isMapId } from '../core/pack-rules.js';
import { curMap, curMapId } from '../core/state.js';
import { hydrateIcons, iconImg } from '../map/map-index.js';
import { mapTellsApart, nameIsShared } from '../map/map-names.js';
import { openMap } from '../map/navigation.js';
import { whenWorldEmpty } from '../panels/empty-world.js';
import { closePanels, isMobile } from '../panels/frame.js';
import { hasPicture } from '../view/drawing.js';
import { focusGameCoord } from '../view/hud-focus.js';
import { routeButtonHtml, startRoute } from './world-route.js';
import { whenWorldFinished, whenWorldStarted, worldCount, worldHosted, worldInvoke, worldStarted } from './world-status.js';

var WORLD_SEARCH_DELAY_MS = 80; // typing pauses this long before the host is asked
var WORLD_PAGE = 200; // results asked for at a time: the first answer, and each "more"
var WORLD_PLACEHOLDER = '搜全图: 地图名或编号、NPC、怪物、采集物、随机迷宫';
var WORLD_KINDS = [
  // the kinds in the host's rank order, with the page's words and pictures for them
  { kind: 'map', label: '地图', pic: '🗺️' },
  { kind: 'npc', label: 'NPC', pic: '👤' },
  { kind: 'monster', label: '怪物', pic: '🐾' },
  { kind: 'item', label: '采集', pic: '⛏️' },
  { kind: 'dungeon', label: '随机迷宫', pic: '🌀' },
];

export var listView = 'maps'; // the list panel's tab: 'maps' or 'world'
export var worldQ = ''; // the query of the results shown (trimmed)
export var worldAnswer = null; // the host's answer for worldQ, or {error}
export var worldShown = []; // results behind the rows on screen, by row index
var worldSearchSeq = 0; // only the newest search may fill the view
var worldSearchTimer = 0;
var worldRefreshWaiting = false; // a search is due again once the build has finished
var worldMoreSeq = 0; // the search whose next page is being asked for, 0 when none

var worldTabEl = sidebarTabsEl.querySelector('[data-v="world"]');
var mapsPlaceholder = searchEl.placeholder;

function setListView(view) {
  listView = view;
  // The one search box says what it searches in each tab.
  searchEl.placeholder = view === 'world' ? WORLD_PLACEHOLDER : mapsPlaceholder;
  sidebarEl.classList.toggle('world-view', view === 'world');
  Array.prototype.forEach.call(sidebarTabsEl.querySelectorAll('.sb-tab'), function (t) {
    t.classList.toggle('active', t.getAttribute('data-v') === view);
  });
  worldListEl.hidden = view !== 'world';
}

sidebarTabsEl.onclick = function (ev) {
  var tab = ev.target instanceof Element && ev.target.closest('.sb-tab');
  if (tab) setListView(tab.getAttribute('data-v'));
};

function worldKindOf(kind) {
  for (var i = 0; i < WORLD_KINDS.length; i++) if (WORLD_KINDS[i].kind === kind) return WORLD_KINDS[i];
  return null;
}

function worldPoint(p) {
  return p && typeof p === 'object' ? xy(p.x, p.y) : '';
}

// Map names that more than one map result carries.
function repeatedMapNames(results) {
  var seen = Object.create(null);
  var twice = Object.create(null);
  results.forEach(function (r) {
    if (r.kind !== 'map') return;
    var n = str(r.name);
    if (seen[n]) twice[n] = true;
    seen[n] = true;
  });
  return twice;
}

function worldRowHtml(r, i, repeated) {
  var k = worldKindOf(r.kind);
  var pic = iconImg('wr-ico', typeof r.icon === 'string' ? r.icon : '') || '<span class="wr-pic">' + k.pic + '</span>';
  var map = r.map && typeof r.map === 'object' ? r.map : {};
  // A map that shares its name with another says which one it is.
  var twin = repeated[str(map.name)] || nameIsShared(map.name);
  var apart = twin && isMapId(map.id) ? esc(mapTellsApart(map.id, str(map.pack))) : '';
  var where = r.kind === 'map' ? apart : '📍 ' + esc(map.name) + (apart ? ' ' + apart : '') + ' ' + worldPoint(r.at);
  // The map first: a long detail (a dungeon's floors and exit) may be cut short, the place never.
  var sub = r.kind === 'map' ? [esc(r.detail), where] : [where, esc(r.detail)];
  sub = sub.filter(Boolean).join(' · ');
  return (
    '<div class="wr-row" role="listitem" tabindex="' + (i ? '-1' : '0') + '" data-i="' + i + '">' + pic + '<div class="wr-info"><div class="wr-name">' + esc(r.name) +
    '</div><div class="wr-sub">' + sub + '</div></div>' + routeButtonHtml(esc(r.name)) + '</div>'
  );
}

// Monsters of one name: by level, then by map, the names in the order the host ranked them.
function sortMonsters(rows) {
  var first = Object.create(null);
  rows.forEach(function (r, i) {
    if (!(str(r.name) in first)) first[str(r.name)] = i;
  });
  var num = function (v) {
    return typeof v === 'number' && isFinite(v) ? v : Infinity;
  };
  return rows
    .map(function (r, i) {
      return { r: r, i: i };
    })
    .sort(function (a, b) {
      var x = a.r;
      var y = b.r;
      return (
        first[str(x.name)] - first[str(y.name)] || num(x.lv1) - num(y.lv1) || num(x.lv2) - num(y.lv2) ||
        num(x.map && x.map.id) - num(y.map && y.map.id) || a.i - b.i
      );
    })
    .map(function (e) {
      return e.r;
    });
}

function worldHeadHtml(a) {
  var shown = list(a.results).length;
  var h = '<div class="wr-head">全图 ' + worldCount(a.total) + ' 条结果';
  if (worldCount(a.total) > shown) h += '，显示前 ' + shown + ' 条';
  if (a.partial) h += '<span class="wr-partial">索引未完成，结果不完整</span>';
  return h + '</div>';
}

// The row with the focus (itself or its 带我去) as its place in the list, or -1: a rebuild gives it back.
function focusedRowIndex() {
  var el = document.activeElement;
  var row = el instanceof Element && worldListEl.contains(el) ? el.closest('.wr-row') : null;
  return row ? Number(row.getAttribute('data-i')) : -1;
}

// Results replaced while the keyboard was in them (a build that completes them, a newer answer): the focus
// stays at its place rather than falling to the page, where no row would be marked.
function refocusRow(i) {
  if (i < 0) return;
  var rows = worldListEl.querySelectorAll('.wr-row');
  var to = rows[Math.min(i, rows.length - 1)] || searchEl;
  to.focus();
}

export function renderWorldList() {
  var had = focusedRowIndex();
  fillWorldList();
  refocusRow(had);
}

function fillWorldList() {
  var a = worldAnswer;
  worldShown = [];
  worldTabEl.textContent = '全图' + (a && !a.error && worldQ ? ' (' + worldCount(a.total) + ')' : '');
  if (!worldQ) {
    worldListEl.innerHTML = '<div class="wr-note">在上方输入名称，搜索全图的地图、NPC、怪物、采集物与随机迷宫</div>';
    return;
  }
  if (!a) {
    worldListEl.innerHTML = '<div class="wr-note">正在搜索…</div>';
    return;
  }
  if (a.error !== undefined) {
    worldListEl.innerHTML = '<div class="wr-note wr-error">全图搜索失败: ' + esc(a.error) + '</div>';
    return;
  }
  var results = records(a.results);
  var html = worldHeadHtml(a);
  if (!results.length) html += '<div class="wr-note">全图中没有匹配的结果</div>';
  var repeated = repeatedMapNames(results);
  WORLD_KINDS.forEach(function (k) {
    var rows = results.filter(function (r) {
      return r.kind === k.kind;
    });
    if (!rows.length) return;
    if (k.kind === 'monster') rows = sortMonsters(rows);
    var headId = 'wr-group-' + k.kind;
    html += '<div class="wr-group" data-kind="' + k.kind + '"><div class="wr-group-t" role="heading" aria-level="3" id="' +
      headId + '">' + k.pic + ' ' + k.label + ' (' + rows.length + ')</div><div class="wr-rows" role="list" aria-labelledby="' +
      headId + '">';
    rows.forEach(function (r) {
      html += worldRowHtml(r, worldShown.length, repeated);
      worldShown.push(r);
    });
    html += '</div></div>';
  });
  var rest = worldCount(a.total) - results.length;
  if (rest > 0 && results.length) {
    html += '<button class="more-btn wr-more"' + (worldMoreSeq ? ' disabled' : '') + '>显示更多 (剩余 ' + rest + ' 条)...</button>';
  }
  worldListEl.innerHTML = html;
  hydrateIcons(worldListEl);
}

function runWorldSearch() {
  worldSearchTimer = 0;
  var q = searchEl.value.trim();
  var seq = ++worldSearchSeq;
  worldMoreSeq = 0;
  if (!q) {
    worldQ = '';
    worldAnswer = null;
    renderWorldList();
    return;
  }
  if (worldQ !== q) {
    worldQ = q;
    worldAnswer = null;
    renderWorldList();
  }
  worldInvoke('world_search', { q: q }).then(
    function (a) {
      if (seq !== worldSearchSeq) return;
      worldAnswer = a && typeof a === 'object' ? a : { error: '无效的搜索结果' };
      renderWorldList();
      // Results of a build still running are completed once it has finished.
      if (worldAnswer.partial && !worldRefreshWaiting) {
        worldRefreshWaiting = true;
        whenWorldFinished(refreshWorldSearch);
      }
    },
    function (err) {
      if (seq !== worldSearchSeq) return;
      worldAnswer = { error: str(err) };
      renderWorldList();
    }
  );
}

function refreshWorldSearch() {
  worldRefreshWaiting = false;
  if (worldAnswer && worldAnswer.partial && worldQ === searchEl.value.trim()) runWorldSearch();
}

// The host is not asked before the first map is painted; what was typed by then is searched at that point.
whenWorldStarted(worldSearchStart);

export function worldSearchStart() {
  if (searchEl.value.trim()) runWorldSearch();
}

// Without packs there is no world to ask about: whatever is typed finds nothing.
var noWorld = false;
whenWorldEmpty(function () {
  noWorld = true;
  showNothingFound();
});

function showNothingFound() {
  worldQ = searchEl.value.trim();
  worldAnswer = worldQ ? { total: 0, results: [] } : null;
  renderWorldList();
}

function scheduleWorldSearch() {
  if (noWorld) {
    showNothingFound();
    return;
  }
  if (!worldStarted) return;
  if (worldSearchTimer) clearTimeout(worldSearchTimer);
  worldSearchTimer = setTimeout(runWorldSearch, WORLD_SEARCH_DELAY_MS);
}

// The place of a result on its map, or null for a map result.
function worldFocusOf(r) {
  return r.at && typeof r.at === 'object' && r.kind !== 'map' ? [r.at.x, r.at.y] : null;
}

export function openWorldResult(r) {
  var id = r.map && r.map.id;
  if (!isMapId(id)) return;
  var focus = worldFocusOf(r);
  if (curMap && curMapId === id && hasPicture()) {
    if (focus) focusGameCoord(focus[0], focus[1], 1);
    else if (isMobile()) closePanels();
    return;
  }
  if (focus) openMap(id, true, focus);
  else openMap(id, true);
}

// The next page of the same answer, appended; a newer search drops it.
function showMoreWorld() {
  var a = worldAnswer;
  if (!a || a.error !== undefined || worldMoreSeq) return;
  var seq = worldSearchSeq;
  var q = worldQ;
  worldMoreSeq = seq;
  renderWorldList();
  worldInvoke('world_search', { q: q, offset: records(a.results).length, limit: WORLD_PAGE }).then(
    function (more) {
      if (seq !== worldSearchSeq || worldAnswer !== a) return;
      worldMoreSeq = 0;
      if (more && typeof more === 'object') {
        worldAnswer = {
          total: more.total, results: records(a.results).concat(records(more.results)), partial: a.partial || more.partial,
        };
      }
      renderWorldList();
    },
    function (err) {
      if (seq !== worldSearchSeq) return;
      worldMoreSeq = 0;
      console.warn('全图搜索失败:', err);
      renderWorldList();
    }
  );
}

worldListEl.onclick = function (ev) {
  var t = ev.target;
  if (!(t instanceof Element)) return;
  if (t.closest('.wr-more')) {
    showMoreWorld();
    return;
  }
  var row = t.closest('.wr-row');
  var r = row && worldShown[Number(row.getAttribute('data-i'))];
  if (!r) return;
  if (t.closest('.route-go')) startRoute(r.map.id, r.map.name);
  else openWorldResult(r);
};

if (worldHosted) {
  sidebarTabsEl.hidden = false;
  searchEl.addEventListener('input', scheduleWorldSearch);
  renderWorldList();
}

// Set from outside only through its global name (globals.js): tests and the console tune it.
export function setWorldAnswer(v) {
  worldAnswer = v;
}
