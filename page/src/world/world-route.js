// The route (hosted mode only): "带我去" asks the host for the way from the current map to a target, the
// steps are listed, the next gate's pin is marked on each map along the way, and "下一步" walks through it
// as a gate click does. Opening a map off the route asks again from there.

import { routePanelEl } from '../core/dom.js';
import { esc, records, str, xy } from '../core/helpers.js';
import { onMapEvent } from '../core/map-events.js';
import { isMapId } from '../core/pack-rules.js';
import { curMap, curMapId } from '../core/state.js';
import { INDEX_BY_ID } from '../map/map-index.js';
import { openMap } from '../map/navigation.js';
import { setPinActions } from '../pins/pin-markup.js';
import { layers, renderPins } from '../pins/pins.js';
import { hasPicture } from '../view/drawing.js';
import { focusGameCoord } from '../view/hud-focus.js';
import { whenWorldFinished, worldHosted, worldInvoke } from './world-status.js';

export var route = null; // {target: {id, name}, from, steps, unreachable, partial, error, pending}
var routeSeq = 0; // only the newest answer may become the route


// name: the destination, escaped, for the button's accessible name. Out of the tab order until its row has
// the focus (the list's keys do that), so Tab enters a list on a row.
export function routeButtonHtml(name) {
  return worldHosted ? '<button class="route-go" tabindex="-1" title="从当前地图出发的路线" aria-label="带我去 ' + name + '">带我去</button>' : '';
}

// The step that starts on the current map, or -1.
export function routeStepHere() {
  if (!route || !route.steps || curMapId === null) return -1;
  for (var i = 0; i < route.steps.length; i++) if (route.steps[i].map && route.steps[i].map.id === curMapId) return i;
  return -1;
}

export function routeArrived() {
  return !!route && !!route.steps && curMapId === route.target.id;
}

// The pin builders ask whether a gate or dungeon entrance is the one the route takes next from here.
setPinActions({ isRouteNext: isRouteNext });

export function isRouteNext(via, r) {
  var k = routeStepHere();
  if (k < 0) return false;
  var s = route.steps[k];
  var g = s.gate || {};
  return s.via === via && g.x === r.x && g.y === r.y && s.to && s.to.id === r.to;
}

function computeRoute() {
  if (!route || curMapId === null) return;
  var seq = ++routeSeq;
  var from = curMapId;
  route.from = from;
  route.pending = true;
  route.steps = null;
  route.unreachable = false;
  route.error = undefined;
  renderRoute();
  worldInvoke('world_route', { from: Number(from), to: Number(route.target.id) }).then(
    function (a) {
      if (seq !== routeSeq || !route) return;
      route.pending = false;
      route.partial = !!(a && a.partial);
      if (a && Array.isArray(a.steps)) route.steps = records(a.steps);
      else route.unreachable = true;
      renderRoute();
      routeMarksChanged();
      // A way found while the index was still building may not be the shortest: asked again once it is built.
      if (route.partial) whenWorldFinished(function () {
        if (route && route.partial && seq === routeSeq) computeRoute();
      });
    },
    function (err) {
      if (seq !== routeSeq || !route) return;
      route.pending = false;
      route.error = str(err);
      renderRoute();
    }
  );
}

export function startRoute(id, name) {
  if (!isMapId(id)) return;
  var entry = INDEX_BY_ID[id];
  route = { target: { id: Number(id), name: str(name !== undefined ? name : entry ? entry.n : '#' + id) } };
  computeRoute();
}

function closeRoute() {
  route = null;
  routeSeq++;
  renderRoute();
  routeMarksChanged();
}

function routeStepHtml(s, i, here) {
  var g = s.gate || {};
  var to = s.to || {};
  var cls = 'rt-step' + (here >= 0 && i < here ? ' done' : '') + (i === here ? ' current' : '');
  // Most gates are named after where they lead: the destination is named only when it differs.
  var dest = str(to.name) !== str(g.name) ? esc(to.name) : '';
  var arrive = s.via === 'gate' ? xy(s.tx, s.ty) : '';
  return (
    '<li class="' + cls + '" data-i="' + i + '"><div class="rt-map">' + esc(s.map && s.map.name) + '</div>' +
    '<div class="rt-gate">' + (s.via === 'dungeon' ? '🌀 ' : '🚪 ') + esc(g.name) + ' ' + xy(g.x, g.y) +
    ' → ' + [dest, arrive].filter(Boolean).join(' ') + '</div></li>'
  );
}

function routeNote() {
  if (route.pending) return '正在计算路线…';
  if (route.error !== undefined) return '路线计算失败: ' + esc(route.error);
  if (route.unreachable) return '无法到达';
  if (!route.steps.length) return '已在目的地';
  if (routeArrived()) return '已到达';
  return '共 ' + route.steps.length + ' 步' + (route.partial ? '（索引未完成，路线可能不是最短）' : '');
}

function renderRoute() {
  routePanelEl.hidden = !route;
  if (!route) {
    routePanelEl.textContent = '';
    return;
  }
  var here = routeArrived() ? route.steps.length : routeStepHere();
  var html =
    '<div class="rt-head"><h2 class="rt-title" id="route-title">🧭 前往 ' + esc(route.target.name) + '</h2>' +
    '<button class="rt-close" title="结束路线" aria-label="结束路线">✕</button></div>' +
    '<div class="rt-note' + (route.unreachable || route.error !== undefined ? ' rt-bad' : '') + '">' + routeNote() + '</div>';
  if (route.steps && route.steps.length) {
    html += '<ol class="rt-steps" role="list" aria-label="路线步骤">'; // its own role: unstyled lists lose theirs
    route.steps.forEach(function (s, i) {
      html += routeStepHtml(s, i, here);
    });
    html += '</ol>';
    if (!routeArrived()) html += '<button class="rt-next" aria-label="下一步" aria-keyshortcuts="N"' + (here < 0 ? ' disabled' : '') + '>下一步 →</button>';
  }
  routePanelEl.innerHTML = html;
  var cur = routePanelEl.querySelector('.rt-step.current');
  if (cur) cur.scrollIntoView({ block: 'nearest' });
}

// The marked pin follows the route: pins are rebuilt when it changes on the map shown. A route shows its
// gates: a hidden layer is switched on through its own toggle, as a click would.
export function routeMarksChanged() {
  if (!routeShowLayer() && curMap && hasPicture()) renderPins();
}

// Whether the layer of the next step's pin had to be switched on (its toggle rebuilds the pins).
export function routeShowLayer() {
  var k = routeStepHere();
  if (k < 0) return false;
  var key = route.steps[k].via === 'dungeon' ? 'dung' : 'warps';
  var toggle = layers[key] ? null : document.querySelector('.tog[data-k="' + key + '"]');
  if (toggle) toggle.click();
  return !!toggle;
}

var stepArrival = null; // {id, x, y}: where the last "下一步" through a gate arrives

export function routeNext() {
  var k = routeStepHere();
  if (k < 0) return;
  var s = route.steps[k];
  if (!s.to || !isMapId(s.to.id)) return;
  stepArrival = s.via === 'gate' ? { id: s.to.id, x: s.tx, y: s.ty } : null;
  if (s.via === 'gate') openMap(s.to.id, true, [s.tx, s.ty]);
  else openMap(s.to.id, true);
}

// The arrival of the last step, once: the view of its map frames it with the next gate.
export function takeStepArrival() {
  var a = stepArrival;
  stepArrival = null;
  return a;
}

// A step's gate on the map shown is pointed at; a step elsewhere opens its map.
function routeShowStep(i) {
  var s = route && route.steps && route.steps[i];
  if (!s || !s.map) return;
  var g = s.gate || {};
  if (s.map.id === curMapId) focusGameCoord(g.x, g.y, 1);
  else openMap(s.map.id, true, [g.x, g.y]);
}

routePanelEl.onclick = function (ev) {
  var t = ev.target;
  if (!(t instanceof Element) || !route) return;
  if (t.closest('.rt-close')) closeRoute();
  else if (t.closest('.rt-next')) routeNext();
  else {
    var step = t.closest('.rt-step');
    if (step) routeShowStep(Number(step.getAttribute('data-i')));
  }
};

// openMap has made another map current: on the route the list moves on, off it the way is asked again.
// A map on screen shows the route's marks of it.
onMapEvent('picture arrived', function () {
  if (worldHosted && route) routeShowLayer();
});

onMapEvent('map opened', function () {
  routeMapOpened();
});

export function routeMapOpened() {
  if (!route) return;
  if (route.pending) {
    if (curMapId !== route.from) computeRoute();
  } else if (route.steps && (routeArrived() || routeStepHere() >= 0)) renderRoute();
  else computeRoute();
}
