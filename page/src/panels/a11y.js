// What assistive technology needs beyond the markup: states that follow the classes the other parts set
// (pressed toggles, the selected tab, the current row), roles for the rows and sections built at run time,
// one polite announcement per map change, and the sliding panels: hidden ones out of reach, open ones
// holding the focus until they close and hand it back.

import { catsEl, drBodyEl, drawerEl, mapListEl, searchEl, sidebarEl, titleEl } from '../core/dom.js';
import { $, str } from '../core/helpers.js';
import { curMap } from '../core/state.js';
import { isMobile } from './frame.js';

// attrs(el): { name: value } to write whenever el's class changes; set once now.
export function mirrorClass(els, attrs) {
  var sync = function (el) {
    var want = attrs(el);
    Object.keys(want).forEach(function (name) {
      if (el.getAttribute(name) !== want[name]) el.setAttribute(name, want[name]);
    });
  };
  var observer = new MutationObserver(function (records) {
    records.forEach(function (r) {
      sync(r.target);
    });
  });
  Array.prototype.forEach.call(els, function (el) {
    sync(el);
    observer.observe(el, { attributes: true, attributeFilter: ['class'] });
  });
}

mirrorClass(document.querySelectorAll('.tog'), function (el) {
  return { 'aria-pressed': String(el.classList.contains('on')) };
});
mirrorClass(document.querySelectorAll('.dr-tab'), function (el) {
  var on = el.classList.contains('active');
  if (on) drBodyEl.setAttribute('aria-labelledby', el.id);
  return { 'aria-selected': String(on), tabindex: on ? '0' : '-1' };
});

// Runs fn(container) now and after every rebuild of container's children.
export function onRebuild(container, fn, subtree) {
  fn(container);
  new MutationObserver(function () {
    fn(container);
  }).observe(container, { childList: true, subtree: !!subtree });
}

export function setAttrs(el, attrs) {
  Object.keys(attrs).forEach(function (name) {
    if (el.getAttribute(name) !== attrs[name]) el.setAttribute(name, attrs[name]);
  });
}

// One row is in the tab order (the current map's, else the first); the arrows move among the others.
onRebuild(mapListEl, function (list) {
  var rows = list.querySelectorAll('.map-row');
  var active = list.querySelector('.map-row.active') || rows[0];
  Array.prototype.forEach.call(rows, function (row) {
    setAttrs(row, { role: 'listitem', tabindex: row === active ? '0' : '-1' });
    if (row.classList.contains('active')) row.setAttribute('aria-current', 'true');
    else row.removeAttribute('aria-current');
  });
  // A list holds list items only: the "more" button goes into one of its own.
  var more = list.querySelector(':scope > .more-btn');
  if (more) {
    var item = document.createElement('div');
    item.setAttribute('role', 'listitem');
    list.insertBefore(item, more);
    item.appendChild(more);
  }
});

onRebuild(catsEl, function (cats) {
  Array.prototype.forEach.call(cats.querySelectorAll('.cat-btn'), function (b) {
    setAttrs(b, { 'aria-pressed': String(b.classList.contains('active')) });
  });
});

onRebuild(drBodyEl, function (body) {
  Array.prototype.forEach.call(body.querySelectorAll('.dr-sec-t'), function (t) {
    setAttrs(t, { role: 'heading', 'aria-level': '3' });
  });
  Array.prototype.forEach.call(body.querySelectorAll('.dr-item'), function (item) {
    setAttrs(item, { role: 'button', tabindex: '0' });
  });
});

// The new map's name, said once when it opens (the HUD's coordinates are never announced).
var mapAnnounceEl = document.createElement('div');
mapAnnounceEl.id = 'map-announce';
mapAnnounceEl.className = 'sr-only';
mapAnnounceEl.setAttribute('role', 'status');
mapAnnounceEl.setAttribute('aria-live', 'polite');
document.body.appendChild(mapAnnounceEl);
var announcedMap = null; // the record last announced
var ANNOUNCE_JOIN_MS = 300; // a text said this soon after another would cut it off: they are said as one
var announcedAt = -Infinity;

// Says text once through the polite region; follows: it belongs to what was just said (a route's news after
// the map it opened) and is added to it, where a new map's name replaces whatever came before.
export function announce(text, follows) {
  var now = performance.now();
  var joined = follows && now - announcedAt < ANNOUNCE_JOIN_MS && mapAnnounceEl.textContent;
  announcedAt = now;
  mapAnnounceEl.textContent = joined ? mapAnnounceEl.textContent + '，' + text : text;
}

new MutationObserver(function () {
  if (!curMap || curMap === announcedMap) return;
  announcedMap = curMap;
  announce('已打开地图: ' + str(curMap.n));
}).observe(titleEl, { childList: true, characterData: true, subtree: true });

// A panel: el, whether it is shown, whether it slides over the map (then it takes the focus), what gets the
// focus when it opens, and the button that opens it (the focus goes back there if nothing better is known).
function watchPanel(p) {
  var wasOpen = p.shown();
  var returnTo = null;
  // moveFocus: false when the layout changed, not the panel.
  var sync = function (moveFocus) {
    var open = p.shown();
    p.el.inert = !open;
    p.opener.setAttribute('aria-expanded', String(open));
    if (open === wasOpen) return;
    wasOpen = open;
    if (!moveFocus || !p.slides()) return;
    var active = document.activeElement;
    if (open) {
      returnTo = active && active !== document.body && !p.el.contains(active) ? active : null;
      var target = p.focusTarget();
      if (target) target.focus({ preventScroll: true });
      return;
    }
    if (active && active !== document.body && !p.el.contains(active)) return; // the focus has moved on already
    var back = returnTo && returnTo.isConnected && !returnTo.closest('[inert]') ? returnTo : p.opener;
    returnTo = null;
    if (back.offsetParent !== null) back.focus({ preventScroll: true });
  };
  new MutationObserver(function () {
    sync(true);
  }).observe(p.el, { attributes: true, attributeFilter: ['class'] });
  window.addEventListener('resize', function () {
    sync(false);
  });
  sync(false);
}

watchPanel({
  el: sidebarEl,
  opener: $('btn-menu'),
  shown: function () {
    return !isMobile() || sidebarEl.classList.contains('open');
  },
  slides: isMobile,
  focusTarget: function () {
    return searchEl;
  },
});
watchPanel({
  el: drawerEl,
  opener: $('btn-drawer'),
  shown: function () {
    return !drawerEl.classList.contains('collapsed');
  },
  slides: isMobile,
  focusTarget: function () {
    return drawerEl.querySelector('.dr-tab.active');
  },
});
