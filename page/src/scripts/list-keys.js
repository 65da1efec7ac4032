// Keys inside the panels: the search box (Esc clears, Down enters the list, Enter opens the first row), the map
// list's rows (Up and Down move, Enter opens), the drawer's tabs (Left and Right) and its rows (Enter).

var listRefocus = false; // a row opened from the keyboard: the rebuilt list gets the focus back

function mapRows() {
  return mapListEl.querySelectorAll('.map-row');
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
  var first = mapRows()[0];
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

mapListEl.addEventListener('keydown', function (ev) {
  var row = ev.target instanceof Element ? ev.target.closest('.map-row') : null;
  if (!row || ev.altKey || ev.ctrlKey || ev.metaKey) return;
  var rows = Array.prototype.slice.call(mapRows());
  var i = rows.indexOf(row);
  var to = null;
  if (ev.key === 'ArrowDown') to = rows[Math.min(rows.length - 1, i + 1)];
  else if (ev.key === 'ArrowUp') to = i > 0 ? rows[i - 1] : searchEl;
  else if (ev.key === 'Home') to = rows[0];
  else if (ev.key === 'End') to = rows[rows.length - 1];
  else if (ev.key === 'Enter' || ev.key === ' ') {
    ev.preventDefault();
    openRow(row);
    return;
  } else return;
  ev.preventDefault();
  if (to) to.focus();
});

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

drTabsEl.addEventListener('keydown', function (ev) {
  var tab = ev.target instanceof Element ? ev.target.closest('.dr-tab') : null;
  if (!tab || ev.altKey || ev.ctrlKey || ev.metaKey) return;
  var tabs = Array.prototype.slice.call(drTabsEl.querySelectorAll('.dr-tab'));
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

drBodyEl.addEventListener('keydown', function (ev) {
  var item = ev.target instanceof Element ? ev.target.closest('.dr-item') : null;
  if (!item || (ev.key !== 'Enter' && ev.key !== ' ')) return;
  ev.preventDefault();
  item.click();
});
