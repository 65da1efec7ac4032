// Keys inside the panels: the search box (Esc clears, Down enters the list, Enter opens the first row), the map
// list's rows (Up and Down move, Enter opens), the drawer's tabs (Left and Right) and its rows (Enter).

import { drBodyEl, mapListEl, searchEl, sidebarEl, worldListEl } from '../core/dom.js';
import { listView } from '../world/world-search.js';

var listRefocus = false; // a row opened from the keyboard: the rebuilt list gets the focus back

function mapRows() {
  return mapListEl.querySelectorAll('.map-row');
}

// The rows of the list the panel shows: the map list's, or the world search's on its tab.
function shownRows() {
  return listView === 'world' ? worldListEl.querySelectorAll('.wr-row') : mapRows();
}

function clearSearch() {
  searchEl.value = '';
  searchEl.dispatchEvent(new Event('input'));
}

function openRow(row) {
  listRefocus = true;
  row.click();
}

searchEl.addEventListener('keydown', function (ev) {
  if (ev.isComposing) return;
  var first = shownRows()[0];
  if (ev.key === 'Escape' && searchEl.value) {
    ev.preventDefault();
    clearSearch();
  } else if (ev.key === 'ArrowDown' && first) {
    ev.preventDefault();
    first.focus();
  } else if (ev.key === 'Enter' && first) {
    ev.preventDefault();
    openRow(first);
  }
});

// Up and Down (Home, End) among a list's rows, from a row or from any of its buttons, Up from the first back to
// the search box; Enter opens a row (a button keeps its own Enter). A row's buttons are in the tab order only
// while the focus is in that row, so Tab from before the list lands on a row, and Tab from a row on its buttons.
export function rowKeys(listEl, rowSel, open) {
  listEl.addEventListener('keydown', function (ev) {
    var row = ev.target instanceof Element ? ev.target.closest(rowSel) : null;
    if (!row || !listEl.contains(row) || ev.altKey || ev.ctrlKey || ev.metaKey) return;
    var rows = Array.prototype.slice.call(listEl.querySelectorAll(rowSel));
    var i = rows.indexOf(row);
    var to = null;
    if (ev.key === 'ArrowDown') to = rows[Math.min(rows.length - 1, i + 1)];
    else if (ev.key === 'ArrowUp') to = i > 0 ? rows[i - 1] : searchEl;
    else if (ev.key === 'Home') to = rows[0];
    else if (ev.key === 'End') to = rows[rows.length - 1];
    else if ((ev.key === 'Enter' || ev.key === ' ') && row === ev.target) {
      ev.preventDefault();
      open(row);
      return;
    } else return;
    ev.preventDefault();
    if (to) to.focus();
  });
  function rowButtons(row, tabindex) {
    Array.prototype.forEach.call(row.querySelectorAll('button'), function (b) {
      b.tabIndex = tabindex;
    });
  }
  listEl.addEventListener('focusin', function (ev) {
    var row = ev.target instanceof Element ? ev.target.closest(rowSel) : null;
    if (row) rowButtons(row, 0);
  });
  listEl.addEventListener('focusout', function (ev) {
    var row = ev.target instanceof Element ? ev.target.closest(rowSel) : null;
    if (row && !(ev.relatedTarget instanceof Node && row.contains(ev.relatedTarget))) rowButtons(row, -1);
  });
}

rowKeys(mapListEl, '.map-row', openRow);

// The list is rebuilt when a map opens: the focus goes to the new map's row, not to the page.
// Only the first rebuild after the key counts: later ones must not pull the focus back from elsewhere.
new MutationObserver(function () {
  if (!listRefocus) return;
  listRefocus = false;
  var lost = !document.activeElement || document.activeElement === document.body;
  if (!lost || sidebarEl.inert) return;
  var row = mapListEl.querySelector('.map-row.active') || mapRows()[0];
  if (row) row.focus();
}).observe(mapListEl, { childList: true });

var drTabsEl = document.querySelector('.dr-tabs [role="tablist"]') || document.querySelector('.dr-tabs');

// A tab list: Left and Right (Home, End) move to a tab and select it, as a click does.
export function tabListKeys(tablistEl, tabSel) {
  tablistEl.addEventListener('keydown', function (ev) {
    var tab = ev.target instanceof Element ? ev.target.closest(tabSel) : null;
    if (!tab || ev.altKey || ev.ctrlKey || ev.metaKey) return;
    var tabs = Array.prototype.slice.call(tablistEl.querySelectorAll(tabSel));
    var i = tabs.indexOf(tab);
    var to = null;
    if (ev.key === 'ArrowRight') to = tabs[(i + 1) % tabs.length];
    else if (ev.key === 'ArrowLeft') to = tabs[(i + tabs.length - 1) % tabs.length];
    else if (ev.key === 'Home') to = tabs[0];
    else if (ev.key === 'End') to = tabs[tabs.length - 1];
    if (!to) return;
    ev.preventDefault();
    to.focus();
    to.click();
  });
}

tabListKeys(drTabsEl, '.dr-tab');

drBodyEl.addEventListener('keydown', function (ev) {
  var item = ev.target instanceof Element ? ev.target.closest('.dr-item') : null;
  if (!item || (ev.key !== 'Enter' && ev.key !== ' ')) return;
  ev.preventDefault();
  item.click();
});
