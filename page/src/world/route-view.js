// A route step's view: after "下一步" the arrival and the next gate are on screen together, zoomed out as far
// as needed but never past the fit, inside the part of the viewport that nothing covers.

import { drawerEl, viewportEl } from '../core/dom.js';
import { onMapEvent } from '../core/map-events.js';
import { curMap, curMapId, imgH, imgW, scale } from '../core/state.js';
import { gameToImgPx, setView, viewNow } from '../view/view.js';
import { fitScale, viewShowingBoth } from '../view/view-maths.js';
import { route, routeStepHere, takeStepArrival } from './world-route.js';

// Room kept around the two points (viewport pixels): a pin's label reaches about this far from its dot; the
// zoom buttons lie over the top, the HUD over the bottom.
var SIDE_ROOM = 100;
var TOP_ROOM = 64;
var BOTTOM_ROOM = 52;

// The part of the viewport where a pin can be seen, in viewport pixels: a drawer lying over the map (the
// narrow layout) takes its share away.
function visibleBox() {
  var vp = viewportEl.getBoundingClientRect();
  var right = vp.width;
  if (!drawerEl.classList.contains('collapsed')) {
    var dr = drawerEl.getBoundingClientRect();
    if (dr.width > 0 && dr.left < vp.right && dr.right > vp.left) right = Math.min(right, dr.left - vp.left);
  }
  return { left: SIDE_ROOM, top: TOP_ROOM, right: right - SIDE_ROOM, bottom: vp.height - BOTTOM_ROOM };
}

function inBox(p, v, box) {
  var x = v.panX + p[0] * v.scale;
  var y = v.panY + p[1] * v.scale;
  return x >= box.left && x <= box.right && y >= box.top && y <= box.bottom;
}

onMapEvent('picture arrived', function (e) {
  var a = takeStepArrival();
  if (!a || !e.isCurrent() || a.id !== curMapId || !curMap) return;
  var k = routeStepHere();
  if (k < 0) return;
  var g = route.steps[k].gate || {};
  var pa = gameToImgPx(a.x, a.y, curMap);
  var pg = gameToImgPx(g.x, g.y, curMap);
  if (![pa[0], pa[1], pg[0], pg[1]].every(isFinite)) return;
  var box = visibleBox();
  var v = viewNow();
  if (inBox(pa, v, box) && inBox(pg, v, box)) return;
  var sFit = fitScale(viewportEl.clientWidth, viewportEl.clientHeight, imgW, imgH);
  setView(viewShowingBoth(pa, pg, box, Math.max(scale, sFit), sFit));
});
