// The drawer's rows of long sections, built as they scroll into view: each section's first rows at once,
// the rest in chunks that stand in as empty space of about their height until they come near the view.

import { drBodyEl } from '../core/dom.js';
import { hydrateIcons } from '../map/map-index.js';

export var DRAWER_CHUNK = 100; // rows built at once
export var DRAWER_ROW_GUESS = 46; // CSS pixels a row takes, margin included, before it is built
var drawerChunkWatch = null; // the observer of the current drawer's unbuilt chunks
var rowDecorator = null; // (row, section kind, record): the player's marks on a row, given by them at start

export function setRowDecorator(fn) {
  rowDecorator = fn;
}

export function decorateRow(row, sec, rec) {
  if (rowDecorator) rowDecorator(row, sec.kind, rec);
}

// The markup of rows chunk.from..chunk.to of its section, and their click handlers (kept on the chunk).
export function drawerRows(chunk) {
  var html = '';
  var clicks = [];
  var recs = [];
  for (var i = chunk.from; i < chunk.to; i++) {
    var row = chunk.sec.row(chunk.sec.items[i]);
    html += row.html;
    clicks.push(row.click);
    recs.push(chunk.sec.items[i]);
  }
  chunk.clicks = clicks;
  chunk.recs = recs;
  return { html: html, clicks: clicks };
}

export function forgetDrawerChunks() {
  if (drawerChunkWatch) drawerChunkWatch.disconnect();
  drawerChunkWatch = null;
}

function buildDrawerChunk(chunk, holder) {
  chunk.built = true;
  var box = document.createElement('div');
  box.innerHTML = drawerRows(chunk).html;
  var rows = Array.prototype.slice.call(box.children);
  rows.forEach(function (row, i) {
    row.onclick = chunk.clicks[i];
    decorateRow(row, chunk.sec, chunk.recs[i]);
    holder.parentNode.insertBefore(row, holder);
  });
  holder.parentNode.removeChild(holder);
  rows.forEach(hydrateIcons);
}

// Builds every chunk that comes within a screen of the drawer's view (all at once without an observer).
export function watchDrawerChunks(chunks) {
  var holders = drBodyEl.querySelectorAll('.dr-later');
  if (!holders.length) return;
  if (typeof IntersectionObserver !== 'function') {
    Array.prototype.forEach.call(holders, function (h) {
      buildDrawerChunk(chunks[Number(h.getAttribute('data-chunk'))], h);
    });
    return;
  }
  var watch = new IntersectionObserver(
    function (entries) {
      entries.forEach(function (e) {
        if (!e.isIntersecting || watch !== drawerChunkWatch) return;
        watch.unobserve(e.target);
        buildDrawerChunk(chunks[Number(e.target.getAttribute('data-chunk'))], e.target);
      });
    },
    { root: drBodyEl, rootMargin: '100% 0px' }
  );
  drawerChunkWatch = watch;
  Array.prototype.forEach.call(holders, function (h) {
    watch.observe(h);
  });
}
