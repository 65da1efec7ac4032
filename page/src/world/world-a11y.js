// The world views for the keyboard and assistive technology: the list panel's tabs as a tab list, the world
// results' rows reachable by the arrows, the route's steps by Tab, the route said once through the polite region as it changes, "下一步"
// on the N key, and in the narrow layout a "下一步" over the map, so walking a route needs no list opened.

import { drawerEl, routePanelEl, searchEl, sidebarEl, sidebarTabsEl, worldListEl } from '../core/dom.js';
import { $, str } from '../core/helpers.js';
import { rowKeys, tabListKeys } from '../list/list-keys.js';
import { announce, mirrorClass, onRebuild, setAttrs } from '../panels/a11y.js';
import { isMobile } from '../panels/frame.js';
import { route, routeArrived, routeNext, routeStepHere } from './world-route.js';
import { listView } from './world-search.js';

mirrorClass(sidebarTabsEl.querySelectorAll('.sb-tab'), function (el) {
  var on = el.classList.contains('active');
  return { 'aria-selected': String(on), tabindex: on ? '0' : '-1' };
});
tabListKeys(sidebarTabsEl, '.sb-tab');

rowKeys(worldListEl, '.wr-row', function (row) {
  row.click();
});

// The search box drives the list its tab shows.
function syncSearchControls() {
  setAttrs(searchEl, { 'aria-controls': listView === 'world' ? 'world-list' : 'map-list' });
}
new MutationObserver(syncSearchControls).observe(sidebarEl, { attributes: true, attributeFilter: ['class'] });

// The route's steps: each one reachable (Enter shows its gate, as a click), the current one marked.
onRebuild(routePanelEl, function (panel) {
  Array.prototype.forEach.call(panel.querySelectorAll('.rt-step'), function (step) {
    setAttrs(step, { tabindex: '0' });
    if (step.classList.contains('current')) step.setAttribute('aria-current', 'step');
  });
});
routePanelEl.addEventListener('keydown', function (ev) {
  var step = ev.target instanceof Element && ev.target.classList.contains('rt-step') ? ev.target : null;
  if (!step || (ev.key !== 'Enter' && ev.key !== ' ')) return;
  ev.preventDefault();
  step.click();
});

// Whether "下一步" can be taken from the map shown.
function routeCanStep() {
  return !!route && !route.pending && !!route.steps && !routeArrived() && routeStepHere() >= 0;
}

// The N key: false when there is no step to take, so the key does nothing.
export function routeNextKey() {
  if (!routeCanStep()) return false;
  routeNext();
  return true;
}

// What the route panel says, once per change: the way found (or not), and the arrival.
var routeSaid = ''; // the last text said for the route shown, '' when none is
function routeAnnouncement() {
  if (!route || route.pending) return '';
  var note = routePanelEl.querySelector('.rt-note');
  var text = note ? note.textContent : '';
  if (routeArrived() || !route.steps || !route.steps.length || route.error !== undefined) return text;
  return '路线: ' + text;
}

new MutationObserver(function () {
  if (!route) {
    routeSaid = '';
    return;
  }
  var text = routeAnnouncement();
  if (!text || text === routeSaid) return;
  routeSaid = text;
  announce(text, true);
}).observe(routePanelEl, { childList: true });

// The narrow layout's "下一步" over the map: shown while a step can be taken and no panel covers the map.
var routeFloatEl = document.createElement('button');
routeFloatEl.id = 'route-next-float';
routeFloatEl.className = 'rt-float';
routeFloatEl.hidden = true;
routeFloatEl.setAttribute('aria-keyshortcuts', 'N');
routeFloatEl.onclick = function () {
  routeNextKey();
};
$('workspace').appendChild(routeFloatEl);

function syncRouteFloat() {
  var covered = sidebarEl.classList.contains('open') || !drawerEl.classList.contains('collapsed');
  var show = isMobile() && routeCanStep() && !covered;
  routeFloatEl.hidden = !show;
  if (!show) return;
  var to = route.steps[routeStepHere()].to || {};
  var label = '下一步 → ' + str(to.name);
  if (routeFloatEl.textContent !== '🧭 ' + label) {
    routeFloatEl.textContent = '🧭 ' + label;
    routeFloatEl.setAttribute('aria-label', label);
  }
}

new MutationObserver(syncRouteFloat).observe(routePanelEl, { childList: true });
[sidebarEl, drawerEl].forEach(function (panel) {
  new MutationObserver(syncRouteFloat).observe(panel, { attributes: true, attributeFilter: ['class'] });
});
window.addEventListener('resize', syncRouteFloat);
