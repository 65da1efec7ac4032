// The 全图 search finds the player's own notes and bookmark titles too: a group of its own above the host's
// results, asked of the player's database with the same search box.

import { searchEl, worldListEl } from '../core/dom.js';
import { esc, records } from '../core/helpers.js';
import { INDEX_BY_ID } from '../map/map-index.js';
import { openMark } from './marks-panel.js';
import { marksReady, whenMarksChanged } from './marks.js';
import { playerInvoke } from './store.js';

var NOTES_SEARCH_DELAY_MS = 120; // typing pauses this long before the database is asked
var notesEl = document.createElement('div');
notesEl.id = 'world-notes';
notesEl.className = 'sb-list-notes';
notesEl.hidden = true;
worldListEl.parentNode.insertBefore(notesEl, worldListEl);

var seq = 0;
var timer = 0;
var shown = [];

function mapName(id) {
  var e = INDEX_BY_ID[id];
  return esc((e && e.n) || '#' + id);
}

function render(q, a) {
  shown = [];
  var rows = '';
  records(a.bookmarks).forEach(function (b) {
    rows += '<div class="wr-row" role="listitem" tabindex="-1" data-n="' + shown.length + '"><span class="wr-pic">🔖</span><div class="wr-info"><div class="wr-name">' +
      esc(b.title) + '</div><div class="wr-sub">📍 ' + mapName(b.map) + ' (' + b.x + ',' + b.y + ')</div></div></div>';
    shown.push({ kind: 'bookmark', m: b });
  });
  records(a.entries).forEach(function (e) {
    rows += '<div class="wr-row" role="listitem" tabindex="-1" data-n="' + shown.length + '"><span class="wr-pic">📝</span><div class="wr-info"><div class="wr-name">' +
      esc(e.label || e.key) + '</div><div class="wr-sub">📍 ' + mapName(e.map) + (typeof e.x === 'number' ? ' (' + e.x + ',' + e.y + ')' : '') +
      ' · ' + esc(e.note) + '</div></div></div>';
    shown.push({ kind: 'entry', m: e });
  });
  notesEl.hidden = !shown.length;
  notesEl.innerHTML = shown.length
    ? '<div class="wr-group" data-kind="note"><div class="wr-group-t" role="heading" aria-level="3" id="wr-group-note">📝 我的备注与书签 (' +
      shown.length + ')</div><div class="wr-rows" role="list" aria-labelledby="wr-group-note">' + rows + '</div></div>'
    : '';
}

function search() {
  timer = 0;
  var q = searchEl.value.trim();
  var mine = ++seq;
  if (!q) {
    render(q, {});
    return;
  }
  playerInvoke('player_notes_search', { q: q, limit: 50 }).then(
    function (a) {
      if (mine === seq) render(q, a || {});
    },
    function () {
      if (mine === seq) render(q, {});
    }
  );
}

function schedule() {
  if (timer) clearTimeout(timer);
  timer = setTimeout(search, NOTES_SEARCH_DELAY_MS);
}

notesEl.onclick = function (ev) {
  var row = ev.target instanceof Element && ev.target.closest('.wr-row');
  var it = row && shown[Number(row.getAttribute('data-n'))];
  if (it) openMark(it.kind, it.m);
};

marksReady.then(function (ok) {
  if (!ok) return;
  searchEl.addEventListener('input', schedule);
  whenMarksChanged(function () {
    if (searchEl.value.trim()) schedule();
  });
  if (searchEl.value.trim()) schedule();
});
