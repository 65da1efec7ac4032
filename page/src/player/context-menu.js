// Our own menu on a right-click (or the menu key, Shift+F10) over the map, a pin or a drawer entry: copy the
// place's coordinates or its link, bookmark, note or mark it done, centre the view on it. Arrows move, Enter
// takes, Esc or a click elsewhere closes.

import { drBodyEl, pinsEl, viewportEl } from '../core/dom.js';
import { curMap, curMapId } from '../core/state.js';
import { denseLayer } from '../pins/dense-pins.js';
import { focusGameCoord } from '../view/hud-focus.js';
import { copyText } from './copy-text.js';
import { bookmarkHere, canMark, markOf, noteThing, say, toggleDone, toggleStar } from './mark-actions.js';
import { recordNear, thingOf, tileAt } from './marks.js';

var menuEl = document.createElement('div');
menuEl.id = 'ctx-menu';
menuEl.setAttribute('role', 'menu');
menuEl.setAttribute('aria-label', '地图菜单');
menuEl.hidden = true;
document.body.appendChild(menuEl);

var returnTo = null;

export function coordText(at) {
  return '(' + at[0] + ', ' + at[1] + ')';
}

export function linkText(id, at) {
  return 'kelvarin:map/' + id + (at ? '?x=' + at[0] + '&y=' + at[1] : '');
}

// Text the player selected in the drawer: the window has no engine menu to copy it with, so ours offers it.
function drawerSelection() {
  var sel = window.getSelection();
  return sel && !sel.isCollapsed && drBodyEl.contains(sel.anchorNode) ? String(sel).trim() : '';
}

// The items for a place `at` on the current map (null: none), the pin or entry there (or null) and the text
// selected there (or '').
export function menuItems(at, thing, selected) {
  var items = [];
  var id = curMapId;
  if (selected) {
    items.push({ label: '复制', run: function () { copied(selected); } });
  }
  if (at) {
    items.push({ label: '复制坐标', run: function () { copied(coordText(at)); } });
  }
  items.push({ label: '复制链接', run: function () { copied(linkText(id, at)); } });
  if (canMark()) {
    items.push({ label: '添加书签', run: function () { bookmarkHere(at); } });
    if (thing) {
      var e = markOf(thing);
      items.push({ label: e && e.starred ? '取消星标' : '加星标', run: function () { toggleStar(thing); } });
      items.push({ label: e && e.note ? '编辑备注' : '备注', run: function () { noteThing(thing); } });
      items.push({ label: e && e.done ? '取消完成' : '标记完成', run: function () { toggleDone(thing); } });
    }
  }
  if (at) items.push({ label: '在此处居中', run: function () { focusGameCoord(at[0], at[1]); } });
  return items;
}

function copied(text) {
  copyText(text).then(function (ok) {
    say(ok ? '已复制: ' + text : '无法复制到剪贴板: ' + text, ok ? 'info' : 'error');
  });
}

export function menuOpen() {
  return !menuEl.hidden;
}

export function closeMenu() {
  if (menuEl.hidden) return;
  menuEl.hidden = true;
  menuEl.textContent = '';
  var back = returnTo;
  returnTo = null;
  if (back && back.isConnected) back.focus({ preventScroll: true });
}

// NPC, monster and gathering pins let the pointer through to the map: the topmost one whose box holds the point.
function pinUnder(x, y) {
  var pins = pinsEl.querySelectorAll('.pin');
  for (var i = pins.length - 1; i >= 0; i--) {
    if (!thingOf(pins[i])) continue;
    var r = pins[i].getBoundingClientRect();
    if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) return pins[i];
  }
  return null;
}

// Opens the menu at viewport point (x, y) of the window for what is under `target`.
export function openMenuAt(clientX, clientY, target) {
  if (!curMap) return false;
  var el = target instanceof Element ? target.closest('.pin, .dr-item') : null;
  var thing = el ? thingOf(el) : null;
  // The focus marker stands for no record: the pin under it, if any.
  if (!thing && viewportEl.contains(target)) {
    el = pinUnder(clientX, clientY);
    thing = el ? thingOf(el) : null;
  }
  var at = null;
  if (thing) {
    at = thing.id.at;
  } else if (viewportEl.contains(target)) {
    var r = viewportEl.getBoundingClientRect();
    at = tileAt(clientX - r.left, clientY - r.top);
    // A dense map draws its pins on a canvas: the pin whose dot is at the point.
    if (denseLayer()) thing = recordNear(at);
    if (thing) at = thing.id.at;
  } else {
    return false;
  }
  var items = menuItems(at, thing, drBodyEl.contains(target) ? drawerSelection() : '');
  menuEl.textContent = '';
  if (thing) {
    var head = document.createElement('div');
    head.className = 'ctx-head';
    head.textContent = thing.id.label + (at ? ' ' + coordText(at) : '');
    menuEl.appendChild(head);
  } else if (at) {
    var h = document.createElement('div');
    h.className = 'ctx-head';
    h.textContent = coordText(at);
    menuEl.appendChild(h);
  }
  items.forEach(function (it) {
    var b = document.createElement('button');
    b.className = 'ctx-item';
    b.setAttribute('role', 'menuitem');
    b.tabIndex = -1;
    b.textContent = it.label;
    b.onclick = function () {
      closeMenu();
      it.run();
    };
    menuEl.appendChild(b);
  });
  var active = document.activeElement;
  returnTo = active && active !== document.body ? active : null;
  menuEl.hidden = false;
  // Inside the window, however near its edge.
  var w = menuEl.offsetWidth;
  var hgt = menuEl.offsetHeight;
  menuEl.style.left = Math.max(0, Math.min(clientX, innerWidth - w - 2)) + 'px';
  menuEl.style.top = Math.max(0, Math.min(clientY, innerHeight - hgt - 2)) + 'px';
  menuEl.querySelector('.ctx-item').focus();
  return true;
}

function onContextMenu(ev) {
  if (ev.shiftKey && ev.ctrlKey) return; // the engine's own, where it has one
  var t = ev.target;
  if (!(t instanceof Element) || !(viewportEl.contains(t) || drBodyEl.contains(t))) return;
  // The menu key gives no place: the focused entry, else the view's centre.
  var x = ev.clientX;
  var y = ev.clientY;
  if (!x && !y) {
    var box = (t.closest('.pin, .dr-item') || viewportEl).getBoundingClientRect();
    x = box.left + box.width / 2;
    y = box.top + box.height / 2;
  }
  if (openMenuAt(x, y, t)) ev.preventDefault();
}

document.addEventListener('contextmenu', onContextMenu);

// Shift+F10 from a drawer entry or the map.
document.addEventListener('keydown', function (ev) {
  if (ev.key !== 'F10' || !ev.shiftKey || menuOpen()) return;
  var t = document.activeElement;
  var target = t && (viewportEl.contains(t) || drBodyEl.contains(t)) ? t : viewportEl;
  var box = (target.closest('.pin, .dr-item') || viewportEl).getBoundingClientRect();
  if (openMenuAt(box.left + box.width / 2, box.top + box.height / 2, target)) ev.preventDefault();
});

menuEl.addEventListener('keydown', function (ev) {
  var items = Array.prototype.slice.call(menuEl.querySelectorAll('.ctx-item'));
  var i = items.indexOf(document.activeElement);
  var next = -1;
  if (ev.key === 'ArrowDown') next = (i + 1) % items.length;
  else if (ev.key === 'ArrowUp') next = (i - 1 + items.length) % items.length;
  else if (ev.key === 'Home') next = 0;
  else if (ev.key === 'End') next = items.length - 1;
  else if (ev.key === 'Escape' || ev.key === 'Tab') {
    ev.preventDefault();
    ev.stopPropagation();
    closeMenu();
    return;
  } else if (ev.key === 'Enter' || ev.key === ' ') {
    return; // the button takes it
  } else {
    ev.stopPropagation(); // no page key while the menu is open
    return;
  }
  ev.preventDefault();
  ev.stopPropagation();
  items[next].focus();
});

// A press anywhere else, the wheel, a resize or the window losing the focus closes it.
document.addEventListener(
  'mousedown',
  function (ev) {
    if (menuOpen() && !menuEl.contains(ev.target)) closeMenu();
  },
  true
);
window.addEventListener('resize', closeMenu);
window.addEventListener('blur', closeMenu);
viewportEl.addEventListener('wheel', closeMenu, { passive: true });
