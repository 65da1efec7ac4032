// The zoom buttons over the map: in and out by a fixed step about the centre, and back to the fit.

import { $ } from '../core/helpers.js';
import { scale } from '../core/state.js';
import { drawMap } from './drawing.js';
import { MAX_SCALE, MIN_SCALE } from './view-maths.js';
import { fitView, zoomAtCentre } from './view.js';

var BUTTON_STEP = 1.35; // zoom factor of one button press

$('z-in').onclick = function (ev) {
  ev.stopPropagation();
  zoomAtCentre(Math.min(MAX_SCALE, scale * BUTTON_STEP));
  drawMap();
};
$('z-out').onclick = function (ev) {
  ev.stopPropagation();
  zoomAtCentre(Math.max(MIN_SCALE, scale / BUTTON_STEP));
  drawMap();
};
$('z-fit').onclick = function (ev) {
  ev.stopPropagation();
  fitView();
  drawMap();
};
